// @ts-check
// The recent folders and archives (remember.js keeps them): listed on the first screen, and behind
// the toolbar's button once something is open. A click opens one again, added to what is open; one
// that is no longer there, or that the browser may not read, says so, and can be removed.
import { forgetRecent, keepsHandles, onRecentChange, recentList } from './remember.js';
import { $, state } from './state.js';

/** @import { Recent, Reopened } from './remember.js' */

/** Opens a kept handle again (intake.js, as page.js connects it). @type {(handle: FileSystemHandle) => Promise<Reopened>} */
let reopen = async () => 'failed';
/** @param {{reopen: (handle: FileSystemHandle) => Promise<Reopened>}} to */
export function connectRecent(to) { reopen = to.reopen; }

/** @type {Recent[]} */
let list = [];
/** What the last try to open each one again found, by id, when it did not open. @type {Map<number, 'gone' | 'denied'>} */
const found = new Map();
let expanded = false;

const button = /** @type {HTMLButtonElement} */ ($('recent-button'));
button.addEventListener('click', () => {
  expanded = !expanded;
  renderRecent();
});

async function load() {
  list = await recentList();
  for (const id of [...found.keys()]) if (!list.some((recent) => recent.id === id)) found.delete(id);
  renderRecent();
}
onRecentChange(load);
if (keepsHandles) load();

/** Lists the recent ones where they are to be seen now: on the first screen, or below the toolbar. */
export function renderRecent() {
  const { t, batch } = state;
  const section = $('recent');
  const first = !batch.archives.length && !batch.rejected.length && !state.opening;
  const any = list.length > 0;
  button.hidden = !any || first;
  section.hidden = !any || (!first && !expanded);
  button.setAttribute('aria-expanded', String(any && !first && expanded));
  // Focus stays on the list as it is drawn again: on the same button of the same one, else the
  // first one left.
  const focused = document.activeElement instanceof HTMLElement && document.activeElement.closest('#recent-list li')
    ? { id: Number(/** @type {HTMLElement} */ (document.activeElement.closest('li')).dataset.id), className: document.activeElement.className }
    : null;
  const items = list.map((recent) => {
    const item = document.createElement('li');
    item.dataset.id = String(recent.id);
    const again = document.createElement('button');
    again.type = 'button';
    again.className = 'again';
    again.textContent = recent.name;
    again.setAttribute('aria-label', t.openAgain(recent.kind, recent.name));
    again.addEventListener('click', () => openAgain(recent));
    const what = document.createElement('span');
    what.className = 'what';
    what.textContent = t.recentKind[recent.kind];
    item.append(again, what);
    const status = found.get(recent.id);
    if (status) {
      const note = document.createElement('span');
      note.className = `note ${status}`;
      note.textContent = status === 'gone' ? t.recentGone : t.recentDenied;
      item.append(note);
    }
    const forget = document.createElement('button');
    forget.type = 'button';
    forget.className = 'forget';
    forget.textContent = t.forgetShort;
    forget.setAttribute('aria-label', t.forget(recent.name));
    forget.addEventListener('click', () => forgetRecent(recent.id));
    item.append(forget);
    return item;
  });
  $('recent-list').replaceChildren(...items);
  if (focused && !section.hidden) {
    const item = items.find((li) => Number(li.dataset.id) === focused.id);
    const target = item?.querySelector(`button.${focused.className}`) ?? items[0]?.querySelector('button.again');
    if (target instanceof HTMLElement) target.focus();
  }
}

/** @param {Recent} recent */
async function openAgain(recent) {
  const how = await reopen(recent.handle);
  if (how === 'gone' || how === 'denied') found.set(recent.id, how); else found.delete(recent.id);
  // What was asked for is open: the toolbar's list closes.
  if (how === 'opened') expanded = false;
  renderRecent();
}
