// @ts-check
// The waveform of the entry that plays: its peaks (from the core, through the Worker) drawn on a
// canvas at the screen's own pixel density, in the page's colours, with a play head. It is a
// slider: a click or a drag seeks, and so do the arrow keys, Page Up and Down, Home and End.
import { $, state } from './state.js';

/** Seconds an arrow key moves; Page Up and Down move ten times as far. The page's words say so (texts.js). */
export const SEEK_STEP = 1;

const canvas = /** @type {HTMLCanvasElement} */ ($('wave'));
const player = /** @type {HTMLAudioElement} */ ($('player'));
const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));

/** The peaks shown: per column its least then its greatest value. @type {Float32Array | null} */
let peaks = null;
/** The entry's duration as the core counts it, until the player knows its own. */
let knownDuration = 0;
/** The unplayed and the played waveform at the canvas's size, drawn once a change. @type {{base: OffscreenCanvas | HTMLCanvasElement, played: OffscreenCanvas | HTMLCanvasElement} | null} */
let layers = null;
let frame = 0;

/** The columns a waveform of the canvas's present width takes: one a device pixel, up to the module's most. */
export function columnsWanted() {
  fitCanvas();
  return Math.max(1, Math.min(state.constants.mostColumns, canvas.width));
}

/** Device pixels for the canvas's CSS size: sharp at any devicePixelRatio. */
function fitCanvas() {
  const { width, height } = canvas.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    layers = null;
  }
}

/** Shows the waveform of a new entry: none yet (`values` null) while its peaks are on the way. @param {Float32Array | null} values @param {number} duration */
export function showPeaks(values, duration) {
  peaks = values;
  knownDuration = duration;
  layers = null;
  canvas.dataset.drawn = '';
  draw();
}

function duration() {
  return Number.isFinite(player.duration) && player.duration > 0 ? player.duration : knownDuration;
}

/** @param {string} name */
const colour = (name) => getComputedStyle(canvas).getPropertyValue(name).trim();

/** Draws the peaks, once in each colour, into a layer of the canvas's size. */
function makeLayers() {
  const { width, height } = canvas;
  /** @param {string} fill */
  const layer = (fill) => {
    const made = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height) : document.createElement('canvas');
    made.width = width;
    made.height = height;
    const draw = /** @type {CanvasRenderingContext2D} */ (made.getContext('2d'));
    draw.fillStyle = fill;
    const middle = height / 2;
    // A line through the middle, so that silence shows.
    draw.fillRect(0, Math.floor(middle), width, Math.max(1, Math.round(window.devicePixelRatio || 1)));
    if (peaks && peaks.length >= 2) {
      const columns = peaks.length / 2;
      for (let x = 0; x < width; ++x) {
        const first = Math.floor((x * columns) / width);
        const last = Math.max(first + 1, Math.floor(((x + 1) * columns) / width));
        let low = 1;
        let high = -1;
        for (let c = first; c < last && c < columns; ++c) {
          low = Math.min(low, peaks[2 * c]);
          high = Math.max(high, peaks[2 * c + 1]);
        }
        if (high < low) continue;
        const top = Math.floor(middle - high * middle);
        const bottom = Math.ceil(middle - low * middle);
        draw.fillRect(x, top, 1, Math.max(1, bottom - top));
      }
    }
    return made;
  };
  layers = { base: layer(colour('--wave')), played: layer(colour('--wave-played')) };
}

/** Draws the waveform with the play head where the player is. */
export function draw() {
  fitCanvas();
  if (!layers) makeLayers();
  const { width, height } = canvas;
  const total = duration();
  const at = total > 0 ? Math.min(1, player.currentTime / total) : 0;
  const x = Math.round(at * width);
  const drawn = /** @type {{base: CanvasImageSource, played: CanvasImageSource}} */ (layers);
  context.clearRect(0, 0, width, height);
  context.drawImage(drawn.base, 0, 0);
  if (x > 0) context.drawImage(drawn.played, 0, 0, x, height, 0, 0, x, height);
  const head = Math.max(2, Math.round(2 * (window.devicePixelRatio || 1)));
  context.fillStyle = colour('--text');
  context.fillRect(Math.min(width - head, Math.max(0, x - head / 2)), 0, head, height);
  if (peaks) canvas.dataset.drawn = 'yes';
  describe(total);
}

/** The slider's value: the time, to a tenth of a second; set only when it changes, so that a screen reader is not told 60 times a second. @param {number} total */
function describe(total) {
  const now = Math.min(player.currentTime, total || player.currentTime);
  /** @type {Record<string, string>} */
  const values = {
    'aria-valuemin': '0',
    'aria-valuemax': (Math.round(total * 10) / 10).toFixed(1),
    'aria-valuenow': (Math.round(now * 10) / 10).toFixed(1),
    'aria-valuetext': state.t.position(clock(now), clock(total)),
  };
  for (const [name, value] of Object.entries(values)) if (canvas.getAttribute(name) !== value) canvas.setAttribute(name, value);
}

/** m:ss.s @param {number} seconds */
function clock(seconds) {
  const tenths = Math.round(seconds * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths - minutes * 600) / 10;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest.toFixed(1)}`;
}

/** @param {number} seconds */
export function seek(seconds) {
  const total = duration();
  if (!(total > 0)) return;
  player.currentTime = Math.max(0, Math.min(total, seconds));
  draw();
}

// The play head moves a frame at a time while the player plays.
function tick() {
  draw();
  frame = player.paused ? 0 : requestAnimationFrame(tick);
}
// From `playing`, not `play`: the head stays put while the player loads, and the frames' drawing
// would hold up the load, which waits for the page's thread too.
player.addEventListener('playing', () => { if (!frame) frame = requestAnimationFrame(tick); });
for (const type of ['seeked', 'timeupdate', 'durationchange', 'pause', 'ended']) player.addEventListener(type, () => draw());

/** @param {PointerEvent} event */
function seekToPointer(event) {
  const { left, width } = canvas.getBoundingClientRect();
  if (width > 0) seek(((event.clientX - left) / width) * duration());
}
canvas.addEventListener('pointerdown', (event) => {
  if (event.button !== 0) return;
  canvas.setPointerCapture(event.pointerId);
  seekToPointer(event);
});
canvas.addEventListener('pointermove', (event) => { if (canvas.hasPointerCapture(event.pointerId)) seekToPointer(event); });
canvas.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  /** @type {Record<string, () => number>} */
  const moves = {
    ArrowLeft: () => player.currentTime - SEEK_STEP,
    ArrowDown: () => player.currentTime - SEEK_STEP,
    ArrowRight: () => player.currentTime + SEEK_STEP,
    ArrowUp: () => player.currentTime + SEEK_STEP,
    PageDown: () => player.currentTime - 10 * SEEK_STEP,
    PageUp: () => player.currentTime + 10 * SEEK_STEP,
    Home: () => 0,
    End: () => duration(),
  };
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  seek(move());
});

// New colours (the system's light or dark) and a new size or pixel density redraw the layers.
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => { layers = null; draw(); });
if (typeof ResizeObserver === 'function') new ResizeObserver(() => draw()).observe(canvas);
function watchDensity() {
  matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => { draw(); watchDensity(); }, { once: true });
}
watchDensity();
