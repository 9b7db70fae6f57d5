// @ts-check
// The overview of what is open: every archive with its entries, total duration and size, its
// damage and whether a save wrote it since it opened, each a link that brings its table into
// view; buttons that hide and show every table at once. While a filter is on it says where the
// matches are ("1 in voice_ch07.kva"), each a link too.
import { $, state } from './state.js';
import { clock, size } from './units.js';

/**
 * @import { ArchiveView, RejectedView } from './views.js'
 *
 * @typedef {object} OverviewTables what the overview asks of the tables (views.js, as page.js
 *   connects them)
 * @property {(view: ArchiveView, collapsed: boolean, quiet?: boolean) => void} setCollapsed
 * @property {() => boolean} filtering whether a filter is on
 *
 * @typedef {{duration: number, bytes: number}} Totals
 */

/** @type {OverviewTables} */
let tables;
/** @param {OverviewTables} to */
export function connectOverview(to) { tables = to; }

const box = $('overview');
const list = $('overview-list');
const matches = $('overview-matches');

/** Each archive's totals, summed once, at its first showing. @type {WeakMap<ArchiveView, Totals>} */
const totals = new WeakMap();
/** The archives a save wrote files of since they opened (by the Worker's id). @type {Set<number>} */
const saved = new Set();

/** @param {ArchiveView} view @returns {Totals} */
function totalsOf(view) {
  let found = totals.get(view);
  if (!found) {
    let duration = 0;
    for (const text of view.durations) if (text) duration += Number(text);
    let bytes = 0;
    for (const count of view.columns.size) bytes += count;
    found = { duration, bytes };
    totals.set(view, found);
  }
  return found;
}

/** @param {ArchiveView} view */
export const totalsLine = (view) => {
  const { duration, bytes } = totalsOf(view);
  return state.t.totals(view.names.length, clock(duration), size(bytes));
};

/** A save ended that wrote files of these archives. @param {readonly ArchiveView[]} views */
export function markSaved(views) {
  for (const view of views) saved.add(view.id);
  renderOverview();
}

/** @param {ArchiveView | RejectedView} view */
function jump(view) {
  if (!('rejectedLine' in view) && view.collapsed) tables.setCollapsed(view, false);
  view.section.scrollIntoView({ block: 'start' });
  // Its rows, if they were still to be drawn, before the frame that shows them.
  if (!('rejectedLine' in view)) view.grid.draw();
  /** @type {HTMLElement | null} */ (view.section.querySelector('h2'))?.focus({ preventScroll: true });
}

/** @param {string} className @param {string} text */
function span(className, text) {
  const node = document.createElement('span');
  node.className = className;
  node.textContent = text;
  return node;
}

/** @param {ArchiveView | RejectedView} view @param {string} text */
function linkTo(view, text) {
  const link = document.createElement('a');
  link.href = `#${view.section.id}`;
  link.textContent = text;
  link.addEventListener('click', (event) => { event.preventDefault(); jump(view); });
  return link;
}

/**
 * Draws the overview afresh: after an open, a filter, a save, a table hidden or shown, a language
 * switch. While a filter is on, it is the line of where the matches are, each a link, in place of
 * the cards.
 */
export function renderOverview() {
  const { batch, t } = state;
  const views = [...batch.archives, ...batch.rejected].sort((a, b) => sectionOrder(a.section, b.section));
  box.hidden = views.length === 0;
  const filtering = !box.hidden && tables.filtering();
  list.hidden = filtering;
  matches.hidden = !filtering;
  if (filtering) {
    /** @type {(Node | string)[]} */
    const found = [];
    for (const view of batch.archives) {
      if (!view.order.length) continue;
      if (found.length) found.push(t.matchesBetween);
      found.push(linkTo(view, t.matchesIn(view.order.length, view.info.archive)));
    }
    if (found.length) matches.replaceChildren(t.matchesBefore, ...found); else matches.replaceChildren(t.noMatches);
    list.replaceChildren();
  } else {
    matches.replaceChildren();
    list.replaceChildren(...views.map((view) => card(view)));
  }
  const anyShown = batch.archives.some((view) => !view.collapsed);
  const anyHidden = batch.archives.some((view) => view.collapsed);
  /** @type {HTMLButtonElement} */ ($('collapse-all')).disabled = !anyShown;
  /** @type {HTMLButtonElement} */ ($('expand-all')).disabled = !anyHidden;
}

/** An archive's card: its link, then its figures, each after a separator. @param {ArchiveView | RejectedView} view */
function card(view) {
  const { t } = state;
  const item = document.createElement('li');
  /** @type {HTMLElement[]} */
  const facts = [];
  if ('rejectedLine' in view) {
    item.className = 'rejected';
    facts.push(span('facts', t.notAnArchive));
  } else {
    facts.push(span('facts', totalsLine(view)));
    if (view.info.damaged > 0) facts.push(span('damaged', t.damagedCount(view.info.damaged)));
    // Against the earlier version, once compared: each change counted.
    if (view.comparison) facts.push(span('changes', view.comparison.earlier === null ? t.allNew : t.changeCounts(view.comparison.counts)));
    facts.push(saved.has(view.id) ? span('saved', t.saved) : span('unsaved', t.notSaved));
    if (view.collapsed) facts.push(span('hidden-table', t.tableHidden));
  }
  item.append(linkTo(view, view.info.archive));
  facts.forEach((fact, n) => item.append(...(n ? [' · ', fact] : [fact])));
  return item;
}

/** @param {Element} a @param {Element} b */
const sectionOrder = (a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);

$('collapse-all').addEventListener('click', () => {
  for (const view of state.batch.archives) tables.setCollapsed(view, true, true);
  renderOverview();
});
$('expand-all').addEventListener('click', () => {
  for (const view of state.batch.archives) tables.setCollapsed(view, false, true);
  renderOverview();
});
