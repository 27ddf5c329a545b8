// Page wrappers of the updater's commands. Outside the application none of them calls anything.
import { isInsideApp } from '../../shared/app/isInsideApp.js';
import { loadShellCore } from '../../shared/app/shellModules.js';

async function callOrNothing(command, args) {
  if (!isInsideApp()) return null;
  try {
    const { invoke } = await loadShellCore();
    return await invoke(command, args);
  } catch {
    return null;
  }
}

export const readUpdateConfig = () => callOrNothing('get_app_update_config', {});
/** A check: null outside the application; inside it a refused call rejects with its reason. */
export async function checkForUpdate(silent = true) {
  if (!isInsideApp()) return null;
  const { invoke } = await loadShellCore();
  return invoke('check_app_update', { silent });
}
export const setReleaseChannel = (channel) => callOrNothing('set_release_channel', { channel });

/** Rejects with the native text when the call is refused. */
export async function installUpdate(update) {
  if (!isInsideApp()) {
    return {
      ok: false,
      requiresManualDownload: true,
      fallbackBrowserUrl: update?.fallbackBrowserUrl ?? null,
      errorCode: 'NATIVE_RUNTIME_MISSING',
      message: 'Preview mode cannot replace native app bundles.',
    };
  }
  const { invoke } = await loadShellCore();
  return invoke('download_and_install_update', { update });
}

export async function openUpdatePage(url) {
  if (!isInsideApp()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  await callOrNothing('open_external_update_url', { url });
}
