#include "platform/sim/headless_bootstrap.hpp"

#include <algorithm>
#include <cctype>

#include "support/json_value.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::string_view kScript = R"JS((function () {
  if (window.__KIVO_INTERNALS__) return;
  var token = __TOKEN__;
  var label = __LABEL__;
  var listeners = {};
  var nextId = 1;
  var source = null;
  var opened = null;
  function attach() {
    if (opened) return opened;
    opened = new Promise(function (resolve) {
      source = new EventSource('/__kivo/events?window=' + encodeURIComponent(label) + '&token=' + token);
      source.onopen = function () { resolve(); };
      source.onmessage = function (message) {
        var msg;
        try { msg = JSON.parse(message.data); } catch (e) { return; }
        var handlers = listeners[msg.event];
        if (!handlers) return;
        Object.keys(handlers).forEach(function (id) {
          try { handlers[id]({ event: msg.event, payload: msg.payload }); } catch (e) { /* a page handler failed */ }
        });
      };
    });
    return opened;
  }
  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
      body: JSON.stringify(body)
    }).then(function (response) {
      return response.json().catch(function () { throw 'HTTP ' + response.status; });
    });
  }
  window.__KIVO_INTERNALS__ = {
    windowLabel: label,
    transport: 'headless',
    invoke: function (command, args) {
      return post('/__kivo/invoke', { window: label, command: command, args: args == null ? {} : args })
        .then(function (res) { if (res.ok) return res.value === undefined ? null : res.value; throw res.error; });
    },
    listen: function (event, handler) {
      var id = nextId++;
      (listeners[event] = listeners[event] || {})[id] = handler;
      return attach().then(function () {
        return function () { if (listeners[event]) delete listeners[event][id]; };
      });
    },
    emit: function (event, payload) {
      return post('/__kivo/emit', { window: label, event: event, payload: payload === undefined ? null : payload })
        .then(function (res) { if (!res.ok) throw res.error; });
    }
  };
})();)JS";

using support::replace_all;

// JSON string literal that is also safe inside a <script> element.
std::string script_literal(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  replace_all(quoted, "<", "\\u003c");
  return quoted;
}

}  // namespace

std::string bootstrap_script(std::string_view token, std::string_view label) {
  std::string js(kScript);
  replace_all(js, "__TOKEN__", script_literal(token));
  replace_all(js, "__LABEL__", script_literal(label));
  return "<script>" + js + "</script>";
}

std::string inject_bootstrap(std::string_view html, std::string_view script) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::size_t pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 1)) {
    char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      std::size_t close = lower.find('>', pos);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  std::string out;
  out.reserve(html.size() + script.size());
  out.append(html.substr(0, at));
  out.append(script);
  out.append(html.substr(at));
  return out;
}

std::string window_label_for_page(std::string_view asset_key) {
  if (asset_key == "/pet.html") return "pet";
  if (asset_key == "/optimizer.html") return "optimizer";
  return "main";
}

}  // namespace kivo::platform::sim
