// @ts-check
// One section an archive: its heading, its damage or rejection line, the select-all box, the
// button that hides its table, and its table (grid.js), with the filter, the sort and the
// selection of its rows. While a filter is on, an archive with no row that matches folds to one
// line.
import { COLUMNS } from './columns.js';
import { call, failureOf } from './worker_client.js';
import { Grid } from './grid.js';
import { ToWorker } from './protocol.js';
import { $, state } from './state.js';
import { showFailures } from './summary.js';
import { updateButtons } from './toolbar.js';
import * as units from './units.js';

/**
 * @import { ColumnKey } from './columns.js'
 * @import { ArchiveInfo, Columns, Compared, Opened } from './protocol.js'
 *
 * @typedef {object} RejectedView A file the module did not open: not an archive, or past the limits.
 * @property {number} id the Worker's id of the archive
 * @property {ArchiveInfo} info
 * @property {File} file
 * @property {HTMLElement} section
 * @property {HTMLParagraphElement} rejectedLine
 *
 * @typedef {object} ArchiveView An open archive: its rows, the order, filter, selection and sort they are
 *   shown in, what was learnt of them after the open, and its section of the page.
 * @property {number} id the Worker's id of the archive
 * @property {ArchiveInfo} info
 * @property {File} file
 * @property {HTMLElement} section
 * @property {HTMLParagraphElement | null} damageLine
 * @property {Columns} columns
 * @property {string[]} names
 * @property {string[]} durations
 * @property {string[]} own each entry's own name where the row shows its file's, "" where the row shows its own
 * @property {string[]} lower the names shown and the entries' own names, as the filter
 *   compares them (folded): row n's at 2n and 2n + 1, made after the open a slice at a time (foldLater)
 *   and at the first filter, whichever comes first
 * @property {number} loweredRows how many rows' names `lower` holds so far
 * @property {boolean} collapsed its table hidden by the user
 * @property {HTMLButtonElement} toggle the button that hides and shows the table
 * @property {Uint8Array} selected 1 a selected row
 * @property {number} selectedCount
 * @property {Uint32Array} order the rows shown, in the order shown
 * @property {{column: ColumnKey | null, descending: boolean, asked: number}} sort the column sorted
 *   by (null for none), and the count of sorts asked for, so that a later click overtakes an earlier one
 * @property {Map<ColumnKey, Promise<RowRanks>>} ranks each column's ranks, asked for at its first sort
 * @property {Uint32Array | null} sorted every row in the order of the sort; null for entry order
 * @property {Uint8Array | null} writtenRows 1 a row a save of every entry writes; null until known
 * @property {Uint8Array | null} undecodable 1 a row the browser could not play; null until one fails
 * @property {HTMLInputElement} selectShown
 * @property {HTMLSpanElement} selectShownText
 * @property {HTMLSpanElement} count
 * @property {Grid} grid
 * @property {ViewComparison | null} comparison what it is against its earlier version, once compared
 * @property {HTMLElement | null} comparisonBox the section's lines of the comparison (compare.js words them)
 *
 * @typedef {Compared & {earlier: string | null, earlierFile: File | null}} ViewComparison earlier: the name
 *   of the earlier version's file (earlierFile: the file), null when the archive has none
 *
 * @typedef {{ranks: Uint32Array | Uint8Array, distinct: number}} RowRanks
 *
 * @typedef {object} RowActions what a row's buttons and keys do: play (player.js) and save
 *   (save.js), as page.js connects them
 * @property {(view: ArchiveView, row: number) => void} play
 * @property {(view: ArchiveView, row: number) => boolean} isPlaying
 * @property {() => void} togglePause pauses the player, or plays on
 * @property {(view: ArchiveView, row: number) => void} save downloads the row's one file
 * @property {() => void} shownChanged the rows shown or the tables hidden changed (the overview)
 * @property {() => void} selectionChanged (the toolbar's line of what is selected)
 */

/** @type {RowActions} */
let actions;
/** @param {RowActions} to */
export function connectViews(to) { actions = to; }

const archivesBox = $('archives');
const filter = /** @type {HTMLInputElement} */ ($('filter'));

let sectionCount = 0;

/**
 * The section of one opened file, added to the page's; the caller keeps it among the archives
 * open, or the files refused.
 * @param {File} file @param {Opened} opened @returns {ArchiveView | RejectedView}
 */
