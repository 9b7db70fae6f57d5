// @ts-check
// Play: the module's header and the entry's samples, straight from the archive's File, in a bar
// kept over the bottom of the window once something plays: what plays and its archive, previous,
// pause and next, the time, the waveform and the player. The page keeps clear of the bar (its
// scroll-padding, the bar's height), so that no row the focus is on hides under it. What plays
// and whether it is paused is told politely (announce.js). The row that plays is marked, its play
// button pauses it; with "Play through" on, the
// next sound row in the order and filter shown plays when one ends. The Media Session names the
// entry and its archive, so that the system's media keys and controls drive the page, and so do
// the keys "[" and "]" (previous, next). The volume slider sets the player's volume; with "Even
// out loudness" on, each entry plays at a gain that brings the loudness the core measured with its
// peaks to one common level. With "Play on select" on, ↑ and ↓ in a table play the row they land on.
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { announce } from './announce.js';
import { knownWaveOfRow, planAhead, waveOfRow } from './sound.js';
import { $, state } from './state.js';
import { showFailures } from './summary.js';
import { columnsWanted, seek, showPeaks, SEEK_STEP } from './waveform.js';

/**
 * @import { Peaks } from './protocol.js'
 * @import { ArchiveView } from './views.js'
 */

const player = /** @type {HTMLAudioElement} */ ($('player'));
const wavePanel = $('wave-panel');
const nowPlaying = $('now-playing');
const playThrough = /** @type {HTMLInputElement} */ ($('play-through'));
const wave = $('wave');
const toggle = $('toggle');
const previous = $('previous');
const next = $('next');
const time = $('time');
const volume = /** @type {HTMLInputElement} */ ($('volume'));
const evenLoudness = /** @type {HTMLInputElement} */ ($('even-loudness'));
const playOnSelect = /** @type {HTMLInputElement} */ ($('play-on-select'));
/** @type {string | null} */
let playUrl = null;
/** The row in the player, by its archive's view and its entry. @type {{view: ArchiveView, row: number} | null} */
let playing = null;
/** Counts the plays, so that one overtaken by a newer click stops where it is. */
let plays = 0;
/** From a new entry's src until it plays: its start is told as what plays now, not as a playing on. */
let starting = false;

/**
 * @typedef {object} PlayerTables what the player tells the tables (views.js, as page.js connects them)
 * @property {(view: ArchiveView, row: number) => void} markUndecodable
 */
/** @type {PlayerTables} */
let tables;
/** @param {PlayerTables} to */
export function connectPlayer(to) { tables = to; }

/** Whether `row` of `view` is the one in the player. @param {ArchiveView} view @param {number} row */
export const isPlaying = (view, row) => playing !== null && playing.view === view && playing.row === row;

/**
 * The level every entry plays at with "Even out loudness" on: an RMS level in dB of full scale, as
 * the core measures loudness (a sine at a seventh of full scale). Most game sounds are louder, so
 * most are turned down to it; one quieter plays up to the slider's volume at most.
 */
const COMMON_LEVEL = -20;
/** The loudness of each entry measured so far, by view and row: dB, or null for none. @type {WeakMap<ArchiveView, Map<number, number | null>>} */
const levels = new WeakMap();
/** The loudness of the entry in the player: undefined until measured. @type {number | null | undefined} */
let level;

/** The gain that brings `loudness` to the common level, when the switch is on; else 1. @param {number | null | undefined} loudness */
const gainOf = (loudness) => (evenLoudness.checked && typeof loudness === 'number' ? 10 ** ((COMMON_LEVEL - loudness) / 20) : 1);

/**
 * The player's volume: the slider's, times the entry's gain, at most the player's own most (1):
 * the samples are never scaled up, so nothing clips, and the saved files are not touched.
 */
function applyVolume() {
  player.volume = Math.min(1, Number(volume.value) * gainOf(level));
}

volume.addEventListener('input', applyVolume);
evenLoudness.addEventListener('change', applyVolume);

/** Keeps the loudness of the entry in the player as measured. @param {ArchiveView} view @param {number} row @param {number | null} loudness */
function measured(view, row, loudness) {
  let rows = levels.get(view);
  if (!rows) levels.set(view, (rows = new Map()));
  rows.set(row, loudness);
  level = loudness;
  player.dataset.loudness = loudness === null ? '' : String(loudness);
  applyVolume();
}

/** How long a play may take to start before the page shows it anyway (the Worker busy with a save). */
const SHOW_WITHIN_MS = 100;

