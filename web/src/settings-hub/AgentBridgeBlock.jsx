// The coding-agent bridge block of the system card: its switch, a demo and the hook snippet.
import { AGENT_BRIDGE_PORT } from '../shared/preferences/defaults.js';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';
import { useTimedFlag } from '../shared/app/useTimedFlag.js';
import { SwitchRow } from './SwitchRow.jsx';
import { useAgentBridgeSocket } from './useAgentBridgeSocket.js';

// Where an installed copy's executable lives: the home-relative bundle that `make package` lays
// out and self-update swaps in place.
export const HOOK_EXECUTABLE = '$HOME/.local/opt/KivoTovli/kivo-tovli';

/** The five-line snippet agents paste into their hook configuration. */
export function agentHookSnippet(locale) {
  const en = locale === 'en';
  const done = en ? 'Task complete!' : '任务已完成！';
  const waiting = en ? 'Waiting for confirmation~' : '等待你的确认～';
  return [
    `# Claude Code (~/.claude/settings.json hooks) & Codex CLI (127.0.0.1:${AGENT_BRIDGE_PORT}/agent-event)`,
    '# 1) Stop / Done:',
    `"${HOOK_EXECUTABLE}" --notify done "${done}" --agent Claude`,
    '# 2) Notification / Waiting:',
    `"${HOOK_EXECUTABLE}" --notify waiting "${waiting}" --agent Claude`,
  ].join('\n');
}

async function copyText(text) {
  if (isInsideApp()) {
    const { invoke } = await loadShellCore();
    await invoke('copy_prompt_to_clipboard', { text });
    return;
  }
  await navigator.clipboard.writeText(text);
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
  const copy = () => {
    copyText(agentHookSnippet(locale)).then(flashCopied, () => {});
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
    </div>
  );
}
