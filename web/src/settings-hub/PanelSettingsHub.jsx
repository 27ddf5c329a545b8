// The hub and the wizard as the optimizer panel shows them, assembled from the cards of every
// subsystem.
import { CompanionSettingsCard } from '../companion-settings/CompanionSettingsCard.jsx';
import { ModelCard } from '../model-settings/ModelCard.jsx';
import { UpdateBanner } from '../optimizer-panel/update/UpdateBanner.jsx';
import { PerchSettingsBlock, PerchStep } from '../perch-settings/PerchRows.jsx';
import { PanelShortcutRow } from '../settings/shortcut-rows/ShortcutRows.jsx';
import { SoundCard, SoundStep } from '../sound-settings/SoundCard.jsx';
import { AgentBridgeBlock } from './AgentBridgeBlock.jsx';
import { MagicCard } from './MagicCard.jsx';
import { ModelStep } from './ModelStep.jsx';
import { OnboardingWizard } from './OnboardingWizard.jsx';
import { SettingsHub } from './SettingsHub.jsx';
import { SystemCard } from './SystemCard.jsx';
import { SettingsFooter, UpdateSettings } from './UpdateSettings.jsx';

export function PanelSettingsHub({
  hub, surfaces, settings, locale, texts, connectionTest, update, changeModelSettings, activeRoleId, onPreviewDone,
}) {
  const { preferences } = surfaces;
  const cards = {
    sound: (
      <SoundCard
        texts={texts}
        locale={locale}
        audio={preferences.audio}
        updateAudio={surfaces.updateAudio}
        handlers={surfaces.sound}
        filter={surfaces.repertoireFilter}
        searchFocusSignal={surfaces.searchFocusSignal}
      />
    ),
    model: (
      <ModelCard settings={settings.modelSettings} locale={locale} texts={texts} test={connectionTest} onChangeSettings={changeModelSettings} />
    ),
    pet: <CompanionSettingsCard texts={texts} locale={locale} activeRoleId={activeRoleId} />,
    magic: (
      <MagicCard
        texts={texts}
        locale={locale}
        magic={preferences.magicOptimize}
        customRoles={settings.customRoles}
        shortcutStatus={surfaces.shortcutStatuses.magic}
        onChange={surfaces.updateMagic}
        onStoreShortcut={surfaces.storeMagicShortcut}
        onError={surfaces.setHubError}
      />
    ),
    system: (
      <SystemCard
        texts={texts}
        autoClearOnOpen={preferences.autoClearOnOpen !== false}
        onAutoClear={(autoClearOnOpen) => surfaces.updateRecord({ autoClearOnOpen })}
        agentBridge={(
          <AgentBridgeBlock
            texts={texts}
            locale={locale}
            enabled={preferences.agentBridgeEnabled !== false}
            onToggle={(agentBridgeEnabled) => surfaces.updateRecord({ agentBridgeEnabled })}
            onPreviewDone={onPreviewDone}
          />
        )}
        perch={<PerchSettingsBlock texts={texts} perchSettings={surfaces.perchSettings} />}
        panelShortcut={<PanelShortcutRow texts={texts} statusShortcut={surfaces.shortcutStatuses.panel?.shortcut} onError={surfaces.setHubError} />}
        updates={(
          <UpdateSettings
            texts={texts}
            update={update}
            preferences={preferences}
            onChannel={surfaces.chooseChannel}
            onApplyEndpoint={(customUpdateEndpoint) => surfaces.updateRecord({ customUpdateEndpoint })}
          />
        )}
        onReopenOnboarding={hub.showOnboarding}
      />
    ),
  };
  return (
    <SettingsHub
      texts={texts}
      tab={hub.settingsTab}
      onTab={hub.setTab}
      banner={(
        <>
          {surfaces.hubError && <div className="kivo-error-bar" role="alert">{surfaces.hubError}</div>}
          <UpdateBanner update={update} texts={texts} locale={locale} />
        </>
      )}
      cards={cards}
      footer={<SettingsFooter texts={texts} update={update} preferences={preferences} />}
    />
  );
}

export function PanelOnboarding({ surfaces, settings, locale, texts, connectionTest, changeModelSettings, onFinish }) {
  const { preferences } = surfaces;
  const steps = [
    <ModelStep key="model" settings={settings.modelSettings} locale={locale} texts={texts} test={connectionTest} onChangeSettings={changeModelSettings} />,
    <SoundStep key="sound" texts={texts} audio={preferences.audio} updateAudio={surfaces.updateAudio} handlers={surfaces.sound} />,
    <PerchStep key="perch" texts={texts} perchSettings={surfaces.perchSettings} panelShortcut={surfaces.shortcutStatuses.panel?.shortcut} />,
  ];
  return <OnboardingWizard texts={texts} steps={steps} onSkip={() => onFinish('skipped')} onComplete={() => onFinish('completed')} />;
}
