#pragma once
// The application icon: the fox's head on a night-blue rounded tile with a small gold star.
#include <cairo.h>

namespace kivo::icons {

// A premultiplied ARGB32 surface of size x size; the caller destroys it.
cairo_surface_t* render_icon(int size);

}  // namespace kivo::icons
