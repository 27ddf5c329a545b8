// The coding-agent bridge block of the system card: its switch, a demo and the hook snippet.
import { AGENT_BRIDGE_PORT } from '../shared/preferences/defaults.js';
import { useState } from 'react';
import { copyFailureText, copyText } from '../shared/app/copyText.js';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';
import { useTimedFlag } from '../shared/app/useTimedFlag.js';
import { SwitchRow } from './SwitchRow.jsx';
import { useAgentBridgeSocket } from './useAgentBridgeSocket.js';

// Stands in for the program where none runs (the browser preview) or its path is unknown: where
// `make install PREFIX=~/.local/opt` puts the bundle's program.
export const HOOK_EXECUTABLE = '"$HOME/.local/opt/KivoTovli/bin/kivo-tovli"';

/** `text` as one word for a POSIX shell: in single quotes, each ' written as '\''. */
export function shellQuote(text) {
  return `'${String(text).replaceAll("'", "'\\''")}'`;
}

/** The five-line snippet agents paste into their hook configuration; `program` is the running kivo-tovli. */
export function agentHookSnippet(locale, program = null) {
  const en = locale === 'en';
  const done = en ? 'Task complete!' : '任务已完成！';
  const waiting = en ? 'Waiting for confirmation~' : '等待你的确认～';
  const command = typeof program === 'string' && program ? shellQuote(program) : HOOK_EXECUTABLE;
  return [
    `# Claude Code (~/.claude/settings.json hooks) & Codex CLI (127.0.0.1:${AGENT_BRIDGE_PORT}/agent-event)`,
    '# 1) Stop / Done:',
    `${command} --notify done "${done}" --agent Claude`,
    '# 2) Notification / Waiting:',
    `${command} --notify waiting "${waiting}" --agent Claude`,
  ].join('\n');
}

// The running program, as the bridge status tells it; asked again when the status has not come yet.
async function hookProgram(status) {
  if (status || !isInsideApp()) return status?.hookProgram ?? null;
  const { invoke } = await loadShellCore();
  return (await invoke('agent_bridge_status').catch(() => null))?.hookProgram ?? null;
}

async function runDemo() {
  const { invoke } = await loadShellCore();
  await invoke('trigger_agent_status_demo', { status: 'done', agent: 'Claude Code' });
}

/** `onToggle(enabled)` saves the preference; `onPreviewDone()` stands in for the demo in a browser. */
export function AgentBridgeBlock({ texts, locale, enabled, onToggle, onPreviewDone }) {
  const [copied, flashCopied] = useTimedFlag();
  const socket = useAgentBridgeSocket();
  const test = () => {
    if (isInsideApp()) runDemo().catch(() => {});
    else onPreviewDone?.();
  };
  // A copy the browser refused is said as the panel says it, with the snippet to copy by hand.
  const [refused, setRefused] = useState(null);
  const copy = () => {
    setRefused(null);
    hookProgram(socket).then((program) => {
      const snippet = agentHookSnippet(locale, program);
      return copyText(snippet).then(flashCopied, (failure) => setRefused({ snippet, text: copyFailureText(texts, failure) }));
    });
  };
  return (
    <div className="kivo-integration-block" data-testid="agent-bridge-block">
      <SwitchRow compact label={texts.agentBridgeToggleLabel} checked={enabled} testId="agent-bridge-switch" onChange={onToggle} />
      <p className="kivo-helper-note">{texts.agentBridgeHelperHint}</p>
      {socket?.wellKnownSocketTaken ? (
        <p className="kivo-helper-note kivo-agent-bridge-warning" role="alert" data-testid="agent-bridge-socket-notice">
          {texts.agentBridgeSocketTakenNote(socket)}
        </p>
      ) : null}
      <div className="kivo-inline-btn-group">
        <button type="button" className="kivo-mini-btn" disabled={!enabled} onClick={test}>{texts.agentBridgeTestBtn}</button>
        <button type="button" className="kivo-mini-btn" onClick={copy}>
          {copied ? texts.agentBridgeHookCopiedBtn : texts.agentBridgeCopyHookBtn}
        </button>
      </div>
      {refused ? (
        <div role="alert" data-testid="agent-hook-copy-failed">
          <p className="kivo-helper-note kivo-agent-bridge-warning">{refused.text}</p>
          <textarea className="kivo-agent-hook-text" readOnly rows={5} value={refused.snippet} onFocus={(e) => e.target.select()} />
        </div>
      ) : null}
    </div>
  );
}
