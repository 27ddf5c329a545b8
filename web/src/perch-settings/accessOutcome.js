// What a request for accessibility did, as the lines the perch rows show: turned on (and which
// applications need a restart to be seen), already on, or why it cannot be done here.
const REASON_KEYS = {
  no_session_bus: 'perchAxNoSessionBus',
  refused: 'perchAxRefused',
  not_answering: 'perchAxNotAnswering',
  waiting_for_user: 'perchAxWaitingForUser',
};

/** `request`: the command's "accessibilityRequest" record. Returns { tone: 'ok' | 'err', lines }. */
export function accessOutcomeLines(texts, request) {
  if (!request || typeof request !== 'object') return null;
  if (request.outcome === 'already_on') return { tone: 'ok', lines: [texts.perchAxAlreadyOn] };
  if (request.outcome === 'turned_on') {
    const apps = Array.isArray(request.restartApps) ? request.restartApps.filter((a) => typeof a === 'string') : [];
    return { tone: 'ok', lines: [texts.perchAxTurnedOn, ...(apps.length ? [texts.perchAxRestartApps(apps)] : [])] };
  }
  const key = REASON_KEYS[request.reason] ?? 'perchAxRefused';
  return { tone: 'err', lines: [texts[key]] };
}