/** @param {ArchiveView} view @param {number} row */
export async function play(view, row) {
  const ticket = ++plays;
  level = levels.get(view)?.get(row);
  player.dataset.loudness = typeof level === 'number' ? String(level) : '';
  // With "Even out loudness" on, an entry whose loudness is not known yet loads but waits for it
  // (its peaks) before it plays.
  const measure = evenLoudness.checked && level === undefined;
  const before = playing;
  playing = { view, row };
  let marked = false;
  let shown = false;
  // The row marked, brought into view (with the focus, if its table has it) and named to the
  // Media Session (unless it gives no sound), as the player takes it.
  const mark = (named = true) => {
    if (marked || ticket !== plays) return;
    marked = true;
    if (before && before.view !== view) before.view.grid.markPlaying(false);
    view.grid.markPlaying(player.paused);
    revealPlaying();
    if (named) nameSession();
  };
  // The bar shown, what plays worded and told. Once the player plays: the layout would otherwise
  // come before the player's load and the Worker's answer, which wait for the page's thread; a
  // start slower than SHOW_WITHIN_MS shows it meanwhile, and so does a wait for the loudness,
  // whose waveform needs the bar's width.
  const present = (named = true) => {
    mark(named);
    if (shown || ticket !== plays) return;
    shown = true;
    // A bar shown for the first time takes room at the bottom: the row is brought above it.
    if (wavePanel.hidden) {
      wavePanel.hidden = false;
      revealPlaying();
    }
    wordNowPlaying();
    wordTransport();
    announce(state.t.announcePlaying(view.names[row], view.info.archive));
    showPeaks(null, 0);
  };
  const ask = () => /** @type {Promise<Peaks>} */ (
    call(ToWorker.peaks, { archive: view.id, index: row, columns: columnsWanted() }));
  if (measure) present();
  const soon = setTimeout(() => present(), SHOW_WITHIN_MS);
  let peaks = measure ? ask() : null;
  // A row whose plan is known starts at once, in the click; else once the Worker planned it.
  const ready = knownWaveOfRow(view, row);
  const sound = ready !== undefined ? ready : await waveOfRow(view, row);
  if (ticket !== plays) return;
  if (!sound) {
    clearTimeout(soon);
    present(false);
    return;
  }
  start(sound.blob, !measure);
  mark();
  if (!peaks) {
    // The waveform is asked for once the player plays: the Worker's read of the entry for its
    // peaks would otherwise contend with the player's own for the same bytes.
    await begun;
    clearTimeout(soon);
    present();
    if (ticket !== plays) return;
    peaks = ask();
  }
  try {
    const drawn = await peaks;
    if (ticket !== plays) return;
    measured(view, row, drawn.loudness ?? null);
    if (measure) release();
    if (drawn.failed) showFailures([{ file: view.names[row], reason: drawn.failed }]);
    else if (drawn.readable) showPeaks(drawn.peaks, drawn.duration ?? 0);
  } catch (error) {
    if (ticket !== plays) return;
    // Not measured: it plays at the slider's volume.
    if (measure) { measured(view, row, null); release(); }
    showFailures([failureOf(view.names[row], error)]);
  }
}

/** Settles once the player plays the last WAV it took, fails on it or is refused to play. */
let begun = Promise.resolve();
/** Plays the WAV the player took and holds until its loudness is known; nothing once it played. */
let release = () => {};

/** The player takes a row's WAV, and plays it at once unless told to wait for `release`. @param {Blob} blob @param {boolean} now */
function start(blob, now) {
  const old = playUrl;
  playUrl = URL.createObjectURL(blob);
  starting = true;
  player.src = playUrl;
  if (old) URL.revokeObjectURL(old);
  applyVolume();
  begun = new Promise((resolve) => {
    const done = () => {
      player.removeEventListener('playing', done);
      player.removeEventListener('error', done);
      resolve(undefined);
    };
    player.addEventListener('playing', done);
    player.addEventListener('error', done);
    release = () => {
      release = () => {};
      applyVolume();
      player.play().catch(done);
    };
    if (now) release();
  });
}

/**
 * Readies what the first play needs, once, right after the first archive with a sound opens: the
 * Worker plans its first sound row (which readies the module's code for plans), and a player kept
 * out of the page plays it muted until it starts, which readies the browser's media pipeline and
 * its reads of the archive's File, so that the first click pays for neither.
 * @param {ArchiveView} view
 */
