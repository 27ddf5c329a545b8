// Included right after the X11 headers: Xlib's macros that collide with the program's names.
// (No include guard on purpose: it must act after every X11 include.)
#undef Status
#undef Bool
#undef None
#undef Success
#undef Always
