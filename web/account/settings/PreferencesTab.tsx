// The Preferences tab: the colour theme (this device only), the language and
// units (fixed), and the usage-analytics switch.

import { useState } from "react";
import { readKey, storageKeys, writeKey } from "../../kit/platform/storage";
import { type ThemePreference, useTheme } from "../../kit/ui/theme";

const THEMES: ReadonlyArray<{ id: ThemePreference; label: string }> = [
  { id: "system", label: "System" },
  { id: "light", label: "Light" },
  { id: "dark", label: "Dark" },
];

export const UNITS_TEXT = "Metric: metres, bar, litres, °C";

export function PreferencesTab() {
  const preference = useTheme((s) => s.preference);
  const setPreference = useTheme((s) => s.setPreference);
  const [sharing, setSharing] = useState(() => readKey(storageKeys.analyticsOptOut) !== "true");
  const toggleSharing = () => {
    const next = !sharing;
    writeKey(storageKeys.analyticsOptOut, next ? "false" : "true");
    setSharing(next);
  };
  return (
    <div className="settings-tab">
      <section className="settings-section" aria-labelledby="settings-appearance">
        <h2 id="settings-appearance">Appearance</h2>
        <div className="segmented" role="radiogroup" aria-label="Theme">
          {THEMES.map((t) => (
            <button key={t.id} type="button" role="radio" aria-checked={preference === t.id} aria-pressed={preference === t.id} onClick={() => setPreference(t.id)}>
              {t.label}
            </button>
          ))}
        </div>
      </section>
      <section className="settings-section" aria-labelledby="settings-language">
        <h2 id="settings-language">Language</h2>
        <p className="settings-value">English</p>
        <p className="settings-hint">More languages are not available yet.</p>
      </section>
      <section className="settings-section" aria-labelledby="settings-units">
        <h2 id="settings-units">Units</h2>
        <p className="settings-value">{UNITS_TEXT}</p>
        <p className="settings-hint">Quorvane plans and logs in metric units only. Imperial units are not supported.</p>
      </section>
      <section className="settings-section" aria-labelledby="settings-analytics">
        <h2 id="settings-analytics">Privacy</h2>
        <label className="settings-switch">
          <input type="checkbox" role="switch" checked={sharing} onChange={toggleSharing} />
          <span>Share usage analytics</span>
        </label>
      </section>
    </div>
  );
}