export async function warmPlayer(view) {
  if (warmed) return;
  const first = view.order.find((row) => view.columns.playable[row] === 1);
  if (first === undefined) return;
  warmed = true;
  const sound = await waveOfRow(view, first);
  if (!sound) return;
  const muted = new Audio();
  muted.muted = true;
  const url = URL.createObjectURL(sound.blob);
  const done = () => {
    muted.pause();
    muted.removeAttribute('src');
    muted.load();
    URL.revokeObjectURL(url);
  };
  muted.addEventListener('playing', done, { once: true });
  muted.addEventListener('error', done, { once: true });
  muted.src = url;
  muted.play().catch(done);
}
let warmed = false;

// A play button pointed at or pressed: its row's plan is asked for before the click comes.
document.addEventListener('pointerover', planUnder, { passive: true });
document.addEventListener('pointerdown', planUnder, { passive: true });
/** @param {PointerEvent} event */
function planUnder(event) {
  const button = /** @type {Element} */ (event.target).closest?.('.grid-row button.play');
  if (!button) return;
  const view = state.batch.archives.find((candidate) => candidate.section.contains(button));
  const pos = Number(/** @type {HTMLElement} */ (button.closest('.grid-row')).dataset.pos);
  if (view && pos < view.order.length) planAhead(view, view.order[pos]);
}

/** The row in the player, shown in its table: scrolled into view, and the focus there if the table has it. */
function revealPlaying() {
  if (!playing) return;
  const { view, row } = playing;
  const pos = view.order.indexOf(row);
  if (pos >= 0) view.grid.reveal(pos);
}

/**
 * The sound row `step` rows on from the one in the player (1: next, -1: previous), in each
 * table's order and filter, on into the next table or back into the one before; rows the
 * browser could not decode are passed over. Null past the first or the last.
 * @param {1 | -1} step @returns {{view: ArchiveView, row: number} | null}
 */
function neighbour(step) {
  if (!playing) return null;
  const views = state.batch.archives;
  let v = views.indexOf(playing.view);
  if (v < 0) return null;
  let pos = views[v].order.indexOf(playing.row);
  // A row the filter hides now: the next is the first row shown, and there is no previous.
  if (pos < 0) { if (step < 0) return null; pos = -1; }
  for (;;) {
    const view = views[v];
    for (pos += step; pos >= 0 && pos < view.order.length; pos += step) {
      const row = view.order[pos];
      if (view.columns.playable[row] && !view.undecodable?.[row]) return { view, row };
    }
    v += step;
    if (v < 0 || v >= views.length) return null;
    pos = step > 0 ? -1 : views[v].order.length;
  }
}

/** Plays the previous or the next sound row; false when there is none. @param {1 | -1} step */
function playNeighbour(step) {
  const next = neighbour(step);
  if (next) play(next.view, next.row);
  return next !== null;
}

/** Pauses the player, or plays on. */
export function togglePause() {
  if (!player.src) return;
  if (player.paused) player.play().catch(() => {});
  else player.pause();
}

player.addEventListener('ended', () => { if (playThrough.checked) playNeighbour(1); });

// The row that plays and the bar's button say whether it is paused; a pause and a playing on
// that the user asked for are told.
for (const type of ['play', 'pause']) {
  player.addEventListener(type, () => {
    if (!playing) return;
    playing.view.grid.markPlaying(player.paused);
    wordTransport();
    if (starting) { if (type === 'play') starting = false; return; }
    const name = playing.view.names[playing.row];
    if (type === 'pause' && !player.ended) announce(state.t.announcePaused(name));
    if (type === 'play') announce(state.t.announceResumed(name));
  });
}
for (const type of ['timeupdate', 'durationchange', 'loadedmetadata', 'emptied']) player.addEventListener(type, showTime);

toggle.addEventListener('click', togglePause);
previous.addEventListener('click', () => { playNeighbour(-1); });
next.addEventListener('click', () => { playNeighbour(1); });

// The bar's height is what the page keeps clear at its bottom: rows brought into view land above it.
if (typeof ResizeObserver === 'function') {
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--player-height', `${wavePanel.hidden ? 0 : wavePanel.offsetHeight}px`);
  }).observe(wavePanel);
}

/** Seconds as m:ss.s. @param {number} seconds */
function clock(seconds) {
  const tenths = Math.max(0, Math.floor((Number.isFinite(seconds) ? seconds : 0) * 10));
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  return `${minutes}:${String(Math.floor(rest / 10)).padStart(2, '0')}.${rest % 10}`;
}

function showTime() {
  time.textContent = playing ? state.t.position(clock(player.currentTime), clock(player.duration)) : '';
}

