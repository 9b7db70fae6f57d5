// @ts-check
// A virtual entry table: an ARIA grid of which only the rows in view (and the current one) are in
// the DOM, so that 300,000 entries scroll as smoothly as 20. The table is one tab stop (a roving
// tabindex): arrows, Page Up/Down, Home and End move between rows, Left and Right between a row,
// its checkbox, its play button and its save button, Up from the first row to the column headers
// and Left and Right along them; the row with the focus is kept in view in the page too, clear of
// what the page keeps over its bottom (its scroll-padding). Shift with a click or with ↑ and ↓
// selects the rows from the last one ticked or moved to, and Ctrl or ⌘ with A every row shown.
// Enter on a row plays it, Space on the row that plays pauses it and plays on, and on another row
// plays that one; the play button of the row that plays pauses it. A row is named once, by its
// name, duration and kind. The row that plays is marked, with aria-current. Each column header is
// a button that sorts the table by that column. Below the table,
// every column of the current row, for the narrow layout, whose rows show only some of them. The
// columns are columns.js's: each cell is of the class col-KEY, and of `numbers` and `end` as its
// column says.
import { COLUMNS } from './columns.js';

/** @import { ColumnKey } from './columns.js' */

/**
 * @typedef {object} GridSource the rows, by their position in the order shown
 * @property {() => number} count
 * @property {(pos: number) => string[]} cells the texts of a row as shown, one a column in the order of COLUMNS
 * @property {(pos: number) => string[]} exact the same figures as kva2wav gives them, for the row's
 *   details and the cell's data-exact where they differ from the text shown
 * @property {(pos: number) => string} name
 * @property {(pos: number) => string} kindClass
 * @property {(pos: number) => boolean} playable
 * @property {(pos: number) => boolean} selected
 * @property {(pos: number, on: boolean) => void} select
 * @property {(from: number, to: number) => void} selectRange selects the rows from one position to
 *   the other, both included
 * @property {() => void} selectAllShown
 * @property {(pos: number) => void} play
 * @property {(pos: number) => void} pause pauses or plays on the row that plays; plays any other row
 * @property {(pos: number) => boolean} playing the row is the one in the player
 * @property {(pos: number) => void} save saves the row's one file
 * @property {(column: ColumnKey) => void} sort by the column a header stands for
 *
 * @typedef {{select: (name: string) => string, play: (name: string) => string, pause: (name: string) => string,
 *   save: (name: string) => string, rowDetails: string, columns: string[]}} GridTexts the words of the page's language: the row's
 *   controls, the details' label and the column headers
 */

const OVERSCAN = 6;
// The height of a row until a table is laid out to measure one in.
const GUESSED_ROW = 32;
// The columns a row's name is made of, in this order (the change only once compared: else it is empty).
const NAMED_BY = ['name', 'duration', 'kind', 'change'].map((key) => COLUMNS.findIndex((column) => column.key === key));
const INDEX_COLUMN = COLUMNS.findIndex((column) => column.key === 'index');
const NAME_COLUMN = COLUMNS.findIndex((column) => column.key === 'name');
// Where the focus is within a row: the row itself, its checkbox, its play or its save button.
const PARTS = ['row', 'check', 'play', 'save'];

