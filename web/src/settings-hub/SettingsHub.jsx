// The settings hub: a tab bar, the cards of the chosen tab in a scrolling column, the footer.
import './settings.css';
import { SETTINGS_TABS } from './useSettingsHub.js';

const TAB_LABELS = {
  all: 'settingsTabAll',
  sound: 'settingsTabSound',
  model: 'settingsTabModel',
  pet: 'settingsTabPet',
  system: 'settingsTabSystem',
};

// Every card belongs to one tab; "all" shows them all in this order.
export const CARD_ORDER = Object.freeze([
  ['sound', 'sound'],
  ['model', 'model'],
  ['pet', 'pet'],
  ['magic', 'system'],
  ['system', 'system'],
]);

export function cardsForTab(tab) {
  return CARD_ORDER.filter(([, cardTab]) => tab === 'all' || tab === cardTab).map(([card]) => card);
}

/** `cards`: the card elements by name (sound, model, pet, magic, system). */
export function SettingsHub({ texts, tab, onTab, banner, cards, footer }) {
  return (
    <div className="kivo-settings-hub" data-testid="settings-hub">
      <nav className="kivo-settings-nav" aria-label={texts.settingsHubTitle}>
        {SETTINGS_TABS.map((id) => (
          <button
            key={id}
            type="button"
            className={`kivo-settings-nav-pill${tab === id ? ' is-active' : ''}`}
            aria-pressed={tab === id}
            data-testid={`settings-tab-${id}`}
            onClick={() => onTab(id)}
          >
            {texts[TAB_LABELS[id]]}
          </button>
        ))}
      </nav>
      <div className="kivo-settings-scroll">
        {banner}
        {cardsForTab(tab).map((name) => cards[name] && <div key={name} className="kivo-settings-card-slot">{cards[name]}</div>)}
      </div>
      {footer}
    </div>
  );
}

export function SettingsCard({ title, testId, children, extra }) {
  return (
    <section className="kivo-settings-card" data-testid={testId}>
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title">{title}</span>
        {extra}
      </header>
      {children}
    </section>
  );
}
