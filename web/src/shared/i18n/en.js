// English texts of the interface.
import { statCount as count } from './format.js';

export const en = {
  // Panel shell and header
  panelTitle: 'Prompt Optimizer',
  langToggleLabel: '简',
  pinTip: 'Pin Panel (stays open after copying)',
  unpinTip: 'Unpin Panel',
  settingsTip: 'Preferences',
  closeTip: 'Close Panel',

  // Expert roles
  roleBarLabel: 'Expert Role',
  autoRoleLabel: 'Auto Match',
  autoMatchedPrefix: 'Matched: ',
  autoMatchingBadge: 'Matching expert…',
  addCustomRoleBtn: '+ Custom Expert',
  customRoleModalTitleNew: 'New Custom Expert',
  customRoleModalTitleEdit: 'Edit Custom Expert',
  customRoleNameLabel: 'Expert Name',
  customRoleNamePlaceholder: 'e.g. Legal Advisor',
  customRoleSpecLabel: 'Custom Rules',
  customRoleSpecPlaceholder: 'Describe how this expert thinks, what rules apply and what the output should look like…',
  customRoleKeywordsLabel: 'Match Keywords',
  customRoleKeywordsPlaceholder: 'Comma-separated, e.g. contract, clause, compliance',
  saveRoleBtn: 'Save Expert',
  deleteRoleBtn: 'Delete',
  cancelBtn: 'Cancel',

  // Model settings
  apiKeyBannerDeepseek: 'Add your DeepSeek API Key to start optimizing',
  apiKeyPlaceholder: 'Paste API Key (stored on this device only)',
  apiSettingsTitle: 'Model API Settings',
  modeDeepseekLabel: 'DeepSeek',
  modeCustomLabel: 'Custom API',
  modelNameLabel: 'Model ID',
  customModelPlaceholder: 'e.g. gpt-4o-mini',
  apiBaseUrlLabel: 'Base URL',
  customBaseUrlPlaceholder: 'https://api.example.com/v1',
  testConnBtn: 'Test Connection',
  testingConnBtn: 'Testing…',

  // Shortcuts
  shortcutLabel: 'Global Shortcut',
  shortcutApplyBtn: 'Apply',
  shortcutApplied: 'Saved',
  magicShortcutLabel: 'Cast / Cancel Shortcut',

  // Settings hub
  settingsHubTitle: 'Preferences',
  settingsBackBtn: 'Back',
  settingsTabAll: 'All',
  settingsTabSound: 'Sound',
  settingsTabModel: 'Model',
  settingsTabPet: 'Pet',
  settingsTabSystem: 'System',
  settingsSystemSectionTitle: 'Panel Behavior, Perch & Integrations',
  settingsPetSectionTitle: 'Desk Pet Companion',
  settingsSoundSectionTitle: 'Typing Sound & Classical Library',
  autoClearToggleLabel: 'Clear Input on Open',
  autoClearSubHint: 'Every opening starts with an empty input; your last draft is one click away.',

  // Sound
  sfxMasterToggleLabel: 'Master interaction & typing audio',
  sfxTypingToggleLabel: 'Enable keyboard typing accompaniment',
  sfxToneModeLabel: 'Sound Engine',
  sfxTonePebbleShort: 'Crisp Pebble',
  sfxTonePianoShort: 'Concert Piano',
  sfxToneMusicBoxShort: 'Celesta Box',
  sfxToneChordFlowShort: 'Chord Flow',
  sfxTonePebbleSub: 'Pure tactile click',
  sfxTonePianoSub: '17 full classics',
  sfxToneMusicBoxSub: '17 celesta pieces',
  sfxToneChordFlowSub: 'Ambient + 30% click',
  sfxTonePebbleHint: 'Snappy long-pole pebble switch click with zero tail clutter.',
  sfxTonePianoHint: '17 public-domain classics in true 12-TET; supports fast bursts & resets after 2s idle.',
  sfxToneMusicBoxHint: 'Plays all 17 classics on crystalline celesta tines; resets cleanly after 2s idle.',
  sfxToneChordFlowHint: 'Endless Fmaj9–G6–Em7–Am9 pentatonic walk + 30% pebble click.',
  sfxPianoPieceLabel: 'Repertoire',
  sfxSearchPlaceholder: 'Search title, composer or initials, e.g. Moonlight, Bach, fe',
  sfxCatAll: 'All',
  sfxCatLively: 'Lively',
  sfxCatSerene: 'Serene',
  sfxCatLyrical: 'Lyrical',
  sfxCatJoyful: 'Joyful',
  sfxAuditionBtn: 'Preview',
  sfxAutoCycleShort: 'Shuffle All',
  sfxAutoCycleActiveDesc: 'Auto-cycles through all 17 masterpieces',
  sfxEmptySearchHint: 'No matching pieces found.',
  sfxResetFilterBtn: 'Clear filter',
  sfxVolumeLabel: 'Volume',

  // Agent bridge
  agentBridgeToggleLabel: 'Claude Code / Codex notifications',
  agentBridgeCopyHookBtn: 'Copy Hook',
  agentBridgeHookCopiedBtn: 'Copied ✓',
  agentBridgeTestBtn: 'Test',
  agentBridgeHelperHint:
    'Supports local 127.0.0.1:27431 & CLI --notify to alert you on task completion or confirmation.',
  agentBridgeSocketTakenNote: ({ wellKnownPath, socketPath, port }) =>
    `Another user of this computer holds ${wellKnownPath}: reports sent there would reach them. ` +
    (socketPath
      ? `Kivo listens on ${socketPath} and 127.0.0.1:${port} instead; point curl --unix-socket there. `
      : `Kivo listens on 127.0.0.1:${port} only. `) +
    'kivo-tovli --notify finds Kivo on its own.',

  // Magic optimizer
  magicSectionTitle: 'Magic Cast · Optimize Anywhere',
  magicEnableLabel: 'Enable Magic Cast',
  magicEnableSubHint: "Press the shortcut in any app's text field to rewrite its text in place.",
  magicConsentLabel: 'Allow Reading the Focused Field',
  magicConsentSubHint:
    'Text is read and written back through the clipboard only when you cast; password fields, terminals and secrets are always skipped.',
  magicIdleSecsLabel: 'Idle Before Suggesting',
  magicRoleLabel: 'Default Expert',
  magicDepthLabel: 'Thinking Depth',
  magicDepthAuto: 'Auto',
  magicTriageLabel: 'Intent Triage',
  magicTriageAuto: 'Auto',
  magicTriageOn: 'On',
  magicTriageOff: 'Off',
  magicStatsSummary: (stats) =>
    `Local stats: Suggested ${count(stats?.exposures)} · Cast ${count(stats?.triggered)} · Applied ${count(stats?.succeeded)} · Undone ${count(stats?.undone)}`,

  // Companion and skin
  companionToggle: 'Enable Desk Companion',
  companionProfile: 'Companion Config Folder',
  companionConfigError: "Couldn't read the companion config; using the built-in defaults.",
  companionBundledFallback: 'Using the bundled companion config',
  companionSettingError: "Couldn't save the companion settings. Please try again.",
  petSkinTitle: 'Desk Pet Skin',

  // Scene preview
  companionPreview: {
    title: 'Scene rehearsal',
    hint: 'Try lines and actions here, even with activity reactions off.',
    scene: 'Scene',
    line: 'Line',
    next: 'Next line',
    replay: 'Replay',
    nextAction: 'Switch action',
    expression: 'Expression',
    action: 'Action',
    scenes: {
      arrive: 'Arrival',
      tap: 'Single key',
      run: 'Typing run',
      burst: 'Typing burst',
      sustain: 'Sustained typing',
      pause: 'Short pause',
      rest: 'Rest on the ledge',
      idle: 'Quiet desktop',
      longIdle: 'Long idle',
      break: 'Break reminder',
      night: 'Late night',
      leave: 'Departure',
    },
    lengths: { short: 'Short', medium: 'Medium', long: 'Long' },
    emotions: { calm: 'Calm', curious: 'Curious', playful: 'Playful', focused: 'Focused', caring: 'Caring', sleepy: 'Sleepy' },
    gestures: { still: 'Hold still', nod: 'Nod', ear: 'Tilt ears', spark: 'Twinkle' },
    poses: {
      peeking_loop: 'Perch on the ledge',
      peeking_listen_loop: 'Listen at the ledge',
      peeking_rest_loop: 'Rest on sleeves',
      idle: 'Chin-rest watching screen',
      sleepy: 'Warm mug cozy nap',
    },
  },

  // Perching
  perchToggleLabel: 'Follow External Input Box',
  perchAxGrantedBadge: 'Accessibility Granted',
  perchAxGrantBtn: 'Grant Permission',
  perchHelperHint: 'Requires Accessibility permission to locate external input boxes (never reads text).',
  perchAxNeedsNote:
    "Following input boxes and the magic optimizer find other apps' input boxes through the desktop's accessibility service. The button turns it on; on Linux that is a switch for your whole desktop session, and apps that are already open need a restart before Kivo can see them.",
  perchAxTurnedOn: 'Accessibility is now on for this desktop session.',
  perchAxRestartApps: (apps) => `Restart these apps so Kivo can see their input boxes: ${apps.join(', ')}.`,
  perchAxAlreadyOn: 'Accessibility was already on.',
  perchAxNoSessionBus:
    'Cannot be turned on here: Kivo is not running inside a desktop session (no session bus). Start Kivo from your desktop session and try again.',
  perchAxRefused:
    "Cannot be turned on here: the desktop does not let apps switch accessibility on. Turn on assistive technologies in your desktop's accessibility settings, then come back.",
  perchAxNotAnswering:
    'Accessibility was switched on, but the accessibility service does not answer yet. Log out and back in, then try again.',
  perchAxWaitingForUser: "Allow Kivo in the system's Accessibility settings; this page updates by itself.",

  // Onboarding
  onboardingTitle: 'Welcome to Kivo',
  onboardingSkipBtn: 'Skip for now',
  onboardingPrevBtn: 'Back',
  onboardingNextBtn: 'Next',
  onboardingFinishBtn: 'Finish & Start ✦',
  onboardingReopenLabel: 'First-Launch Setup Guide',
  onboardingReopenHint: 'Re-run the 3-step setup wizard (API key, typing sound preview & Accessibility).',
  onboardingReopenBtn: 'Re-open Guide',
  onboardingStep1Title: 'Connect a Model',
  onboardingStep1Desc: 'Add a DeepSeek API Key or any OpenAI-compatible endpoint to start optimizing prompts.',
  onboardingKeychainNote:
    'Your API key stays in the local credential vault (optionally the system keychain) and never goes into the preferences file.',
  onboardingStep2Title: '2/3 · Curated Typing & Companion Audio',
  onboardingStep2Desc: 'Crisp Pebble sound (42% focus volume) is enabled by default. Click any card to audition live:',
  onboardingStep3Title: '3/3 · Input Rim Perch & Rail Drag',
  onboardingStep3Desc:
    'Grant Accessibility so Kivo perches on external input rims and slides horizontally along the dialog line.',
  // `shortcut`: the registered panel shortcut as shown (shortcutDisplay).
  onboardingRailTip: (shortcut) =>
    `✦ Pro tip: Slide Kivo horizontally along any input rim to adjust position; press ${shortcut} anytime.`,

  // Updates
  updaterSectionTitle: 'Software Updates & Channel',
  updaterCurrentVersionBadge: (version) => `Current v${version}`,
  settingsFooterBrand: (version, channel) => `Kivo Tovli · v${version} (${channel})`,
  updaterChannelStable: 'Stable',
  updaterChannelBeta: 'Beta',
  updaterCheckBtn: 'Check for Updates',
  updaterCheckingBtn: 'Checking…',
  updaterUpToDateText: 'You are on the latest version',
  updaterCheckFailedText: 'Update check failed',
  updaterCheckUnreachableText: 'Update server unreachable',
  updaterNewVersionTitle: (version) => `Update v${version} Available`,
  updaterMandatoryBadge: 'Required',
  updaterInstallBtn: 'Download & Install',
  updaterInstallingBtn: 'Verifying & Installing…',
  updaterManualDownloadBtn: 'Download Installer in Browser',
  updaterLaterBtn: 'Remind Later',
  updaterMirrorLabel: 'Custom HTTPS Update Mirror (Optional, Dual-Source Fallback)',
  updaterMirrorPlaceholder: 'Leave empty for built-in dual endpoints, or enter HTTPS CDN prefix…',
  updaterMirrorSavedTip: 'Mirror saved ✓',

  // Input and output
  inputPlaceholder: 'Type or paste a rough idea — Kivo turns it into a clear, structured prompt…',
  pasteBtn: 'Paste',
  clearBtn: 'Clear',
  restoreDraftBtn: 'Restore Draft',
  triageChipAuto: 'Triage:Auto',
  triageChipOn: 'Triage:On',
  triageChipOff: 'Triage:Off',
  triageChipTip: 'Intent triage: strip filler and flag ambiguities before rewriting (click to cycle Auto / On / Off)',
  modeDirectShort: 'Direct',
  modeDeepShort: 'Deep',
  modeDirectTip: 'Rewrite directly for the fastest result',
  modeDeepTip: 'Think the task through first for a more rigorous structure',
  generateBtn: 'Optimize Prompt',
  generatingBtn: 'Optimizing…',
  missingDeepseekKeyHint: 'Please enter your DeepSeek API Key',
  missingCustomFieldsHint: 'Please fill in Base URL, Model ID, and API Key',
  emptyInputHint: 'Please enter or paste text first',
  emptyModelOutputHint: 'Model returned empty content: the endpoint answered without any model text. Check the Base URL and model.',
  outputTooLargeHint: (size) =>
    `The model's answer grew past ${size} (a few times the input's length, at most 1 MiB); the request was stopped.`,
  outputLabel: 'Optimized Prompt',
  triageSummaryPrefix: '✦ Cleaned intent: ',
  triageAmbiguityPrefix: 'Open ambiguity: ',
  fidelityMissingPrefix: 'Omitted hard token(s): ',
  fidelityAppendBtn: 'Append',
  copyBtn: 'Copy',
  copiedBtn: 'Copied',
  // `altKey`: the platform's name of the key (altKeyName).
  copyHoldAltTip: (altKey) => `Copy the result; hold ${altKey} while copying to keep the panel open`,
  copyFailedHint: 'Clipboard write failed — please select and copy manually',
  eventsRefusedHint:
    'This tab gets no updates from KivoTovli, so optimizing and other answers cannot arrive here. Close tabs of it you no longer use; this tab asks again by itself',
  keepingFailingHint: 'Your latest changes are not saved for the next start yet; trying again',
  keepingRefusedHint: 'Some of your changes could not be saved for the next start',
  keepingEndedHint:
    'KivoTovli was restarted or closed after this tab was opened, so the changes made in this tab since then were not kept.',
  keepingUnreachableHint:
    'KivoTovli does not answer this tab right now. The changes made in this tab since then wait here and are kept if it answers again; reloading or closing this tab drops them.',
  keepingSignInHint:
    'To go on, open the address KivoTovli printed when it started (or run kivo-tovli --headless --announce for a new one) and make those changes again there.',
  keepingWaitingSignInHint:
    'If it was closed or restarted, open the address KivoTovli printed when it started (or run kivo-tovli --headless --announce for a new one) and make those changes again there.',

  // Pet bubbles
  bubbleThinking: '✦ Optimizing prompt…',
  bubbleDone: '✦ Prompt ready!',
  bubbleCopiedPrompt: '✦ Copied to clipboard~',
  bubblePat: 'Hehe~ Click me anytime to optimize prompts ✦',
  bubblePokeCheek: 'Mmph~ Don’t poke my cheeks! ✦',
  bubbleTouchTail: 'Eep! Careful with my fluffy tail~ ✦',
  bubbleDizzy: 'Whoa… spinning cursor made me dizzy @_@',
  bubbleClipboardInspire: '✦ Saved to clipboard — click me to polish it~',
  bubbleEdgePeek: 'Ooh~ What’s hiding past the screen edge? ✦',
  bubbleMorning: 'Good morning~ Ready for a great day together! ✦',
  bubbleAfternoon: 'Afternoon tea break~ Sip something warm ☕',
  bubbleLateNight: 'Getting late~ Remember to rest your eyes 🌙',
  bubbleComboCheer: 'Yay~ Triple-pat combo! Starlight confetti burst ✦',
  bubbleSleepPopWake: 'Pop! My snooze bubble burst… rubbing my eyes awake ✦',

  // Workbench
  wbTitle: 'Kivo · Motion State Preview',
  wbRatePrefix: 'State: ',
  wbFlipSide: 'Flip Side',
  wbHitbox: 'Hitbox',
  wbCollapsedHint: 'Window hidden — click Kivo to open the Prompt Optimizer',

  // Motion labels
  motionLabels: {
    idle: 'Chin-Rest Watch',
    typing: 'Note Rhythm',
    peeking: 'Input Perch',
    dancing: 'Flow Dance',
    cooldown: 'Wink Cooldown',
    browsing: 'Double Chin-Cup',
    fidget: 'Ear Fidget',
    sleepy: 'Warm Mug Nap',
    pat: 'Head Pat',
    poke_cheek: 'Cheek Poke',
    tail_flick: 'Tail Hug',
    dizzy: 'Dizzy Swirl',
    lifted: 'Lifted Dangle',
    walking: 'Desktop Stroll',
    edge_peek: 'Edge Peek',
    inspire_nod: 'Eureka Nod',
    combo_cheer: 'Combo Star Cheer',
    wake_blink: 'Bubble-Pop Wake',
    thinking: 'Generating',
    magic_cast: 'Magic Cast',
    happy: 'Happy Done',
    wave_hello: 'Paw Wave',
    stretch_break: 'Desk Stretch',
    sip_cocoa: 'Cocoa Sip',
    groom_ear: 'Ear Grooming',
    waiting_perk: 'Waiting for You',
    console_concern: 'A Little Worried',
  },
};