export class Grid {
  /** @param {GridSource} source @param {string} label @param {GridTexts} texts */
  constructor(source, label, texts) {
    this.source = source;
    this.current = 0;
    /** Whether the body is as tall as its rows; false from a reset to the drawing that follows it. */
    this.sized = false;
    /** Whether the focus was in the rows a reset took away; it goes back to the current row once they are drawn. */
    this.refocus = false;
    /** Whether the details below the table are the current row's; false from a reset to the drawing that follows it. */
    this.detailDrawn = false;
    /** Whether the rows in the box's view are drawn, not the current row alone. */
    this.full = false;
    // Where a Shift range starts: the row last ticked, clicked or moved to without Shift.
    this.anchor = 0;
    this.part = 'row';
    /** The column header with the table's tab stop; null while a row has it. @type {number | null} */
    this.headAt = null;
    /** Whether the row that plays is paused, for its play button's name. */
    this.paused = false;
    /** @type {Map<number, HTMLElement>} position -> row element */
    this.rows = new Map();
    this.texts = texts;

    this.box = element('div', 'grid-box');
    this.grid = element('div', 'grid');
    this.grid.setAttribute('role', 'grid');
    this.grid.setAttribute('aria-label', label);
    // The columns shown: the first of COLUMNS, those after them only at times (showColumns).
    this.shownColumns = COLUMNS.findIndex((column) => column.key === 'change');
    this.grid.setAttribute('aria-colcount', String(this.shownColumns));
    this.grid.dataset.columns = String(this.shownColumns);
    const head = element('div', 'grid-head');
    head.setAttribute('role', 'rowgroup');
    this.headRow = element('div', 'grid-row');
    this.headRow.setAttribute('role', 'row');
    this.headRow.setAttribute('aria-rowindex', '1');
    this.headers = COLUMNS.map((column, n) => {
      const header = element('div', cellClass(column));
      header.setAttribute('role', 'columnheader');
      header.setAttribute('aria-colindex', String(n + 1));
      const button = element('button', 'sort');
      button.type = 'button';
      button.tabIndex = -1;
      button.addEventListener('click', () => this.source.sort(column.key));
      header.append(button);
      if (n < this.shownColumns) this.headRow.append(header);
      return header;
    });
    head.append(this.headRow);
    this.headRow.addEventListener('keydown', (event) => this.onHeadKey(event));
    this.headRow.addEventListener('focusin', (event) => {
      const at = this.headers.findIndex((header) => header.contains(/** @type {Node} */ (event.target)));
      if (at >= 0) this.setHead(at, false);
    });
    this.body = element('div', 'grid-body');
    this.body.setAttribute('role', 'rowgroup');
    this.grid.append(head, this.body);
    this.box.append(this.grid);
    this.detail = element('div', 'grid-detail');
    this.detail.setAttribute('role', 'group');
    this.detailList = element('dl');
    this.detail.append(this.detailList);

    let pending = false;
    this.box.addEventListener('scroll', () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; this.draw(); });
    });
    this.body.addEventListener('keydown', (event) => this.onKey(event));
    this.body.addEventListener('click', (event) => this.onClick(event));
    this.body.addEventListener('change', (event) => {
      const target = /** @type {HTMLInputElement} */ (event.target);
      const row = /** @type {HTMLElement | null} */ (target.closest('.grid-row'));
      if (!row || !target.matches('input')) return;
      this.source.select(Number(row.dataset.pos), target.checked);
      this.anchor = Number(row.dataset.pos);
      row.setAttribute('aria-selected', String(target.checked));
    });
    this.body.addEventListener('focusin', (event) => {
      const target = /** @type {HTMLElement} */ (event.target);
      const row = /** @type {HTMLElement | null} */ (target.closest('.grid-row'));
      if (!row) return;
      const part = target === row ? 'row' : target.matches('input') ? 'check' : target.matches('.save') ? 'save' : 'play';
      this.setCurrent(Number(row.dataset.pos), part, false);
    });
    gridOf.set(this.box, this);
    grids.add(this);
    resizes?.observe(this.box);
    this.setTexts(texts);
  }

  /** @param {GridTexts} texts */
  setTexts(texts) {
    this.texts = texts;
    texts.columns.forEach((text, n) => { /** @type {HTMLElement} */ (this.headers[n].firstChild).textContent = text; });
  }

  /** Marks the column the rows are sorted by, or none (null). @param {ColumnKey | null} column @param {boolean} descending */
  setSorted(column, descending) {
    this.headers.forEach((header, n) => {
      if (COLUMNS[n].key === column) header.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else header.removeAttribute('aria-sort');
    });
  }

  // After the filter or the language changed: every row is drawn afresh, at the end of the task,
  // with every other table reset in it (drawDue), so that all of them cost the page one layout.
  /** @param {boolean} keepCurrent */
  reset(keepCurrent) {
    const count = this.source.count();
    this.refocus ||= this.hasFocus();
    if (!keepCurrent) this.current = 0;
    this.current = Math.max(0, Math.min(this.current, count - 1));
    this.grid.setAttribute('aria-rowcount', String(count + 1));
    // The body holds the rows alone.
    this.body.replaceChildren();
    this.rows.clear();
    // Without rows, a scroll that brings it into the window draws it before the frame.
    this.full = false;
    this.sized = false;
    this.detailDrawn = false;
    drawSoon(this);
  }

  // Every column of the current row with its header, the name in full.
  showDetail() {
    this.detailDrawn = true;
    this.detail.setAttribute('aria-label', this.texts.rowDetails);
    const count = this.source.count();
    /** @type {HTMLElement[]} */
    const parts = [];
    if (count > 0) {
      this.source.exact(this.current).forEach((text, n) => {
        if (!text) return;
        const term = element('dt');
        term.textContent = this.texts.columns[n];
        const value = element('dd');
        value.textContent = text;
        parts.push(term, value);
      });
    }
    this.detailList.replaceChildren(...parts);
    this.detail.hidden = parts.length === 0;
  }

  /** The height of a row, as every table lays it out. */
  get rowHeight() { return rowHeight || GUESSED_ROW; }

  /** The height of a row in the layout in force (0 while the table is not shown). */
  probeHeight() {
    const probe = element('div', 'grid-row');
    this.body.append(probe);
    const height = probe.getBoundingClientRect().height;
    probe.remove();
    return height;
  }

  // The body as tall as its rows, laid out or not.
  size() {
    this.body.style.height = `${this.source.count() * this.rowHeight}px`;
    this.sized = true;
  }

  draw() {
    if (this.sized) this.drawIn(this.box.scrollTop, this.box.clientHeight);
    else drawSoon(this);
  }

  // The rows in view in the box and a few more on either side, and the current one, which holds
  // the table's tab stop. A table out of reach of the window has its current row alone, and a
  // table hidden (height 0) none, so that a change of the whole page (a filter, every table shown)
  // lays out the rows of the tables in reach and no others.
  /**
   * @param {number} top the box's scrollTop @param {number} height its clientHeight, 0 while it is hidden
   * @param {boolean} [full] the rows in view; false for the current row alone
   */
  drawIn(top, height, full = true) {
    const count = this.source.count();
    const { rowHeight } = this;
    this.full = full && height > 0;
    const first = this.full ? Math.max(0, Math.floor(top / rowHeight) - OVERSCAN) : this.current;
    const last = this.full ? Math.min(count - 1, Math.ceil((top + height) / rowHeight) + OVERSCAN) : this.current - 1;
    const current = height > 0 && count > 0;
    const keep = (/** @type {number} */ pos) => (pos >= first && pos <= last) || (current && pos === this.current);
    for (const [pos, row] of this.rows) {
      if (!keep(pos) || pos >= count) { row.remove(); this.rows.delete(pos); }
    }
    for (let pos = first; pos <= last; ++pos) {
      if (!this.rows.has(pos)) this.addRow(pos);
    }
    if (current && !this.rows.has(this.current)) this.addRow(this.current);
    if (!this.detailDrawn) this.showDetail();
  }

  hasFocus() { return this.body.contains(document.activeElement); }

  /** @param {number} pos */
  makeRow(pos) {
    const { source } = this;
    const playable = source.playable(pos);
    const row = /** @type {HTMLElement} */ (rowTemplate(playable, this.shownColumns).cloneNode(true));
    row.setAttribute('aria-rowindex', String(pos + 2));
    row.dataset.pos = String(pos);
    row.style.transform = `translateY(${pos * this.rowHeight}px)`;
    const texts = source.cells(pos);
    const exact = source.exact(pos);
    const name = source.name(pos);
    const selected = source.selected(pos);
    row.setAttribute('aria-label', NAMED_BY.map((n) => texts[n]).filter(Boolean).join(', '));
    row.setAttribute('aria-selected', String(selected));
    row.className = `grid-row${pos % 2 ? ' odd' : ''} ${source.kindClass(pos)}`;
    const cells = /** @type {HTMLCollectionOf<HTMLElement>} */ (row.children);
    texts.forEach((text, n) => {
      if (n >= this.shownColumns) return;
      const cell = cells[n];
      const span = /** @type {HTMLElement} */ (cell.lastChild);
      span.textContent = text;
      keepExact(cell, text, exact[n]);
      hoverWhole(span, COLUMNS[n].key, text);
    });
    const check = /** @type {HTMLInputElement} */ (cells[INDEX_COLUMN].firstChild);
    check.checked = selected;
    check.setAttribute('aria-label', this.texts.select(name));
    if (playable) /** @type {HTMLElement} */ (cells[NAME_COLUMN].children[1]).setAttribute('aria-label', this.texts.save(name));
    this.markRow(row, pos);
    if (pos === this.current && this.headAt === null) setTabStops(row, this.part);
    return row;
  }

  // Makes `pos` the row that holds the tab stop, with the focus on its `part` when asked.
  /** @param {number} pos @param {string} part @param {boolean} focus */
  setCurrent(pos, part, focus) {
    const count = this.source.count();
    if (count === 0) return;
    pos = Math.max(0, Math.min(count - 1, pos));
    const old = this.rows.get(this.current);
    if (old && this.current !== pos) setTabStops(old, null);
    this.leaveHead();
    const moved = this.current !== pos;
    this.current = pos;
    this.part = part;
    if (moved) this.showDetail();
    if (!focus) {
      const row = this.rows.get(pos);
      if (row) setTabStops(row, part);
      return;
    }
    this.scrollTo(pos);
    this.draw();
    const row = this.rows.get(pos) || this.addRow(pos);
    setTabStops(row, part)?.focus({ preventScroll: true });
    intoPage(row);
  }

  /** The focus into the table, where its tab stop is. */
  focus() {
    if (this.headAt !== null) this.setHead(this.headAt, true);
    else if (this.source.count() > 0) this.setCurrent(this.current, this.part, true);
    else this.setHead(0, true);
  }

  // Makes column header `at` the table's tab stop, with the focus there when asked.
  /** @param {number} at @param {boolean} focus */
  setHead(at, focus) {
    at = Math.max(0, Math.min(this.shownColumns - 1, at));
    const row = this.rows.get(this.current);
    if (row) setTabStops(row, null);
    this.leaveHead();
    this.headAt = at;
    const button = /** @type {HTMLButtonElement} */ (this.headers[at].firstChild);
    button.tabIndex = 0;
    if (focus) {
      button.focus({ preventScroll: true });
      intoPage(this.headRow);
    }
  }

  // The headers give the tab stop back to the current row.
  leaveHead() {
    if (this.headAt === null) return;
    /** @type {HTMLButtonElement} */ (this.headers[this.headAt].firstChild).tabIndex = -1;
    this.headAt = null;
  }

  /** @param {KeyboardEvent} event */
  onHeadKey(event) {
    if (this.headAt === null || event.altKey || event.metaKey || event.ctrlKey) return;
    /** @type {Record<string, () => void>} */
    const moves = {
      ArrowLeft: () => this.setHead(/** @type {number} */ (this.headAt) - 1, true),
      ArrowRight: () => this.setHead(/** @type {number} */ (this.headAt) + 1, true),
      Home: () => this.setHead(0, true),
      End: () => this.setHead(this.shownColumns - 1, true),
      ArrowDown: () => { if (this.source.count() > 0) this.setCurrent(this.current, 'row', true); },
    };
    if (moves[event.key]) {
      event.preventDefault();
      moves[event.key]();
    }
  }

  /** @param {number} pos */
  addRow(pos) {
    const row = this.makeRow(pos);
    this.rows.set(pos, row);
    this.body.append(row);
    return row;
  }

  /** @param {number} pos */
  scrollTo(pos) {
    const headHeight = this.headRow.getBoundingClientRect().height;
    const top = pos * this.rowHeight;
    const view = this.box.clientHeight - headHeight;
    if (top < this.box.scrollTop) this.box.scrollTop = top;
    else if (top + this.rowHeight > this.box.scrollTop + view) this.box.scrollTop = top + this.rowHeight - view;
  }

  /** @param {KeyboardEvent} event */
  onKey(event) {
    const row = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest('.grid-row'));
    if (!row || event.altKey) return;
    const pos = Number(row.dataset.pos);
    if ((event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      this.source.selectAllShown();
      this.redrawSelection();
      return;
    }
    if (event.metaKey) return;
    if (event.shiftKey && !event.ctrlKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      const to = Math.max(0, Math.min(this.source.count() - 1, pos + (event.key === 'ArrowDown' ? 1 : -1)));
      this.source.selectRange(this.anchor, to);
      this.redrawSelection();
      this.setCurrent(to, PARTS.includes(this.part) ? this.part : 'row', true);
      return;
    }
    const page = Math.max(1, Math.floor((this.box.clientHeight - this.rowHeight) / this.rowHeight));
    const part = PARTS.includes(this.part) ? this.part : 'row';
    /** @type {Record<string, () => void>} */
    const moves = {
      ArrowDown: () => this.setCurrent(pos + 1, part, true),
      ArrowUp: () => (pos === 0 ? this.setHead(0, true) : this.setCurrent(pos - 1, part, true)),
      PageDown: () => this.setCurrent(pos + page, part, true),
      PageUp: () => this.setCurrent(pos - page, part, true),
      Home: () => this.setCurrent(0, part, true),
      End: () => this.setCurrent(this.source.count() - 1, part, true),
      ArrowRight: () => this.setCurrent(pos, PARTS[Math.min(PARTS.length - 1, PARTS.indexOf(part) + 1)], true),
      ArrowLeft: () => this.setCurrent(pos, PARTS[Math.max(0, PARTS.indexOf(part) - 1)], true),
    };
    if (moves[event.key] && (!event.ctrlKey || event.key === 'Home' || event.key === 'End')) {
      event.preventDefault();
      moves[event.key]();
      if (!event.shiftKey) this.anchor = this.current;
      return;
    }
    if (event.key === 'Enter' && event.target === row) {
      event.preventDefault();
      if (this.source.playable(pos)) this.source.play(pos);
    }
    if (event.key === ' ' && event.target === row) {
      event.preventDefault();
      if (this.source.playable(pos)) this.source.pause(pos);
    }
  }

  /** @param {MouseEvent} event */
  onClick(event) {
    const target = /** @type {HTMLElement} */ (event.target);
    const row = /** @type {HTMLElement | null} */ (target.closest('.grid-row'));
    if (!row) return;
    const pos = Number(row.dataset.pos);
    if (event.shiftKey && !target.closest('button')) {
      // The box's own toggle is undone: the range decides what it shows.
      event.preventDefault();
      this.source.selectRange(this.anchor, pos);
      this.redrawSelection();
      this.setCurrent(pos, target.matches('input') ? 'check' : 'row', true);
      return;
    }
    if (target.closest('button.play')) {
      if (this.source.playing(pos)) this.source.pause(pos);
      else this.source.play(pos);
    } else if (target.closest('button.save')) this.source.save(pos);
    else if (target === row || target.closest('.cell')) {
      if (!target.matches('input')) { this.setCurrent(pos, 'row', true); this.anchor = pos; }
    }
  }

  // The row in the player changed, or it paused or played on: the rows drawn say which it is and
  // what its play button does.
  /** @param {boolean} paused */
  markPlaying(paused) {
    this.paused = paused;
    for (const [pos, row] of this.rows) this.markRow(row, pos);
  }

  /** @param {HTMLElement} row @param {number} pos */
  markRow(row, pos) {
    const playing = this.source.playing(pos);
    row.classList.toggle('playing', playing);
    row.classList.toggle('paused', playing && this.paused);
    if (playing) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
    const button = row.querySelector('button.play');
    const name = this.source.name(pos);
    button?.setAttribute('aria-label', playing && !this.paused ? this.texts.pause(name) : this.texts.play(name));
  }

  // The row that plays comes into view, in its table and in the page; the row focus follows it
  // when the table has the focus.
  /** @param {number} pos */
  reveal(pos) {
    if (this.hasFocus()) { this.setCurrent(pos, 'row', true); return; }
    this.scrollTo(pos);
    this.draw();
    const row = this.rows.get(pos);
    if (row) intoPage(row);
  }

  // The rows' texts changed but not their order (a note learnt later): the drawn rows keep
  // their elements, so a click pressed on a row's button as the news arrives still lands.
  redrawTexts() {
    for (const [pos, row] of this.rows) {
      const texts = this.source.cells(pos);
      const exact = this.source.exact(pos);
      row.querySelectorAll('.cell > .text').forEach((span, n) => {
        const text = texts[n];
        keepExact(/** @type {HTMLElement} */ (span.parentElement), text, exact[n]);
        if (span.textContent === text) return;
        span.textContent = text;
        hoverWhole(/** @type {HTMLElement} */ (span), COLUMNS[n].key, text);
      });
    }
    this.showDetail();
  }

  // Shows the first `count` columns of COLUMNS: the Change column comes with a comparison.
  /** @param {number} count */
  showColumns(count) {
    if (count === this.shownColumns) return;
    this.shownColumns = count;
    this.headRow.replaceChildren(...this.headers.slice(0, count));
    this.grid.setAttribute('aria-colcount', String(count));
    this.grid.dataset.columns = String(count);
    this.reset(true);
  }

  // A row's selection changed from elsewhere (the "select every row shown" box).
  redrawSelection() {
    for (const [pos, row] of this.rows) {
      const on = this.source.selected(pos);
      /** @type {HTMLInputElement} */ (row.querySelector('input')).checked = on;
      row.setAttribute('aria-selected', String(on));
    }
  }
}

