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
  document.body.classList.toggle('saving', !!saving);
}

/** @param {Progress} progress */
export function showProgress(progress) {
  const archiveBar = /** @type {HTMLProgressElement} */ ($('archive-bar'));
  const batchBar = /** @type {HTMLProgressElement} */ ($('batch-bar'));
  archiveBar.max = Math.max(1, progress.archivePlanned);
  archiveBar.value = progress.archiveDone;
  batchBar.max = Math.max(1, progress.batchTotal);
  batchBar.value = progress.batchDone;
  showActivity({ kind: 'saving', name: progress.name, done: progress.archiveDone, planned: progress.archivePlanned });
}

/** Empties both bars: before a save, after it, however it ended, and when archives open. */
export function resetBars() {
  for (const id of ['archive-bar', 'batch-bar']) {
    const bar = /** @type {HTMLProgressElement} */ ($(id));
    bar.max = 1;
    bar.value = 0;
  }
}
