// @ts-check
// What a screen reader is told without moving the focus: the entry that plays and whether it is
// paused, the damage found at an open, and a save's milestones (its start, each quarter, its end),
// in one polite live region. Single files of a save are never told.
import { $, state } from './state.js';

const region = $('announce');
let pending = 0;

/** Says `text` politely; the same words again are said again. @param {string} text */
export function announce(text) {
  region.textContent = '';
  cancelAnimationFrame(pending);
  // Emptied first and filled a frame later, so that the region changes even for the same words.
  pending = requestAnimationFrame(() => { region.textContent = text; });
}

/** The last quarter of the save told; -1 before a save. */
let quarter = -1;

/**
 * A save's progress: told at its start (`done` 0 of `total`), at each quarter it passes, and at its
 * end (`total` null), however it ended.
 * @param {number} done @param {number | null} total
 */
export function announceSave(done, total) {
  const { t } = state;
  if (total === null) {
    quarter = -1;
    announce(t.saveEnded);
    return;
  }
  if (quarter < 0) {
    quarter = 0;
    announce(t.saveStarted);
    return;
  }
  const now = total > 0 ? Math.floor((4 * done) / total) : 0;
  if (now > quarter && now < 4) {
    quarter = now;
    announce(t.saveAt(25 * now));
  }
}