/** The height of a row in every table, measured once one is laid out; 0 until then. */
let rowHeight = 0;
// The width of a table when the row height was measured: a table of another width may be laid out
// as another kind of window (the phone's rows are two lines).
let measuredWidth = 0;
/** @type {WeakMap<Element, Grid>} */
const gridOf = new WeakMap();
/** The tables whose rows are to be drawn at the end of the task, by drawDue. @type {Set<Grid>} */
const due = new Set();
/** The tables out of reach of the window, whose current rows are drawn after the task. @type {Set<Grid>} */
const later = new Set();
let laterAsked = false;
/** The tables in reach of the window but out of it, whose rows are drawn after the frame. @type {Set<Grid>} */
const near = new Set();
let nearAsked = false;
// How long the page's thread draws tables near the window at a time, before it lets other work in.
const SLICE_MS = 8;
/** Every table made; one taken off the page leaves it at the next scroll. @type {Set<Grid>} */
const grids = new Set();

/** @param {Grid} grid */
function drawSoon(grid) {
  if (!due.size) queueMicrotask(drawDue);
  due.add(grid);
}

// Whether a box is in the window or within a window's height of it: its rows are drawn before a
// person can scroll to them.
/** @param {DOMRect} box */
const inReach = (box) => box.height > 0 && box.bottom > -innerHeight && box.top < 2 * innerHeight;
// Whether a box shows in the window: its rows are drawn before the frame, those of the boxes only
// near it after, so that one frame lays out the rows of the tables a person sees and no more.
/** @param {DOMRect} box */
const inWindow = (box) => box.height > 0 && box.bottom > 0 && box.top < innerHeight;

