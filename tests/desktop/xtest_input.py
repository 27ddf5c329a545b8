"""Keys and clicks through XTest on one connection of our own: the X server takes one client's
requests in order, while a click from a second client (a second xdotool) could be taken before the
last keys of the first on a busy server."""
import ctypes
import time

_KEYSYM_NAMES = {" ": "space", ".": "period", ",": "comma", "-": "minus", "'": "apostrophe"}


class XTestInput:
    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")

    def close(self):
        self.x.XCloseDisplay(self.display)

    def _code(self, name):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        if not code:
            raise ValueError(f"no key for {name!r}")
        return code

    def _key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x.XSync(self.display, 0)

    def type(self, text, delay=0.03):
        """Lower-case letters, digits, space and . , - ' only."""
        for char in text:
            code = self._code(_KEYSYM_NAMES.get(char, char))
            self._key(code, True)
            self._key(code, False)
            time.sleep(delay)

    def press(self, *names):
        """A chord, as xdotool's "alt+space": pressed in order, let go in reverse."""
        codes = [self._code(n) for n in names]
        for code in codes:
            self._key(code, True)
        for code in reversed(codes):
            self._key(code, False)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        for down in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 1, down, 0)
        self.x.XSync(self.display, 0)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x.XSync(self.display, 0)

    def button(self, down):
        """The primary button pressed or let go where the pointer is."""
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x.XSync(self.display, 0)

    def glide(self, start, end, steps=8, delay=0.02):
        """The pointer moved from `start` to `end` in even steps, as a hand does."""
        for i in range(1, steps + 1):
            self.move(round(start[0] + (end[0] - start[0]) * i / steps), round(start[1] + (end[1] - start[1]) * i / steps))
            time.sleep(delay)
