// The web process module's half of event delivery, against the real internals script in a plain
// JavaScriptCore context: which pages get a batch, and that nothing a batch or a page does leaves
// the context broken.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/page_script.hpp"
#include "platform/linux/web_process/page_events.hpp"
#include "support/json_value.hpp"
#include "unit/linux/js_context.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::json::Value;

namespace {

// A page of the program with the internals script and two listeners, one of them failing.
class Page : public JsContext {
 public:
  Page() {
    run(R"JS(
      var window = this;
      window.location = { origin: 'kivo://localhost' };
      window.crypto = { getRandomValues: function (a) { return a; } };
      window.webkit = { messageHandlers: { kivo: { postMessage: function () {
        return Promise.resolve(JSON.stringify({ ok: true, value: null }));
      } } } };
      var seen = [];
    )JS");
    run(desk::internals_script("pet"));
    run(R"JS(
      window.__KIVO_INTERNALS__.listen('kivo://a', function (e) { seen.push('a=' + JSON.stringify(e.payload)); });
      window.__KIVO_INTERNALS__.listen('kivo://bad', function () { throw new Error('page bug'); });
    )JS");
  }
  JSCContext* context() { return get(); }
};

}  // namespace

TEST(PageEvents, OwnPagesGetTheBatchInOrder) {
  Page page;
  std::string batch = desk::event_batch(desk::event_batch_entry("kivo://a", Value(1)) +
                                        desk::event_batch_entry("kivo://bad", Value()) +
                                        desk::event_batch_entry("kivo://unheard", Value(2)) +
                                        desk::event_batch_entry("kivo://a", Value::object({{"n", "é"}})));
  for (const char* uri : {"kivo://localhost/pet.html", "kivo://localhost", "kivo://localhost/?x#y"}) {
    SCOPED_TRACE(uri);
    page.run("seen = []");
    EXPECT_TRUE(desk::deliver_event_batch(page.context(), uri, batch.c_str()));
    // The throwing listener stops nobody and leaves no exception behind.
    EXPECT_EQ(page.run("JSON.stringify(seen)"), R"(["a=1","a={\"n\":\"é\"}"])");
    EXPECT_EQ(jsc_context_get_exception(page.context()), nullptr);
  }
}

TEST(PageEvents, NothingReachesForeignPagesOrComesFromMalformedBatches) {
  struct Case {
    const char* uri;
    const char* batch;
  } cases[] = {
      {"https://example.com/", R"([["kivo://a",1]])"},
      {"kivo://localhost.evil/", R"([["kivo://a",1]])"},
      {"kivo://localhost:8080/", R"([["kivo://a",1]])"},
      {nullptr, R"([["kivo://a",1]])"},
      {"kivo://localhost/pet.html", "[[\"kivo://a\",1]"},  // cut short
      {"kivo://localhost/pet.html", R"({"kivo://a":1})"},
      {"kivo://localhost/pet.html", "not json"},
      {"kivo://localhost/pet.html", nullptr},
  };
  Page page;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri ? c.uri : "(no uri)") + " " + (c.batch ? c.batch : "(no batch)"));
    EXPECT_FALSE(desk::deliver_event_batch(page.context(), c.uri, c.batch));
    EXPECT_EQ(jsc_context_get_exception(page.context()), nullptr);
  }
  // Odd entries inside a well-formed batch are skipped; the good one still arrives.
  EXPECT_TRUE(desk::deliver_event_batch(page.context(), "kivo://localhost/", R"([1,[2,3],["kivo://a"],null,["kivo://a",5]])"));
  EXPECT_EQ(page.run("JSON.stringify(seen)"), R"(["a=undefined","a=5"])");
}

TEST(PageEvents, APageWithoutTheInternalsOrWithItsOwnFunctionGetsNothing) {
  JSCContext* bare = jsc_context_new();
  EXPECT_FALSE(desk::deliver_event_batch(bare, "kivo://localhost/", "[]"));
  g_object_unref(bare);

  // The dispatch function cannot be replaced once the internals script defined it.
  Page page;
  page.run(std::string("try { window['") + desk::kBatchDispatchFunction + "'] = function () { seen.push('hijacked'); }; } catch (e) {}");
  EXPECT_TRUE(desk::deliver_event_batch(page.context(), "kivo://localhost/", R"([["kivo://a",7]])"));
  EXPECT_EQ(page.run("JSON.stringify(seen)"), R"(["a=7"])");
}