// Draws the rows of every table due, in three passes: the bodies' heights; then every box's place,
// scroll and height, read in one layout; then the rows of the tables in the window. Reading each
// table's box right after writing the one before would lay the whole page out once a table. A table
// near the window gets its rows after the frame (drawNear); one out of reach its current row
// (drawLater), and the rest once the page is scrolled to it, a link or a key leads to it, or a row
// of it plays.
function drawDue() {
  const tables = [...due];
  due.clear();
  if (!rowHeight) {
    for (const grid of tables) {
      rowHeight = grid.probeHeight();
      if (rowHeight) break;
    }
  }
  for (const grid of tables) if (!grid.sized) grid.size();
  const boxes = tables.map((grid) => {
    const box = grid.box.getBoundingClientRect();
    return { shown: inWindow(box), reach: inReach(box), top: grid.box.scrollTop, height: grid.box.clientHeight };
  });
  tables.forEach((grid, n) => {
    const { shown, reach, top, height } = boxes[n];
    if (shown || grid.refocus) {
      later.delete(grid);
      near.delete(grid);
      grid.drawIn(top, height);
    } else if (height === 0) {
      later.delete(grid);
      near.delete(grid);
      grid.drawIn(top, 0);
    } else if (reach) {
      later.delete(grid);
      near.add(grid);
    } else if (grid.full || !grid.rows.has(grid.current)) {
      near.delete(grid);
      later.add(grid);
    }
  });
  for (const grid of tables) {
    if (!grid.refocus) continue;
    grid.refocus = false;
    if (grid.source.count() > 0) grid.setCurrent(grid.current, grid.part, true);
  }
  if (later.size && !laterAsked) {
    laterAsked = true;
    requestAnimationFrame(() => setTimeout(drawLater, 0));
  }
  askNear();
}

