// The desktop's page internals: invoke, emit and listen reports post to the message handler and
// wait for its reply; listeners live in the page, and native events arrive in batches through the
// non-enumerable dispatch function (from the web process module, or by evaluation without it).
//
// The host (page_script.cpp) puts the fragments in at their placeholders, all in this function's
// scope, and fills in the names.
/* global __ORIGIN__, __HANDLER__, __SEND_HANDLER__, __LABEL__, __DISPATCH__ -- the window's values */
/* global __LISTENERS__, __KEY_ORDER__, __HOST_VISIBILITY__ -- the fragments */
/* global addListener, deliverEvent -- page-listens.js */
/* global orderedDispatch -- desktop-key-order.js */
(function () {
  if (window.__KIVO_INTERNALS__) return;
  if (window.location.origin !== __ORIGIN__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[__HANDLER__];
  if (!handler) return;
  var sendHandler = window.webkit.messageHandlers[__SEND_HANDLER__];
  var label = __LABEL__;
  function post(message) {
    return Promise.resolve(handler.postMessage(JSON.stringify(message))).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value === undefined ? null : answer.value;
      throw answer.error;
    });
  }
  function postUnanswered(message) {
    if (sendHandler) sendHandler.postMessage(JSON.stringify(message));
    else post(message).catch(function () {});
  }
  // eslint-disable-next-line no-unused-vars -- page-listens.js sends its reports so
  function sendReport(report) {
    return post({ kind: 'listen', document: report.document, seq: report.seq, events: report.events });
  }
__LISTENERS__
  function deliverEntries(batch) {
    for (var i = 0; i < batch.length; i++) {
      var entry = batch[i];
      if (Array.isArray(entry) && typeof entry[0] === 'string') deliverEvent(entry[0], entry[1]);
    }
  }
__KEY_ORDER__
  Object.defineProperty(window, __DISPATCH__, {
    value: function (batch) {
      if (Array.isArray(batch)) orderedDispatch(batch, deliverEntries);
    },
    enumerable: false, writable: false, configurable: false
  });
__HOST_VISIBILITY__
  var internals = {
    windowLabel: label,
    transport: 'desktop',
    invoke: function (command, args) {
      return post({ kind: 'invoke', command: String(command), args: args == null ? {} : args });
    },
    // A command whose answer is not wanted: nothing comes back, failures included.
    send: function (command, args) {
      postUnanswered({ kind: 'invoke', command: String(command), args: args == null ? {} : args });
    },
    // The program runs `command` for each key typed into the page's text from here on (null
    // stops); an event with the token reaches the page behind the keys typed before.
    eachKey: function (command, args, token) {
      postUnanswered({ kind: 'eachKey', command: command == null ? null : String(command),
        args: args == null ? {} : args, token: token });
    },
    listen: addListener,
    emit: function (event, payload) {
      return post({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload })
        .then(function () {});
    }
  };
  Object.freeze(internals);
  Object.defineProperty(window, '__KIVO_INTERNALS__', { value: internals, writable: false, configurable: false });
})();