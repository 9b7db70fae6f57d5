// @ts-check
// One section a archive: its heading, its damage or rejection line, the select-all box and its
// table (grid.js), with the filter and the selection of its rows.
import { Grid } from './grid.js';
import { play } from './player.js';
import { $, state } from './state.js';
import { updateButtons } from './save.js';

const KINDS = /** @type {const} */ (['sound', 'other', 'short', 'unreadable', 'damaged']);
const archivesBox = $('archives');
const filter = /** @type {HTMLInputElement} */ ($('filter'));

let sectionCount = 0;

/** @param {File} file @param {import('./protocol.js').Opened} opened */
export function addArchive(file, { info, columns, names }) {
  const id = `archive-${++sectionCount}`;
  const section = document.createElement('section');
  section.className = 'archive';
  section.setAttribute('aria-labelledby', `${id}-name`);
  const heading = document.createElement('h2');
  heading.id = `${id}-name`;
  heading.textContent = info.archive;
  section.append(heading);
  /** @type {any} */
  const view = { id: info.id, info, file, section };
  if (!info.handle) {
    view.rejectedLine = paragraph('rejected');
    section.append(view.rejectedLine);
    state.batch.rejected.push(view);
    archivesBox.append(section);
    wordArchive(view);
    return;
  }
  if (info.damaged > 0) {
    view.damageLine = paragraph('damage');
    section.append(view.damageLine);
  }
  Object.assign(view, {
    columns,
    names: columns.index.length ? names.split('\n') : [],
    lower: null,
    selected: new Uint8Array(columns.index.length),
    selectedCount: 0,
    order: null,
  });
  const tools = document.createElement('div');
  tools.className = 'archive-tools';
  const label = document.createElement('label');
  view.selectShown = document.createElement('input');
  view.selectShown.type = 'checkbox';
  view.selectShownText = document.createElement('span');
  label.append(view.selectShown, view.selectShownText);
  view.count = document.createElement('span');
  view.count.className = 'count';
  tools.append(label, view.count);
  section.append(tools);
  view.selectShown.addEventListener('change', () => selectShown(view, view.selectShown.checked));

  view.grid = new Grid(sourceOf(view), info.archive, state.t.columns);
  view.grid.texts = state.t;
  section.append(view.grid.box);
  state.batch.archives.push(view);
  archivesBox.append(section);
  filterView(view, filter.value);
  wordArchive(view);
}

/** @param {string} className */
function paragraph(className) {
  const p = document.createElement('p');
  p.className = className;
  return p;
}

/** Words one section in the page's language. @param {any} view */
export function wordArchive(view) {
  const { info } = view;
  const { t } = state;
  if (view.rejectedLine) { view.rejectedLine.textContent = t.rejected(info); return; }
  if (view.damageLine) view.damageLine.textContent = t.damage(info);
  view.selectShownText.textContent = t.selectShown;
  view.count.textContent = t.shown(view.order.length, view.names.length);
  view.grid.texts = t;
  view.grid.setColumns(t.columns);
  view.grid.reset(true);
}

// printf's "%.3f": the nearest of the three-decimal numbers, a tie going to the even one.
/** @param {number} value */
function threeDecimals(value) {
  const fixed = value.toFixed(3);
  const exact = value.toFixed(20);
  const dot = exact.indexOf('.');
  if (!/^50*$/.test(exact.slice(dot + 4))) return fixed;
  const down = exact.slice(0, dot + 4);
  const last = Number(down[down.length - 1]);
  return last % 2 === 0 ? down : fixed;
}

/** @param {any} view @param {number} row */
function noteOf(view, row) {
  const { t } = state;
  const kind = KINDS[view.columns.kind[row]];
  const flags = view.columns.flags[row];
  if (kind === 'sound') return !(flags & 1) ? t.notes.noFile : view.written && !view.written[row] ? t.notes.replaced : '';
  return t.notes[kind];
}

/** @param {number} value */
const plain = (value) => (Number.isNaN(value) ? '' : String(value));

/** The rows of a view, in the order shown, as the grid asks for them. @param {any} view */
function sourceOf(view) {
  const { columns } = view;
  /** @param {number} pos */
  const rowOf = (pos) => view.order[pos];
  return {
    count: () => view.order.length,
    /** @param {number} pos */
    cells(pos) {
      const row = rowOf(pos);
      const duration = columns.duration[row];
      return [
        String(columns.index[row]),
        view.names[row],
        state.t.kinds[KINDS[columns.kind[row]]],
        plain(columns.channels[row]),
        plain(columns.rate[row]),
        plain(columns.bits[row]),
        Number.isNaN(duration) ? '' : threeDecimals(duration),
        String(columns.size[row]),
        noteOf(view, row),
      ];
    },
    /** @param {number} pos */
    name: (pos) => view.names[rowOf(pos)],
    /** @param {number} pos */
    kindClass: (pos) => `kind-${KINDS[columns.kind[rowOf(pos)]]}`,
    /** @param {number} pos */
    playable: (pos) => columns.kind[rowOf(pos)] === 0 && (columns.flags[rowOf(pos)] & 1) === 1,
    /** @param {number} pos */
    selected: (pos) => view.selected[rowOf(pos)] === 1,
    /** @param {number} pos @param {boolean} on */
    select(pos, on) {
      const row = rowOf(pos);
      if (view.selected[row] === (on ? 1 : 0)) return;
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
      updateSelectShown(view);
      updateButtons();
    },
    /** @param {number} pos */
    play: (pos) => play(view, rowOf(pos)),
  };
}

/** @param {any} view @param {boolean} on */
function selectShown(view, on) {
  for (const row of view.order) {
    if (view.selected[row] !== (on ? 1 : 0)) {
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
    }
  }
  view.grid.redrawSelection();
  updateSelectShown(view);
  updateButtons();
}

/** @param {any} view */
function updateSelectShown(view) {
  let shownSelected = 0;
  for (const row of view.order) shownSelected += view.selected[row];
  view.selectShown.checked = view.order.length > 0 && shownSelected === view.order.length;
  view.selectShown.indeterminate = shownSelected > 0 && shownSelected < view.order.length;
}

// The filter: a case-insensitive part of the name cell.
/** @param {any} view @param {string} query */
function filterView(view, query) {
  const wanted = query.toLowerCase();
  const count = view.names.length;
  if (!wanted) {
    view.order = new Uint32Array(count);
    for (let row = 0; row < count; ++row) view.order[row] = row;
  } else {
    if (!view.lower) view.lower = view.names.map((/** @type {string} */ name) => name.toLowerCase());
    const order = new Uint32Array(count);
    let shown = 0;
    for (let row = 0; row < count; ++row) if (view.lower[row].includes(wanted)) order[shown++] = row;
    view.order = order.subarray(0, shown);
  }
  view.count.textContent = state.t.shown(view.order.length, count);
  updateSelectShown(view);
  view.grid.reset(false);
}

filter.addEventListener('input', () => {
  for (const view of state.batch.archives) filterView(view, filter.value);
});