// The browser cannot decode the entry (a sample width it has no decoder for, no rate): its row
// says so, and it still saves; play through goes on with the next. Any other failure of the
// player is shown as such.
player.addEventListener('error', () => {
  if (!playing || player.src !== playUrl) return;
  const { view, row } = playing;
  const error = player.error;
  if (error?.code === MediaError.MEDIA_ERR_DECODE || error?.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED) {
    tables.markUndecodable(view, row);
    showPeaks(null, 0);
  } else {
    showFailures([{ file: view.names[row], reason: error?.message || state.t.playFailed }]);
  }
  if (playThrough.checked) playNeighbour(1);
});

// "Play on select": ↑ or ↓ that moved the focus to a row of a table (the table took the key)
// plays that row, or stops the one before on a row without a sound.
document.addEventListener('keydown', (event) => {
  if (!playOnSelect.checked || !event.defaultPrevented || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const landed = /** @type {HTMLElement | null} */ (document.activeElement?.closest('.grid-body .grid-row') ?? null);
  if (!landed) return;
  const view = state.batch.archives.find((candidate) => candidate.section.contains(landed));
  const row = view?.order[Number(landed.dataset.pos)];
  if (!view || row === undefined) return;
  if (view.columns.playable[row] && !view.undecodable?.[row]) {
    if (!isPlaying(view, row)) play(view, row);
  } else if (!player.paused) {
    player.pause();
  }
});

// "[" and "]" anywhere but in a text field: the previous and the next sound row.
document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
  const target = /** @type {HTMLElement} */ (event.target);
  if (target.matches('input[type="search"], input[type="text"], textarea')) return;
  if (event.key === '[' || event.key === ']') {
    event.preventDefault();
    playNeighbour(event.key === ']' ? 1 : -1);
  }
});
wave.addEventListener('keydown', (event) => {
  if (event.key === ' ' && !event.altKey && !event.ctrlKey && !event.metaKey) {
    event.preventDefault();
    togglePause();
  }
});

// The Media Session: what plays, and the system's controls.
const session = 'mediaSession' in navigator ? navigator.mediaSession : null;

function nameSession() {
  if (!session || !playing || typeof MediaMetadata !== 'function') return;
  const { view, row } = playing;
  session.metadata = new MediaMetadata({
    title: view.names[row],
    album: view.info.archive,
    artist: 'MiruWav',
    artwork: [{ src: 'icon-192.png', sizes: '192x192', type: 'image/png' }, { src: 'icon-512.png', sizes: '512x512', type: 'image/png' }],
  });
}

function tellPosition() {
  if (!session || !(player.duration > 0) || !Number.isFinite(player.duration)) return;
  try {
    session.setPositionState({ duration: player.duration, playbackRate: player.playbackRate || 1,
      position: Math.min(player.currentTime, player.duration) });
  } catch {
    // A position the browser refuses (none yet) is left for the next event.
  }
}

if (session) {
  /** @type {[MediaSessionAction, MediaSessionActionHandler][]} */
  const actions = [
    ['play', () => { player.play().catch(() => {}); }],
    ['pause', () => player.pause()],
    ['previoustrack', () => { playNeighbour(-1); }],
    ['nexttrack', () => { playNeighbour(1); }],
    ['seekto', (details) => { if (details.seekTime !== undefined) seek(details.seekTime); }],
    ['seekbackward', (details) => seek(player.currentTime - (details.seekOffset ?? 10 * SEEK_STEP))],
    ['seekforward', (details) => seek(player.currentTime + (details.seekOffset ?? 10 * SEEK_STEP))],
  ];
  for (const [action, handler] of actions) {
    try {
      session.setActionHandler(action, handler);
    } catch {
      // A browser without this action leaves it to its own controls.
    }
  }
  player.addEventListener('play', () => { session.playbackState = 'playing'; });
  player.addEventListener('pause', () => { session.playbackState = 'paused'; });
  for (const type of ['loadedmetadata', 'seeked', 'ratechange', 'play', 'pause']) player.addEventListener(type, tellPosition);
}

function wordTransport() {
  const { t } = state;
  toggle.setAttribute('aria-label', player.paused ? t.resumePlayer : t.pausePlayer);
  toggle.classList.toggle('paused', player.paused);
  previous.setAttribute('aria-label', t.previous);
  next.setAttribute('aria-label', t.next);
}

function wordNowPlaying() {
  nowPlaying.textContent = playing ? state.t.nowPlaying(playing.view.names[playing.row], playing.view.info.archive) : '';
}

export function wordPlayer() {
  player.setAttribute('aria-label', state.t.player);
  wave.setAttribute('aria-label', state.t.waveform);
  wavePanel.setAttribute('aria-label', state.t.playerBar);
  wordNowPlaying();
  wordTransport();
  showTime();
  if (playing) playing.view.grid.markPlaying(player.paused);
}
