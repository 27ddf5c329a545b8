#pragma once
// One JavaScriptCore global for running the pages' scripts in tests; every evaluation runs the
// microtasks it queued, and an exception fails the test.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

class JsContext {
 public:
  JsContext() : context_(jsc_context_new()) {}
  ~JsContext() { g_object_unref(context_); }
  JsContext(const JsContext&) = delete;
  JsContext& operator=(const JsContext&) = delete;

  // The value of `code` when it is a string, else "".
  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    std::string out;
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      char* text = jsc_exception_report(exception);
      ADD_FAILURE() << text;
      g_free(text);
      jsc_context_clear_exception(context_);
    } else if (value && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      out = text;
      g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
  }
  JSCContext* get() { return context_; }

 private:
  JSCContext* context_;
};
