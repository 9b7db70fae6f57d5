// @ts-check
// Moving about a page of many tables: the skip link to the overview of what is open (to the
// archives themselves while there is none), Alt+↓ and Alt+↑, anywhere but in a text field, to
// the next and the previous archive's table, and the keys' legend behind its disclosure button.
import { $, state } from './state.js';

/** @import { ArchiveView } from './views.js' */

// The link's own target is the archives, which are always there; the overview is taken once the
// page has one.
$('skip').addEventListener('click', (event) => {
  event.preventDefault();
  const target = document.getElementById('overview') ?? $('archives');
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus({ preventScroll: true });
  target.scrollIntoView({ block: 'start' });
});

const keysButton = $('keys-button');
keysButton.addEventListener('click', () => {
  const open = keysButton.getAttribute('aria-expanded') !== 'true';
  keysButton.setAttribute('aria-expanded', String(open));
  $('keys-legend').hidden = !open;
});

/**
 * The archive the user is at: the one with the focus, else the first whose section reaches into
 * the window. @returns {number}
 */
function currentArchive() {
  const views = state.batch.archives;
  const focused = views.findIndex((view) => view.section.contains(document.activeElement));
  if (focused >= 0) return focused;
  return views.findIndex((view) => view.section.getBoundingClientRect().bottom > 0);
}

/** @param {1 | -1} step */
function jump(step) {
  const views = state.batch.archives;
  if (!views.length) return;
  const at = currentArchive();
  const focusedHere = at >= 0 && views[at].section.contains(document.activeElement);
  // From outside every table, the first step lands on the archive in view itself.
  const to = at < 0 ? (step > 0 ? 0 : views.length - 1) : focusedHere ? at + step : step > 0 ? at : at - 1;
  const view = /** @type {ArchiveView | undefined} */ (views[Math.max(0, Math.min(views.length - 1, to))]);
  if (!view) return;
  view.section.scrollIntoView({ block: 'start' });
  view.grid.focus();
}

document.addEventListener('keydown', (event) => {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.defaultPrevented) return;
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const target = /** @type {HTMLElement} */ (event.target);
  if (target.matches('input[type="search"], input[type="text"], textarea, select')) return;
  event.preventDefault();
  jump(event.key === 'ArrowDown' ? 1 : -1);
});
