#pragma once
// A line protocol on standard input for driving the running desktop from a test (switched on by
// KIVO_DESKTOP_PROBE=1): each line "<id> <command> <rest>" is answered on standard output with
// "KIVO_PROBE <id> <json>". Commands:
//   eval <window> <body>     runs <body> as an async function in the window's page; its value
//   menu <item id>           activates a tray item as a click does
//   emit <event> <json>      emits a native event to every page
//   call <window> <message>  routes a page message ({"kind":"invoke",...}) as if the window's
//                            page had posted it, also while its web process is stopped; its value
//                            is the reply the page would get
//   page <window>            how the window's page loads went (started, committed, finished,
//                            failed and why, loaded again for not loading) and its web process
//                            (ended, answering)
//   windows                  the windows with their X ids, visibility, positions and sizes, and
//                            whether their page gets events by message (the web process module)
#include <string>

namespace kivo::platform::linux_desktop {

class LinuxDesktop;

// Starts reading standard input on the main loop.
void start_desktop_probe(LinuxDesktop& desktop);

// "KIVO_PROBE ready" once the program is up.
void announce_probe_ready();

}  // namespace kivo::platform::linux_desktop
