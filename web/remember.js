// @ts-check
// What the page remembers from one visit to the next, in this browser only: the language, the
// play-through switch, the player's volume, the "even out loudness" and "play on select"
// switches, and the folders and archives opened last. A browser that keeps nothing (storage
// refused, a private window's quota) leaves the page as it starts.

const KEY = 'miruwav.settings';

/** @typedef {{lang?: 'en' | 'ja', playThrough?: boolean, volume?: number, evenLoudness?: boolean, playOnSelect?: boolean}} Settings */

/** @returns {Settings} */
export function remembered() {
  try {
    const value = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    if (!value || typeof value !== 'object') return {};
    /** @type {Settings} */
    const settings = {};
    if (value.lang === 'en' || value.lang === 'ja') settings.lang = value.lang;
    if (typeof value.playThrough === 'boolean') settings.playThrough = value.playThrough;
    if (typeof value.volume === 'number' && value.volume >= 0 && value.volume <= 1) settings.volume = value.volume;
    if (typeof value.evenLoudness === 'boolean') settings.evenLoudness = value.evenLoudness;
    if (typeof value.playOnSelect === 'boolean') settings.playOnSelect = value.playOnSelect;
    return settings;
  } catch {
    return {};
  }
}

/** Keeps `change` over what is remembered. @param {Settings} change */
export function remember(change) {
  try {
    localStorage.setItem(KEY, JSON.stringify({ ...remembered(), ...change }));
  } catch {
    // Storage refused: the page still works, and forgets.
  }
}

// The recent folders and archives: the handles the browser gave for them (its folder picker, a
// drop, the installed page's launch), kept in IndexedDB, newest first, at most RECENT_MOST. Only a
// browser that hands the page such handles to the user's own files keeps them; the others (no
// folder picker, no launch queue) are offered none.
const DATABASE = 'miruwav';
const STORE = 'recent';
const RECENT_MOST = 8;

/**
 * @typedef {object} Recent
 * @property {number} id
 * @property {string} name
 * @property {'file' | 'directory'} kind
 * @property {number} at when it was last opened (ms since the epoch)
 * @property {FileSystemHandle} handle
 *
 * @typedef {'opened' | 'gone' | 'denied' | 'failed'} Reopened how opening a recent one again went:
 *   opened, no longer there, not allowed by the browser, or failed (and said why)
 */

export const keepsHandles = typeof indexedDB !== 'undefined' && typeof FileSystemHandle !== 'undefined'
  && (typeof window.showDirectoryPicker === 'function' || 'launchQueue' in window);

/** @type {Promise<IDBDatabase> | null} */
let opened = null;
/** @returns {Promise<IDBDatabase>} */
function database() {
  opened ??= new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'id', autoIncrement: true });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  return opened;
}

/**
 * Runs `work` on the store in one transaction, and gives what it gives once the transaction is done.
 * @template T @param {IDBTransactionMode} mode @param {(store: IDBObjectStore) => T} work @returns {Promise<T>}
 */
async function inStore(mode, work) {
  const transaction = (await database()).transaction(STORE, mode);
  const result = work(transaction.objectStore(STORE));
  await new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
  return result;
}

/** Every recent folder and archive, newest first; none where nothing is kept. @returns {Promise<Recent[]>} */
export async function recentList() {
  if (!keepsHandles) return [];
  try {
    const request = await inStore('readonly', (store) => store.getAll());
    return /** @type {Recent[]} */ (request.result).sort((a, b) => b.at - a.at);
  } catch {
    return [];
  }
}

/** @type {Set<() => void>} */
const listeners = new Set();
/** Calls `listener` whenever the recent list changes. @param {() => void} listener */
export function onRecentChange(listener) { listeners.add(listener); }

// Changes go one after the other, so that two opens close together keep both.
let changes = Promise.resolve();
/** @param {() => Promise<unknown>} change */
function changeRecent(change) {
  changes = changes.then(change).catch(() => {
    // Storage refused: the page still opens what it is given, and does not remember it.
  }).then(() => { for (const listener of listeners) listener(); });
  return changes;
}

/**
 * Remembers `handles` as opened now, the same folder or file once (the browser says which are the
 * same), and forgets the oldest past RECENT_MOST.
 * @param {readonly FileSystemHandle[]} handles
 */
export function rememberHandles(handles) {
  if (!keepsHandles || !handles.length) return Promise.resolve();
  return changeRecent(async () => {
    const kept = await recentList();
    /** @type {(Omit<Recent, 'id'> & {id?: number})[]} */
    const put = [];
    const now = Date.now();
    for (const [n, handle] of handles.slice(0, RECENT_MOST).entries()) {
      let same;
      for (const recent of kept) if (await recent.handle.isSameEntry(handle)) same = recent;
      // Those given together keep their order: the first is the newest.
      put.push({ ...(same ? { id: same.id } : {}), name: handle.name, kind: handle.kind, at: now - n, handle });
    }
    const newest = [...put, ...kept.filter((recent) => !put.some((p) => p.id === recent.id))];
    const dropped = newest.slice(RECENT_MOST).filter((recent) => recent.id !== undefined);
    await inStore('readwrite', (store) => {
      for (const recent of put) store.put(recent);
      for (const recent of dropped) store.delete(/** @type {number} */ (recent.id));
    });
  });
}

/** Forgets the recent folder or archive `id`. @param {number} id */
export function forgetRecent(id) {
  return changeRecent(() => inStore('readwrite', (store) => { store.delete(id); }));
}
