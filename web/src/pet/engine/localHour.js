// The local hour for the behaviour engine, read from the clock once per hour: every local-time read
// costs the page a time-zone lookup, and samples arrive several times a second.
export function localHourReader(toDate = (ms) => new Date(ms)) {
  let hour = null;
  let from = 0;
  let until = 0;
  return (now) => {
    if (hour === null || now < from || now >= until) {
      const d = toDate(now);
      hour = d.getHours();
      // The hour's bounds in local time, so daylight-saving changes and half-hour zones hold.
      from = new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour).getTime();
      until = new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour + 1).getTime();
    }
    return hour;
  };
}
