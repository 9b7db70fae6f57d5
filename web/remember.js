// @ts-check
// What the page remembers from one visit to the next, in this browser only: the language, the
// play-through switch, the player's volume and the "even out loudness" and "play on select"
// switches. A browser that keeps nothing (storage refused, a private window's quota) leaves the
// page as it starts.

const KEY = 'miruwav.settings';

/** @typedef {{lang?: 'en' | 'ja', playThrough?: boolean, volume?: number, evenLoudness?: boolean, playOnSelect?: boolean}} Settings */

/** @returns {Settings} */
export function remembered() {
  try {
    const value = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    if (!value || typeof value !== 'object') return {};
    /** @type {Settings} */
    const settings = {};
    if (value.lang === 'en' || value.lang === 'ja') settings.lang = value.lang;
    if (typeof value.playThrough === 'boolean') settings.playThrough = value.playThrough;
    if (typeof value.volume === 'number' && value.volume >= 0 && value.volume <= 1) settings.volume = value.volume;
    if (typeof value.evenLoudness === 'boolean') settings.evenLoudness = value.evenLoudness;
    if (typeof value.playOnSelect === 'boolean') settings.playOnSelect = value.playOnSelect;
    return settings;
  } catch {
    return {};
  }
}

/** Keeps `change` over what is remembered. @param {Settings} change */
export function remember(change) {
  try {
    localStorage.setItem(KEY, JSON.stringify({ ...remembered(), ...change }));
  } catch {
    // Storage refused: the page still works, and forgets.
  }
}
