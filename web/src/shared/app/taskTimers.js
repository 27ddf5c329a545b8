// React's scheduler yields to the browser through a MessageChannel unless the page has
// setImmediate. In the desktop web view a message on a channel travels through the network
// process and back, so every render woke a second process (about 180 times a second while the
// user typed). A zero-delay timer yields the same way inside the page.
// Imported before React: the scheduler picks its way of yielding when it loads.
if (typeof globalThis.setImmediate !== 'function') {
  globalThis.setImmediate = (callback, ...args) => setTimeout(callback, 0, ...args);
  globalThis.clearImmediate = (handle) => clearTimeout(handle);
}
