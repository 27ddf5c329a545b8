// The bubble text of a coding agent's report.
const SUFFIX = Object.freeze({
  en: { thinking: ' is working…', waiting: ' awaits confirmation~', done: ' task complete!', error: ' hit an error~' },
  zh: { thinking: ' 正在思考执行…', waiting: ' 等待你的确认～', done: ' 任务已完成！', error: ' 执行遇到问题～' },
});

/** The text for an agent event ({status, agent, message}), or null for idle or an unknown status. */
export function agentBubbleText(event, locale) {
  const status = event?.status;
  const table = locale === 'en' ? SUFFIX.en : SUFFIX.zh;
  if (!Object.hasOwn(table, status)) return null;
  const agent = typeof event.agent === 'string' ? event.agent.trim() : '';
  const message = typeof event.message === 'string' ? event.message.trim() : '';
  if (message) return agent ? `✦ ${agent}：${message}` : `✦ ${message}`;
  return `✦ ${agent || 'AI'}${table[status]}`;
}