export function addArchive(file, { info, columns, names, ownNames, durations }) {
  const id = `archive-${++sectionCount}`;
  const section = document.createElement('section');
  section.className = 'archive';
  section.id = id;
  section.setAttribute('aria-labelledby', `${id}-name`);
  const heading = document.createElement('h2');
  heading.id = `${id}-name`;
  // The overview's link moves the focus here.
  heading.tabIndex = -1;
  heading.textContent = info.archive;
  section.append(heading);
  if (info.rejection) {
    /** @type {RejectedView} */
    const rejected = { id: info.id, info, file, section, rejectedLine: paragraph('rejected') };
    section.append(rejected.rejectedLine);
    section.classList.toggle('folded', filtering());
    archivesBox.append(section);
    wordArchive(rejected);
    return rejected;
  }
  const damageLine = info.damaged > 0 ? paragraph('damage') : null;
  if (damageLine) section.append(damageLine);
  const rows = columns.kind.length;
  const tools = document.createElement('div');
  tools.className = 'archive-tools';
  const label = document.createElement('label');
  const box = document.createElement('input');
  box.type = 'checkbox';
  const selectShownText = document.createElement('span');
  label.append(box, selectShownText);
  const count = document.createElement('span');
  count.className = 'count';
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'toggle-table';
  toggle.setAttribute('aria-describedby', heading.id);
  toggle.setAttribute('aria-expanded', 'true');
  tools.append(label, count, toggle);
  section.append(tools);
  // The table reads the view, so it is made once the view is: right below.
  const view = /** @type {ArchiveView} */ ({
    id: info.id,
    info,
    file,
    section,
    damageLine,
    columns,
    names: rows ? names.split('\n') : [],
    durations: rows ? durations.split('\n') : [],
    own: rows ? ownNames.split('\n') : [],
    lower: /** @type {string[]} */ ([]),
    loweredRows: 0,
    collapsed: false,
    toggle,
    selected: new Uint8Array(rows),
    selectedCount: 0,
    order: new Uint32Array(0),
    sort: { column: null, descending: false, asked: 0 },
    ranks: new Map(),
    sorted: null,
    writtenRows: null,
    undecodable: null,
    selectShown: box,
    selectShownText,
    count,
    comparison: null,
    comparisonBox: null,
  });
  box.addEventListener('change', () => selectShown(view, box.checked));
  toggle.addEventListener('click', () => setCollapsed(view, !view.collapsed));

  view.grid = new Grid(sourceOf(view), info.archive, state.t);
  view.grid.box.id = `${id}-table`;
  toggle.setAttribute('aria-controls', view.grid.box.id);
  section.append(view.grid.box, view.grid.detail);
  archivesBox.append(section);
  filterView(view, filter.value);
  wordArchive(view);
  foldLater(view);
  return view;
}

/** Takes an archive's section off the page, when another open replaces it. @param {ArchiveView | RejectedView} view */
export function removeArchive(view) {
  view.section.remove();
}

/** @param {string} className */
function paragraph(className) {
  const p = document.createElement('p');
  p.className = className;
  return p;
}

/** Words one section in the page's language. @param {ArchiveView | RejectedView} view */
export function wordArchive(view) {
  const { info } = view;
  const { t } = state;
  if ('rejectedLine' in view) { view.rejectedLine.textContent = t.rejected(info, state.constants.limits, view.file.size === 0); return; }
  if (view.damageLine) view.damageLine.textContent = t.damage(info);
  view.selectShownText.textContent = t.selectShown;
  // Named with its archive, since every section has one.
  view.selectShown.setAttribute('aria-label', t.selectShownIn(info.archive));
  view.toggle.textContent = view.collapsed ? t.showTable : t.hideTable;
  view.count.textContent = t.shown(view.order.length, view.names.length);
  view.grid.setTexts(t);
  // Notes sort by their words, which are the language's.
  if (view.sort.column === 'note') sortAgain(view);
  else view.grid.reset(true);
}

/** The kind of a row, by the module's name for it. @param {ArchiveView} view @param {number} row @returns {string} */
const kindOf = (view, row) => state.constants.kinds[view.columns.kind[row]];

