// React's scheduler yields to the browser through a MessageChannel unless the page has
// setImmediate. In the desktop web view a message on a channel travels through the network
// process and back, so every render woke a second process (about 100 times a second while the
// user typed). A message the window posts to itself stays in the page and, unlike a timer, is
// neither clamped when nested nor throttled while the page is hidden.
// Imported before React: the scheduler picks its way of yielding when it loads.
const TAG = `kivo-immediate-${Math.random().toString(36).slice(2)}`;

function installOn(target) {
  const tasks = new Map();
  let nextHandle = 1;
  target.addEventListener('message', (event) => {
    if (event.data !== TAG) return;
    event.stopImmediatePropagation();
    // One message per task, run in order; a cleared task's message runs the next one or nothing.
    const first = tasks.entries().next();
    if (first.done) return;
    const [handle, run] = first.value;
    tasks.delete(handle);
    run();
  }, true);
  target.setImmediate = (callback, ...args) => {
    const handle = nextHandle;
    nextHandle += 1;
    tasks.set(handle, () => callback(...args));
    target.postMessage(TAG, '*');
    return handle;
  };
  target.clearImmediate = (handle) => {
    tasks.delete(handle);
  };
}

if (typeof globalThis.setImmediate !== 'function' && typeof window !== 'undefined' && typeof window.postMessage === 'function') {
  installOn(window);
}