function askNear() {
  if (!near.size || nearAsked) return;
  nearAsked = true;
  requestAnimationFrame(() => setTimeout(drawNear, 0));
}

// The tables near the window, after the frame, a slice of time at a time: each its rows in view
// and around them, as a table in the window has; one that has left reach by then its current row.
function drawNear() {
  nearAsked = false;
  const tables = [...near].filter((grid) => grid.box.isConnected && grid.sized);
  near.clear();
  const boxes = tables.map((grid) => ({ reach: inReach(grid.box.getBoundingClientRect()), top: grid.box.scrollTop,
    height: grid.box.clientHeight }));
  const until = performance.now() + SLICE_MS;
  let n = 0;
  for (; n < tables.length && performance.now() < until; ++n) {
    const { reach, top, height } = boxes[n];
    if (reach || tables[n].hasFocus()) tables[n].drawIn(top, height);
    else tables[n].drawIn(top, height, false);
  }
  for (; n < tables.length; ++n) near.add(tables[n]);
  askNear();
}

// The tables out of reach, after the next frame: each its current row, which holds its tab stop,
// so that Tab finds every table, and its details.
function drawLater() {
  laterAsked = false;
  for (const grid of later) if (grid.box.isConnected && grid.sized) grid.drawIn(0, 1, false);
  later.clear();
}