/** Why a row gives no file, or that a later entry takes its file; nothing for a row that gives one. @param {ArchiveView} view @param {number} row */
function noteOf(view, row) {
  const { t } = state;
  if (view.columns.playable[row]) {
    if (view.undecodable?.[row]) return t.notes.undecodable;
    return view.writtenRows && !view.writtenRows[row] ? t.notes.replaced : '';
  }
  return t.notes[/** @type {keyof typeof t.notes} */ (kindOf(view, row))];
}

/** @param {number} value */
const plain = (value) => (Number.isNaN(value) ? '' : String(value));

/** The rows of a view, in the order shown, as the grid asks for them. @param {ArchiveView} view */
function sourceOf(view) {
  const { columns } = view;
  /** @param {number} pos */
  const rowOf = (pos) => view.order[pos];
  /** Each column's text of a row. @type {Record<ColumnKey, (row: number) => string>} */
  const cell = {
    index: (row) => String(row),
    name: (row) => view.names[row],
    kind: (row) => state.t.kinds[/** @type {keyof typeof state.t.kinds} */ (kindOf(view, row))],
    channels: (row) => plain(columns.channels[row]),
    rate: (row) => plain(columns.rate[row]),
    bits: (row) => plain(columns.bits[row]),
    duration: (row) => view.durations[row],
    size: (row) => String(columns.size[row]),
    note: (row) => noteOf(view, row),
    change: (row) => { const change = changeOf(view, row); return change ? state.t.changes[change] : ''; },
  };
  // The table reads a duration, a rate and a size in a person's units; its details and the
  // cells' data-exact keep kva2wav's figures, and the sort goes by those.
  /** @type {Partial<Record<ColumnKey, (exact: string) => string>>} */
  const human = {
    rate: (text) => (text ? units.rate(Number(text)) : ''),
    duration: (text) => (text ? units.clock(Number(text)) : ''),
    size: (text) => (text ? units.size(Number(text)) : ''),
  };
  /** @param {number} row */
  const exact = (row) => COLUMNS.map((column) => cell[column.key](row));
  return {
    count: () => view.order.length,
    /** @param {number} pos */
    cells(pos) {
      return exact(rowOf(pos)).map((text, n) => human[COLUMNS[n].key]?.(text) ?? text);
    },
    /** @param {number} pos */
    exact: (pos) => exact(rowOf(pos)),
    /** @param {number} pos */
    name: (pos) => view.names[rowOf(pos)],
    /** @param {number} pos */
    kindClass: (pos) => `kind-${kindOf(view, rowOf(pos))}`,
    /** @param {number} pos */
    playable: (pos) => columns.playable[rowOf(pos)] === 1,
    /** @param {number} pos */
    selected: (pos) => view.selected[rowOf(pos)] === 1,
    /** @param {number} pos @param {boolean} on */
    select(pos, on) {
      const row = rowOf(pos);
      if (view.selected[row] === (on ? 1 : 0)) return;
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
      selectionChanged(view);
    },
    /** @param {number} from @param {number} to */
    selectRange(from, to) {
      const last = Math.min(Math.max(from, to), view.order.length - 1);
      for (let pos = Math.max(0, Math.min(from, to)); pos <= last; ++pos) {
        const row = rowOf(pos);
        if (!view.selected[row]) { view.selected[row] = 1; ++view.selectedCount; }
      }
      selectionChanged(view);
    },
    selectAllShown: () => selectShown(view, true),
    /** @param {number} pos */
    play: (pos) => actions.play(view, rowOf(pos)),
    /** @param {number} pos */
    pause: (pos) => (actions.isPlaying(view, rowOf(pos)) ? actions.togglePause() : actions.play(view, rowOf(pos))),
    /** @param {number} pos */
    playing: (pos) => actions.isPlaying(view, rowOf(pos)),
    /** @param {number} pos */
    save: (pos) => actions.save(view, rowOf(pos)),
    /** @param {ColumnKey} column */
    sort: (column) => sortView(view, column),
  };
}

/** @param {ArchiveView} view @param {boolean} on */
function selectShown(view, on) {
  for (const row of view.order) {
    if (view.selected[row] !== (on ? 1 : 0)) {
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
    }
  }
  view.grid.redrawSelection();
  selectionChanged(view);
}

