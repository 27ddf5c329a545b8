// The run's stream ends only when the run stops (or the browser lost it): from then on the page is
// over (the notice says so at once), nothing with the token goes out, and the page asks the port
// for the HMAC of a fresh challenge, at once and then after a pause that doubles up to 30 s. Only
// the right answer lets the page send again; the stream is opened again only then, and the page
// asks once more when it is attached (the run might have stopped in between). A page also asks
// once its first stream is attached: the run might have stopped between serving the page and then.
//
// A fragment of headless-bootstrap.js (its __RUN_WATCH__), in the bootstrap's function.
/* global runKey, askRun -- headless-seal.js */
/* global dropStream -- headless-bootstrap.js */
/* global nextPause -- headless-events-hub.js */
/* global trouble, told -- headless-keeping.js */
/* exported runOver, runOverText, runOverFailure, onRunProven, onRunOver, runLost, checkRun, refuseForeignWorkers, foreignWorker */
var runOverText = "The KivoTovli run that opened this tab is over or does not answer as itself: nothing was sent.";
var noAnswerText = "The KivoTovli run that opened this tab is over or does not answer as itself: this call got no answer.";
// A call refused because the run is taken as over ("not-sent"), or that got no answer ("no-answer"):
// an Error with the English text, marked so the pages show it in their own language.
function runOverFailure(mark) {
  var failure = new Error(mark === 'no-answer' ? noAnswerText : runOverText);
  failure.runOver = mark;
  return failure;
}
var runState = { over: null, asking: false, timer: null, pause: 0, proven: [], ended: [], losses: 0, foreign: false };
function runOver() { return runState.over !== null; }
function onRunProven(fn) { runState.proven.push(fn); }
// `fn` runs as the run is taken as over (not again while it stays over).
function onRunOver(fn) { runState.ended.push(fn); }
// Why the run does not answer as itself: "unreachable" while nothing answers (it may yet: a tunnel
// cut for a while), "refused" once it is known to be over (a later run refuses the page, or another
// program answers), which no silence later undoes.
function setRunOver(why) {
  var was = runState.over;
  runState.over = was === 'refused' ? was : why;
  trouble.over = runState.over;
  told();
  if (was === null) runState.ended.forEach(function (fn) { fn(); });
}
// The stream broke: the run is taken as over until it proves itself again, as not answering until
// the question below is answered.
function runLost() {
  runState.losses += 1;
  if (!runOver()) setRunOver('unreachable');
  checkRun();
}
function checkRun() {
  if (runState.asking || !runKey || runState.foreign) return;
  if (runState.timer) { clearTimeout(runState.timer); runState.timer = null; }
  runState.asking = true;
  var losses = runState.losses;
  askRun(function (outcome) {
    runState.asking = false;
    // The stream broke while the question was on its way: its answer may predate the end.
    if (losses !== runState.losses) return checkRun();
    if (outcome.why === null) {
      runState.pause = 0;
      runState.over = null;
      trouble.over = null;
      told();
      runState.proven.forEach(function (fn) { fn(); });
      return;
    }
    // Whoever answered is not the run: its stream (if it holds one) carries nothing more.
    if (outcome.other) dropStream();
    setRunOver(outcome.why);
    runState.pause = nextPause(runState.pause);
    runState.timer = setTimeout(function () { runState.timer = null; checkRun(); }, runState.pause);
  });
}
// The pages register no service worker: one on this origin is another program's, left by whoever
// held the port meanwhile, and it sees every request of the pages. Every registration is dropped
// as the page loads; a page one already controls came through it (the token with it), so it is
// refused for good: it sends nothing, joins nothing, and no proof of the run undoes that.
function foreignWorker() { return runState.foreign; }
function refuseForeignWorkers(navigator) {
  var workers = navigator && navigator.serviceWorker;
  if (!workers) return;
  try {
    if (typeof workers.getRegistrations === 'function') {
      workers.getRegistrations().then(function (all) {
        all.forEach(function (one) { one.unregister().catch(function () {}); });
      }, function () {});
    }
  } catch (e) {}
  if (workers.controller) {
    runState.foreign = true;
    setRunOver('refused');
  }
}