// The page scrolled: the tables it brings into the window are drawn before the frame shows them,
// those it brings near after it, and those it leaves out of reach go back to their current rows.
let scrollAsked = false;
addEventListener('scroll', () => {
  if (scrollAsked) return;
  scrollAsked = true;
  requestAnimationFrame(() => {
    scrollAsked = false;
    for (const grid of grids) if (!grid.box.isConnected) grids.delete(grid);
    const tables = [...grids].filter((grid) => grid.sized);
    const boxes = tables.map((grid) => {
      const box = grid.box.getBoundingClientRect();
      return { shown: inWindow(box), reach: inReach(box), top: grid.box.scrollTop, height: grid.box.clientHeight };
    });
    tables.forEach((grid, n) => {
      const { shown, reach, top, height } = boxes[n];
      if (shown && !grid.full && height > 0) {
        near.delete(grid);
        grid.drawIn(top, height);
      } else if (reach && !grid.full && height > 0) near.add(grid);
      else if (!reach && grid.full && !grid.hasFocus()) grid.drawIn(top, height, false);
    });
    askNear();
  });
}, { passive: true });

// A table whose box changed size shows more or fewer rows, or is shown again after it was hidden.
// A box of another width may be in a layout of another row height: the row is measured again
// then, in one of them, and if it changed every table places its rows afresh, scrolled to the
// same rows.
const resizes = typeof ResizeObserver === 'function' ? new ResizeObserver((entries) => {
  // A table without rows (every row filtered out) is folded to a pixel: nothing to measure by.
  const shown = entries.filter((entry) => entry.contentRect.width > 0 && (gridOf.get(entry.target)?.source.count() ?? 0) > 0);
  const other = rowHeight ? shown.find((entry) => entry.contentRect.width !== measuredWidth) : shown[0];
  const grid = other && gridOf.get(other.target);
  const now = grid ? grid.probeHeight() : 0;
  if (now && other) measuredWidth = other.contentRect.width;
  const before = rowHeight || GUESSED_ROW;
  if (now && !rowHeight) rowHeight = now;
  if (now && now !== before) {
    const all = [...document.querySelectorAll('.grid-box')].flatMap((box) => gridOf.get(box) ?? []);
    const scrolled = all.map((each) => each.box.scrollTop / before);
    rowHeight = now;
    for (const each of all) {
      each.reset(true);
      each.size();
    }
    all.forEach((each, n) => { each.box.scrollTop = scrolled[n] * now; });
    drawDue();
    return;
  }
  for (const entry of entries) {
    const each = gridOf.get(entry.target);
    if (each) drawSoon(each);
  }
}) : null;

