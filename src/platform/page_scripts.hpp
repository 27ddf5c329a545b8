#pragma once
// The scripts the program puts into its pages, from web/src/host-scripts/ (one constant per file,
// named after it), embedded by the build without comments and indentation. Their placeholders
// (__NAME__) are filled in by the code that serves them.
#include <string_view>

namespace kivo::platform::page_scripts {

// The headless host's bootstrap and the fragments it is assembled from (headless_bootstrap.cpp).
extern const std::string_view kHeadlessBootstrap;
extern const std::string_view kHeadlessKeeping;
// The page's local storage as a view in memory, shared with the run's other tabs (in kHeadlessKeeping).
extern const std::string_view kHeadlessPageView;
extern const std::string_view kHeadlessRunWatch;
extern const std::string_view kHeadlessEventsHub;
extern const std::string_view kHeadlessPageHub;
// SHA-256, HMAC and the seal of what a page sends (headless_page_seal.hpp has the format); it holds
// the placeholder __RUN_KEY__.
extern const std::string_view kHeadlessSeal;
// The shared worker that holds a browser's event stream: the events hub and its ports.
extern const std::string_view kHeadlessEventsWorker;
// The event listeners of a page, in the headless bootstrap and in the desktop's internals.
extern const std::string_view kPageListens;
// The desktop: the page internals, the typed keys' order and the host's say in visibility.
extern const std::string_view kDesktopInternals;
extern const std::string_view kDesktopKeyOrder;
extern const std::string_view kPageVisibility;

}  // namespace kivo::platform::page_scripts
