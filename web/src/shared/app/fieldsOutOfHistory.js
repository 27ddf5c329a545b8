// The browser keeps what a page's fields hold in the tab's history and puts it back into the
// document it later loads at that address (Back, Forward, a restored session). Once a run is over
// that document can be another user's page under the run's origin, so no field of the pages ever
// takes part: every form control gets autocomplete="off" the moment it is in the document, before
// anything can be typed into it, whichever component made it.
const CONTROLS = 'input, textarea, select';

function markControls(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  if (node.matches(CONTROLS)) node.setAttribute('autocomplete', 'off');
  for (const control of node.querySelectorAll(CONTROLS)) control.setAttribute('autocomplete', 'off');
}

/** Keeps every form control of `doc`, now and later, out of the history's form state; answers the stop. */
export function keepFieldsOutOfHistory(doc = document) {
  markControls(doc.documentElement);
  const observer = new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) markControls(node);
  });
  observer.observe(doc.documentElement, { childList: true, subtree: true });
  return () => observer.disconnect();
}
