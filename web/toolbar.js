// @ts-check
// The toolbar's save buttons and Stop, enabled by what is open and whether a save runs, and the
// two bars below it that follow a save.
import { $, state } from './state.js';
import { showActivity } from './summary.js';

/** @import { Progress } from './protocol.js' */

/** @param {string} id */
const button = (id) => /** @type {HTMLButtonElement} */ ($(id));

export function updateButtons() {
  const { batch, saving, opening } = state;
  const open = batch.archives.length > 0;
  const selected = batch.archives.some((view) => view.selectedCount > 0);
  button('save-all').disabled = !!saving || opening || !open;
  button('save-selected').disabled = !!saving || opening || !selected;
  button('stop').disabled = !saving;
  // A list is exported of what is open, one at a time, between saves.
  for (const id of ['export-list', 'export-json']) button(id).disabled = !!saving || opening || !open || !!state.exporting;
  // A comparison is made of what is open, and marks the rows a save of new and changed files takes.
  button('compare').disabled = !!saving || opening || state.comparing || !open;
  if (state.comparing) { button('save-all').disabled = true; button('save-selected').disabled = true; }
  document.body.classList.toggle('saving', !!saving);
  // Before anything is open the toolbar offers only what can be done then: open.
  document.body.classList.toggle('nothing-open', !open && !batch.rejected.length && !batch.failed.length);
  // The filled button is the one thing to do now: open, then save, and while saving, stop.
  button('open-files').classList.toggle('primary', !open && !saving);
  button('save-all').classList.toggle('primary', open && !saving);
  button('stop').classList.toggle('primary', !!saving);
  // The bars and the activity line show only while there is something to follow.
  $('progress').hidden = !saving && !opening && !state.comparing;
  // Skipping what a save before wrote whole is a folder save's (a zip has nothing to leave), once there is something to save.
  $('skip-whole-label').hidden = !open || typeof window.showDirectoryPicker !== 'function';
}

/** When the save under way began, for the time it is reckoned to take yet; null for none. @type {number | null} */
let began = null;
/** The page's title without a save's percentage. */
const title = document.title;

/** @param {Progress} progress @param {boolean} [zip] a zip's, which ends with the download's last bytes */
export function showProgress(progress, zip = false) {
  const archiveBar = /** @type {HTMLProgressElement} */ ($('archive-bar'));
  const batchBar = /** @type {HTMLProgressElement} */ ($('batch-bar'));
  const now = performance.now();
  began ??= now;
  archiveBar.max = Math.max(1, progress.archivePlanned);
  archiveBar.value = progress.archiveDone;
  // A zip is whole only once the download has taken its last bytes: its last step is that, so
  // the bar and the title reach their end with the summary, not before.
  batchBar.max = Math.max(1, progress.batchTotal + (zip ? 1 : 0));
  batchBar.value = progress.batchDone;
  const share = progress.bytesTotal > 0 ? progress.bytesDone / progress.bytesTotal : progress.batchDone / Math.max(1, progress.batchTotal);
  const percent = Math.min(zip ? 99 : 100, Math.floor(share * 100));
  document.title = `${percent} % · ${title}`;
  // The time left as kva2wav reckons it: the time so far, at the rate so far, over the bytes left.
  const spent = (now - began) / 1000;
  const left = share > 0 && share < 1 && spent >= 1 ? (spent * (1 - share)) / share : null;
  showActivity({ kind: 'saving', name: progress.name, done: progress.archiveDone, planned: progress.archivePlanned,
    batchDone: progress.batchDone, batchTotal: progress.batchTotal, bytesDone: progress.bytesDone,
    bytesTotal: progress.bytesTotal, left, finishing: progress.finishing ?? false });
}

/** Empties both bars and the title's percentage: before a save, after it, however it ended, and when archives open. */
export function resetBars() {
  for (const id of ['archive-bar', 'batch-bar']) {
    const bar = /** @type {HTMLProgressElement} */ ($(id));
    bar.max = 1;
    bar.value = 0;
  }
  began = null;
  document.title = title;
}