/** The elements of a row, with or without its play and save buttons, for each count of columns
 * shown, made once. @type {Map<string, HTMLElement>} */
const templates = new Map();

// A row's elements before its texts: every row drawn is a copy of one of these, which is a few
// times faster than making each of its elements.
/** @param {boolean} playable @param {number} columns @returns {HTMLElement} */
function rowTemplate(playable, columns) {
  const key = `${playable} ${columns}`;
  const made = templates.get(key);
  if (made) return made;
  const row = element('div', 'grid-row');
  row.setAttribute('role', 'row');
  row.tabIndex = -1;
  COLUMNS.slice(0, columns).forEach((column, n) => {
    const cell = element('div', cellClass(column));
    cell.setAttribute('role', 'gridcell');
    cell.setAttribute('aria-colindex', String(n + 1));
    if (column.key === 'index') {
      const check = element('input', 'check');
      check.type = 'checkbox';
      check.tabIndex = -1;
      cell.append(check);
    }
    if (column.key === 'name' && playable) {
      for (const kind of ['play', 'save']) {
        const button = element('button', kind);
        button.type = 'button';
        button.tabIndex = -1;
        cell.append(button);
      }
    }
    cell.append(element('span', 'text'));
    row.append(cell);
  });
  templates.set(key, row);
  return row;
}

