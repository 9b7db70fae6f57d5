// What the overview tests read in the page, the same in Chromium, Firefox and WebKit: each is a
// function run inside the page (its source is sent), so it uses nothing from outside it.

// The overview as a person sees it: each link's text, its card's text, and the archives' headings
// in the page's order.
export function overviewShown() {
  const nav = document.getElementById('overview');
  const items = [...nav.querySelectorAll('li')].filter((item) => getComputedStyle(item).display !== 'none');
  return {
    shown: !nav.hidden,
    title: document.getElementById('overview-title').textContent,
    links: items.map((item) => item.querySelector('a').textContent),
    cards: Object.fromEntries(items.map((item) => [item.querySelector('a').textContent, item.innerText.replace(/\s+/g, ' ').trim()])),
    matches: document.getElementById('overview-matches').hidden ? null : document.getElementById('overview-matches').textContent,
    headings: [...document.querySelectorAll('section.archive h2')].map((h) => h.textContent),
  };
}

// Where the section of `name` is once its link was followed: its heading's place in the window
// and whether it has the focus.
export function sectionPlace(name) {
  const heading = [...document.querySelectorAll('section.archive h2')].find((h) => h.textContent === name);
  if (!heading) return null;
  const box = heading.getBoundingClientRect();
  return {top: Math.round(box.top), bottom: Math.round(box.bottom), height: innerHeight, focused: document.activeElement === heading};
}

// The link of `name` in the overview, for a driver to press.
export function overviewLink(name) {
  return [...document.querySelectorAll('#overview-list a')].find((a) => a.textContent === name) ?? null;
}

// The rows drawn whose name cell says `name`: the archive of each, its place in the window, and
// how many tables are folded to a line.
export function rowPlaces(name) {
  const found = [];
  for (const cell of document.querySelectorAll('[role=gridcell].col-name')) {
    if (cell.innerText.trim() !== name) continue;
    const box = cell.closest('[role=row]').getBoundingClientRect();
    found.push({archive: cell.closest('[role=grid]').getAttribute('aria-label'), top: Math.round(box.top),
                bottom: Math.round(box.bottom)});
  }
  return {found, height: innerHeight, folded: document.querySelectorAll('section.archive.folded').length,
          scrolled: Math.round(scrollY)};
}

// The kind cells of the rows drawn: each one's text, and whether it shows whole.
export function kindCells() {
  return [...document.querySelectorAll('.grid-body [role=gridcell].col-kind .text')]
    .map((text) => ({kind: text.textContent, whole: text.scrollWidth <= text.clientWidth}));
}

// Types `query` into the filter as an input method hands it over: the value, then its input event.
export function typeFilter(query) {
  const filter = document.getElementById('filter');
  filter.value = query;
  filter.dispatchEvent(new InputEvent('input', {bubbles: true, data: query, inputType: 'insertText'}));
  return filter.value;
}

// The table of `name` as it is drawn: the rows drawn in its box's view against the rows that fit
// there, the name of its first row, and whether its tab stop takes the focus.
export function tableDrawn(name) {
  const grid = [...document.querySelectorAll('[role=grid]')].find((g) => g.getAttribute('aria-label') === name);
  if (!grid) return null;
  const box = grid.closest('.grid-box').getBoundingClientRect();
  const headBottom = grid.querySelector('[role=rowgroup]').getBoundingClientRect().bottom;
  const rows = [...grid.querySelectorAll('.grid-body [role=row]')];
  const inView = rows.filter((row) => {
    const r = row.getBoundingClientRect();
    return r.bottom > headBottom && r.top < box.bottom;
  });
  const rowHeight = rows[0] ? rows[0].getBoundingClientRect().height : 0;
  const count = Number(grid.getAttribute('aria-rowcount')) - 1;
  const first = grid.querySelector('.grid-body [role=row][aria-rowindex="2"] .col-name .text');
  const stop = grid.querySelector('.grid-body [tabindex="0"]');
  stop?.focus();
  return {inView: inView.length, fit: rowHeight ? Math.min(count, Math.ceil((box.bottom - headBottom) / rowHeight)) : -1,
          first: first ? first.textContent : null, focused: stop !== null && document.activeElement === stop};
}

// Every table's count line, its row count for assistive technology, and the name of its first
// row once drawn (null before).
export function tablesShown() {
  return [...document.querySelectorAll('[role=grid]')].map((grid) => {
    const section = grid.closest('section.archive');
    const first = grid.querySelector('.grid-body [role=row][aria-rowindex="2"] .col-name .text');
    return {archive: grid.getAttribute('aria-label'), count: section.querySelector('.count').textContent,
            rowcount: Number(grid.getAttribute('aria-rowcount')), first: first ? first.textContent : null};
  });
}