/** @param {ArchiveView} view */
function selectionChanged(view) {
  updateSelectShown(view);
  updateButtons();
  actions.selectionChanged();
}

/** Clears the selection of every archive open ("Clear selection"). */
export function clearSelections() {
  for (const view of state.batch.archives) {
    if (!view.selectedCount) continue;
    view.selected.fill(0);
    view.selectedCount = 0;
    view.grid.redrawSelection();
    updateSelectShown(view);
  }
  updateButtons();
  actions.selectionChanged();
}

/** @param {ArchiveView} view */
function updateSelectShown(view) {
  let shownSelected = 0;
  for (const row of view.order) shownSelected += view.selected[row];
  view.selectShown.checked = view.order.length > 0 && shownSelected === view.order.length;
  view.selectShown.indeterminate = shownSelected > 0 && shownSelected < view.order.length;
}

/**
 * Hides or shows an archive's table (its heading, damage line and tools stay); `quiet` leaves
 * telling the overview to the caller, which hides or shows many at once.
 * @param {ArchiveView} view @param {boolean} collapsed @param {boolean} [quiet]
 */
export function setCollapsed(view, collapsed, quiet = false) {
  if (view.collapsed === collapsed) return;
  view.collapsed = collapsed;
  view.section.classList.toggle('collapsed', collapsed);
  view.toggle.textContent = collapsed ? state.t.showTable : state.t.hideTable;
  view.toggle.setAttribute('aria-expanded', String(!collapsed));
  // A table shown again is drawn by the grid once its box has a size again (its ResizeObserver),
  // after the layout: showing every table costs one layout, not one each.
  if (!quiet) actions.shownChanged();
}

// What the filter compares: case and width folded (NFKC, then lower case), so that full-width
// input from an input method finds half-width names and the other way round.
/** @param {string} text */
export const folded = (text) => text.normalize('NFKC').toLowerCase();

// The filter: a part of the name shown or of the entry's own name, case and width folded, taken
// over the rows in the sort's order. A sort shows the same rows, so the select-all box stays as it
// is (`sorting`).
/** @param {ArchiveView} view @param {string} query @param {boolean} [sorting] */
function filterView(view, query, sorting = false) {
  const wanted = folded(query);
  const count = view.names.length;
  const { sorted } = view;
  if (!wanted) {
    if (sorted) view.order = sorted;
    else {
      view.order = new Uint32Array(count);
      for (let row = 0; row < count; ++row) view.order[row] = row;
    }
  } else {
    foldNames(view, count);
    const { lower } = view;
    const order = new Uint32Array(count);
    let shown = 0;
    for (let pos = 0; pos < count; ++pos) {
      const row = sorted ? sorted[pos] : pos;
      if (lower[2 * row].includes(wanted) || lower[2 * row + 1].includes(wanted)) order[shown++] = row;
    }
    view.order = order.subarray(0, shown);
  }
  if (onlyChanged) view.order = newOrChanged(view, view.order);
  // With no row that matches, the archive folds to one line: its heading and count.
  view.section.classList.toggle('folded', (wanted !== '' || onlyChanged) && view.order.length === 0);
  if (!sorting) {
    view.count.textContent = state.t.shown(view.order.length, count);
    updateSelectShown(view);
  }
  view.grid.reset(false);
}

/** Folds the names of a view's rows up to `until`, from where it got to. @param {ArchiveView} view @param {number} until */
function foldNames(view, until) {
  const { lower, names, own } = view;
  for (let row = view.loweredRows; row < until; ++row) {
    lower[2 * row] = folded(names[row]);
    lower[2 * row + 1] = own[row] ? folded(own[row]) : '';
  }
  view.loweredRows = Math.max(view.loweredRows, until);
}

// The names are folded after the open, a slice of time at a time, so that the first filter has
// only to compare: folding 20,000 names takes the page's thread a dozen milliseconds or more.
/** @param {ArchiveView} view */
function foldLater(view) {
  setTimeout(() => {
    const until = performance.now() + 8;
    while (view.loweredRows < view.names.length && performance.now() < until) foldNames(view, Math.min(view.names.length, view.loweredRows + 2000));
    if (view.loweredRows < view.names.length) foldLater(view);
  }, 0);
}

