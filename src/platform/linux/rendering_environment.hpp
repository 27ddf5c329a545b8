#pragma once

namespace kivo::platform::linux_desktop {

// Chooses how WebKit paints the pages and runs their scripts: environment read by the web
// processes, so it must run before GTK starts and before the first view exists. The desktop
// program and the benchmarks that measure its floor call this same function, so both paint the
// same way.
void apply_rendering_environment();

}  // namespace kivo::platform::linux_desktop
