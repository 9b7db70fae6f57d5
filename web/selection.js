// @ts-check
// The toolbar's line of what is selected, over every archive open: how many rows, their total
// duration and size ("5 selected · 0:12.3 · 1.1 MB"), and the button that clears the selection.
import { $, state } from './state.js';
import { clock, size } from './units.js';

/** @typedef {{clear: () => void}} SelectionTables what the line asks of the tables (views.js, as page.js connects them) */

/** @type {SelectionTables} */
let tables;
/** @param {SelectionTables} to */
export function connectSelection(to) { tables = to; }

const line = $('selection');
const clear = /** @type {HTMLButtonElement} */ ($('clear-selection'));
clear.addEventListener('click', () => tables.clear());

/** Says what is selected now: after every change of a selection, an open and a language switch. */
export function renderSelection() {
  let count = 0;
  let duration = 0;
  let bytes = 0;
  for (const view of state.batch.archives) {
    if (!view.selectedCount) continue;
    count += view.selectedCount;
    const { selected, durations, columns } = view;
    for (let row = 0; row < selected.length; ++row) {
      if (!selected[row]) continue;
      if (durations[row]) duration += Number(durations[row]);
      bytes += columns.size[row];
    }
  }
  line.textContent = count ? state.t.selection(count, clock(duration), size(bytes)) : '';
  clear.disabled = count === 0;
}