filter.addEventListener('input', () => {
  for (const view of state.batch.archives) filterView(view, filter.value);
  // A file that is no archive has no row to match.
  for (const view of state.batch.rejected) view.section.classList.toggle('folded', filtering());
  actions.shownChanged();
});

/** Whether the filter is on: the overview then says where the matches are. */
export const filtering = () => folded(filter.value) !== '';

// Sorting. Each column's values are ranked once, at its first sort (by the Worker, off the page's
// thread), and a sort then places the rows by rank in one counting pass: 300,000 rows sort in a
// few milliseconds, in either direction, with ties in entry order. Rows without a value (no
// duration, no note) go last either way.
/** The columns whose first sort puts the largest first. @type {Set<ColumnKey>} */
const LARGEST_FIRST = new Set(COLUMNS.filter((column) => column.firstSort === 'descending').map((column) => column.key));

/** A click on a column's header: sorts by it, or the other way round if it is the column sorted by. @param {ArchiveView} view @param {ColumnKey} column */
function sortView(view, column) {
  const { sort } = view;
  sort.descending = sort.column === column ? !sort.descending : LARGEST_FIRST.has(column);
  sort.column = column;
  sortAgain(view);
}

/** Puts the rows in the order of `view.sort`, once their ranks are there. @param {ArchiveView} view */
async function sortAgain(view) {
  const { sort } = view;
  const asked = ++sort.asked;
  const { column, descending } = sort;
  if (column === null) return;
  const count = view.names.length;
  if (count === 0) { view.grid.setSorted(column, descending); return; }
  /** @type {Uint32Array} */
  let sorted;
  if (column === 'index') {
    sorted = new Uint32Array(count);
    for (let pos = 0; pos < count; ++pos) sorted[pos] = descending ? count - 1 - pos : pos;
  } else {
    let ranked;
    try {
      ranked = await ranksOf(view, column);
    } catch (error) {
      view.ranks.delete(column);
      showFailures([failureOf(view.info.archive, error)]);
      return;
    }
    // A later click overtook this one.
    if (asked !== sort.asked) return;
    sorted = placeByRank(ranked.ranks, ranked.distinct, descending);
  }
  view.sorted = sorted;
  view.grid.setSorted(column, descending);
  filterView(view, filter.value, true);
}

/** @param {ArchiveView} view @param {Exclude<ColumnKey, 'index'>} column @returns {Promise<RowRanks>} */
function ranksOf(view, column) {
  if (column === 'kind') return Promise.resolve({ ranks: view.columns.kind, distinct: state.constants.kinds.length });
  if (column === 'note') return Promise.resolve(noteRanks(view));
  if (column === 'change') return Promise.resolve(changeRanks(view));
  /** @type {Promise<RowRanks> | undefined} */
  let ranked = view.ranks.get(column);
  if (!ranked) {
    // The Worker ranks the rows it holds of the archive.
    ranked = call(ToWorker.rank, { archive: view.id, column });
    view.ranks.set(column, ranked);
  }
  return ranked;
}

/**
 * The notes' ranks, by the words shown (a blank note last). A note follows from the row's kind,
 * whether it gives a file, whether a later entry takes that file and whether the browser could
 * play it, so only those few notes are worded and sorted; they change with the language, once the
 * written rows are known and once a row fails to play, so they are ranked again at every sort.
 * @param {ArchiveView} view @returns {RowRanks}
 */
function noteRanks(view) {
  const { t } = state;
  const { kind, playable } = view.columns;
  const { writtenRows, undecodable } = view;
  const kinds = state.constants.kinds;
  // Note 0: a file; 1: a file a later entry takes; 2: a file the browser cannot play; 3 + k: no
  // file, of kind k.
  const words = [ '', t.notes.replaced, t.notes.undecodable, ...kinds.map((name) => t.notes[/** @type {keyof typeof t.notes} */ (name)] ?? '')];
  const shown = [...new Set(words)].filter((word) => word !== '').sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const rankOfNote = Uint32Array.from(words, (word) => (word === '' ? shown.length : shown.indexOf(word)));
  const count = kind.length;
  const ranks = new Uint32Array(count);
  for (let row = 0; row < count; ++row) {
    ranks[row] = rankOfNote[playable[row] ? (undecodable?.[row] ? 2 : writtenRows && !writtenRows[row] ? 1 : 0) : 3 + kind[row]];
  }
  return { ranks, distinct: shown.length };
}

