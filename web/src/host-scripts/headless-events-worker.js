// The shared worker that holds a browser's event stream (served at /__kivo/events-worker.js, the
// seal put in at __SEAL__ and the events hub at __EVENTS_HUB__). The hub stays while any page holds
// a port (the browser ends the worker with its last page). Each page's port is the way to it; a
// page that answers from another port (it came back) is reached there. Only what the hub hears
// (a message with the run's token) binds a port to a page.
/* global __SEAL__, __EVENTS_HUB__, eventsHub -- headless-seal.js, headless-events-hub.js */
'use strict';
__SEAL__
__EVENTS_HUB__
var ports = Object.create(null);
var toHub = eventsHub(function (document, message) {
  var port = ports[document];
  if (port) port.postMessage(message);
});
self.onconnect = function (connection) {
  var port = connection.ports[0];
  port.onmessage = function (message) {
    var msg = message.data;
    if (!toHub.accepts(msg)) return;
    if (msg.type === 'join' || msg.type === 'alive') {
      ports[msg.document] = port;
    } else if (ports[msg.document] !== port) {
      return;  // only the page's own port may take it out or speak for its stream
    } else if (msg.type === 'leave') {
      delete ports[msg.document];
    }
    toHub(msg);
  };
};