/** A cell's classes: its column's, and how its text lines up. @param {typeof COLUMNS[number]} column */
function cellClass(column) {
  return `cell col-${column.key}${column.numbers ? ' numbers' : ''}${column.align === 'end' ? ' end' : ''}`;
}

// A name or a note cut short by its column reads whole on hover.
/** @param {HTMLElement} span @param {ColumnKey} column @param {string} text */
function hoverWhole(span, column, text) {
  if (column !== 'name' && column !== 'note') return;
  if (text) span.title = text;
  else span.removeAttribute('title');
}

// A figure shown in a person's units keeps kva2wav's own on its cell, in data-exact and as the
// hover text, so that it can be read exactly without opening the row's details.
/** @param {HTMLElement} cell @param {string} text @param {string} exact */
function keepExact(cell, text, exact) {
  if (exact === text) {
    delete cell.dataset.exact;
    cell.removeAttribute('title');
  } else {
    cell.dataset.exact = exact;
    cell.title = exact;
  }
}

/**
 * Makes `part` of a row the table's one tab stop (null: none of the row), and returns it. A row
 * without a file has no buttons: its checkbox stands for them.
 * @param {HTMLElement} row @param {string | null} part @returns {HTMLElement | null}
 */
function setTabStops(row, part) {
  const check = /** @type {HTMLElement | null} */ (row.querySelector('input'));
  const target = part === null ? null : part === 'check' ? check
    : part === 'play' || part === 'save' ? /** @type {HTMLElement | null} */ (row.querySelector(`button.${part}`)) || check : row;
  row.tabIndex = target === row ? 0 : -1;
  for (const control of /** @type {NodeListOf<HTMLElement>} */ (row.querySelectorAll('input, button'))) control.tabIndex = control === target ? 0 : -1;
  return target;
}

/**
 * Scrolls the page as little as brings `node` into the window, clear of what the page keeps over
 * its top and bottom (the root's scroll-padding).
 * @param {HTMLElement} node
 */
function intoPage(node) {
  const rect = node.getBoundingClientRect();
  const style = getComputedStyle(document.documentElement);
  const inset = (/** @type {string} */ value) => parseFloat(value) || 0;
  const top = inset(style.scrollPaddingTop);
  const bottom = window.innerHeight - inset(style.scrollPaddingBottom);
  if (rect.top < top) window.scrollBy(0, rect.top - top);
  else if (rect.bottom > bottom) window.scrollBy(0, Math.min(rect.bottom - bottom, rect.top - top));
}

/** @template {keyof HTMLElementTagNameMap} K @param {K} tag @param {string} [className] @returns {HTMLElementTagNameMap[K]} */
function element(tag, className) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  return node;
}