/**
 * Every row in the order of its rank, ties in entry order: a counting sort. A rank of `distinct`
 * (no value) goes last in either direction.
 * @param {Uint32Array | Uint8Array} ranks @param {number} distinct @param {boolean} descending
 */
function placeByRank(ranks, distinct, descending) {
  const count = ranks.length;
  const starts = new Uint32Array(distinct + 2);
  const last = distinct - 1;
  for (let row = 0; row < count; ++row) {
    const rank = ranks[row];
    ++starts[(descending && rank < distinct ? last - rank : rank) + 1];
  }
  for (let place = 1; place < starts.length; ++place) starts[place] += starts[place - 1];
  const sorted = new Uint32Array(count);
  for (let row = 0; row < count; ++row) {
    const rank = ranks[row];
    sorted[starts[descending && rank < distinct ? last - rank : rank]++] = row;
  }
  return sorted;
}

/**
 * Which rows a save of every entry writes, known once every table is shown: a sort by notes takes
 * them in. @param {ArchiveView} view @param {Uint8Array} writtenRows
 */
export function markWritten(view, writtenRows) {
  view.writtenRows = writtenRows;
  if (view.sort.column === 'note') sortAgain(view);
  else view.grid.redrawTexts();
}

/** The browser could not decode a row: its note says so, and play through passes it over. @param {ArchiveView} view @param {number} row */
export function markUndecodable(view, row) {
  view.undecodable ??= new Uint8Array(view.names.length);
  view.undecodable[row] = 1;
  view.grid.redrawTexts();
}

// Against an earlier version (compare.js): each row's change, the Change column, its sort, and
// "Only new and changed", which narrows every table with the filter.

/** Whether only the rows of new and changed files are shown. */
let onlyChanged = false;

/**
 * The change of the file a row writes, against the earlier version: null before a comparison and
 * for a row that writes no file. The rows carry it for whatever lists them (the export too).
 * @param {ArchiveView} view @param {number} row @returns {import('./protocol.js').Change | null}
 */
export function changeOf(view, row) {
  const { comparison } = view;
  if (!comparison) return null;
  const name = comparison.changeNames[comparison.changes[row]];
  return name === 'new' || name === 'changed' || name === 'same' ? name : null;
}

/** The rows of `order` whose files are new or changed. @param {ArchiveView} view @param {Uint32Array} order */
function newOrChanged(view, order) {
  const kept = new Uint32Array(order.length);
  let shown = 0;
  for (const row of order) {
    const change = changeOf(view, row);
    if (change === 'new' || change === 'changed') kept[shown++] = row;
  }
  return kept.subarray(0, shown);
}

/** The changes' ranks: new, changed, same, then the rows that write no file. @param {ArchiveView} view @returns {RowRanks} */
function changeRanks(view) {
  const count = view.names.length;
  const ranks = new Uint8Array(count);
  const rankOf = { new: 0, changed: 1, same: 2 };
  for (let row = 0; row < count; ++row) {
    const change = changeOf(view, row);
    ranks[row] = change ? rankOf[change] : 3;
  }
  return { ranks, distinct: 3 };
}

/**
 * An archive was compared with its earlier version: its rows show their change, and the section
 * gets the box for the comparison's lines, which it returns.
 * @param {ArchiveView} view @param {ViewComparison} comparison @returns {HTMLElement}
 */
export function markCompared(view, comparison) {
  view.comparison = comparison;
  if (!view.comparisonBox) {
    view.comparisonBox = document.createElement('div');
    view.comparisonBox.className = 'comparison';
    view.section.insertBefore(view.comparisonBox, view.grid.box);
  }
  view.grid.showColumns(COLUMNS.length);
  // Every row drawn afresh: its change is in its name too.
  if (view.sort.column === 'change') sortAgain(view);
  else if (onlyChanged) filterView(view, filter.value);
  else view.grid.reset(true);
  return view.comparisonBox;
}

/** Shows only the rows of new and changed files in every table, or every row again. @param {boolean} on */
export function setOnlyChanged(on) {
  onlyChanged = on;
  for (const view of state.batch.archives) filterView(view, filter.value);
  actions.shownChanged();
}
