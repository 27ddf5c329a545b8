/*
 * Runs the visibility script in a bare JavaScript context against a fake document, then checks
 * what a page would read and how many change events it gets. The script must run after the fake
 * document exists and before the first host call, which goes to the function the script sets up.
 * The page counts as hidden when its own view or the host says so, and a host call raises an event
 * only if that combined answer changes.
 */
#include <gtest/gtest.h>

#include "js_context.hpp"
#include "platform/linux/page_script.hpp"
#include "platform/page_visibility.hpp"

namespace desk = kivo::platform::linux_desktop;

namespace {

// A document whose own visibility the test sets, counting "visibilitychange" events.
constexpr const char* kFakeDocument = R"JS(
  var window = this;
  function Event(type) { this.type = type; }
  function Document() {}
  Object.defineProperty(Document.prototype, 'hidden', { get: function () { return this.ownHidden; }, configurable: true });
  Object.defineProperty(Document.prototype, 'visibilityState', {
    get: function () { return this.ownHidden ? 'hidden' : 'visible'; }, configurable: true
  });
  var document = new Document();
  document.ownHidden = false;
  document.changes = 0;
  document.dispatchEvent = function (e) { if (e.type === 'visibilitychange') document.changes++; };
  function seen() { return [document.hidden, document.visibilityState, document.changes].join(' '); }
)JS";

void host(JsContext& js, bool hidden) { js.run(kivo::platform::host_visibility_call(desk::kHostVisibilityFunction, hidden)); }

}  // namespace

TEST(HostVisibilityScript, TheHostHidesThePageThroughItsOwnVisibilityApi) {
  JsContext js;
  js.run(kFakeDocument);
  js.run(kivo::platform::host_visibility_script(desk::kHostVisibilityFunction));
  EXPECT_EQ(js.run("seen()"), "false visible 0");

  host(js, true);
  EXPECT_EQ(js.run("seen()"), "true hidden 1");
  host(js, true);  // no news, no event
  EXPECT_EQ(js.run("seen()"), "true hidden 1");
  host(js, false);
  EXPECT_EQ(js.run("seen()"), "false visible 2");

  // Hidden by the view itself as well: the host's word changes nothing the page can see.
  js.run("document.ownHidden = true;");
  host(js, true);
  host(js, false);
  EXPECT_EQ(js.run("seen()"), "true hidden 2");

  // The page cannot replace the function or the answers.
  js.run(std::string("try { window['") + std::string(desk::kHostVisibilityFunction) +
         "'] = null; } catch (e) {} try { Object.defineProperty(document, 'hidden', { value: false }); } catch (e) {}");
  js.run("document.ownHidden = false;");
  // The fake's ownHidden is a plain field that raises no event, so the step from 2 to 3 comes from
  // this call alone. It shows that the host's function outlived the page's attempt to null it, and
  // that document.hidden was not pinned to false.
  host(js, true);
  EXPECT_EQ(js.run("seen()"), "true hidden 3");
}

TEST(HostVisibilityScript, TheProgramsPagesCarryIt) {
  const std::string script = desk::internals_script("pet");
  EXPECT_NE(script.find(std::string("\"") + std::string(desk::kHostVisibilityFunction) + "\""), std::string::npos);
  EXPECT_EQ(script.find("__HOST_VISIBILITY__"), std::string::npos);
  EXPECT_EQ(script.find("__VISIBILITY__"), std::string::npos);
}
