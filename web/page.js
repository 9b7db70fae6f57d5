// @ts-check
// The page: its features are taking archives in (intake.js), the table of each archive (views.js),
// play (player.js) and saving (save.js, zip.js), side by side; below them the lines that say what
// happened (summary.js), the toolbar's buttons and bars (toolbar.js), a row's sound file
// (sound.js), the Worker's client (worker_client.js) and the shared state (state.js). Every message to
// the Worker and the service worker is named in protocol.js. A feature never imports another:
// here they are connected, the installed page takes the files it is launched with, and the
// language is switched. The recent folders and archives (recent.js) are a feature too.
import { announce } from './announce.js';
import { connectCompare, renderCompared, wordComparisons } from './compare.js';
import './focus.js';
import { connectExport, wordExport } from './export.js';
import { connectIntake, openLaunched, openRemembered } from './intake.js';
import { connectPlayer, isPlaying, play, togglePause, warmPlayer, wordPlayer } from './player.js';
import { connectOverview, markSaved, renderOverview } from './overview.js';
import { connectRecent, renderRecent } from './recent.js';
import { remember, remembered } from './remember.js';
import { connectSave, saveOne } from './save.js';
import { connectSelection, renderSelection } from './selection.js';
import { $, state } from './state.js';
import { renderActivity, renderSummary } from './summary.js';
import { texts } from './texts.js';
import { updateButtons } from './toolbar.js';
import { addArchive, clearSelections, connectViews, filtering, markCompared, markUndecodable, markWritten, removeArchive,
  setCollapsed, setOnlyChanged, wordArchive } from './views.js';

// The rows play and save; intake fills the tables, which the overview lists; the player marks the
// rows it cannot play; a save tells the overview what it wrote. The damage found at an open is
// told as each table comes, beside its line in the table's section.
connectViews({ play, isPlaying, togglePause, save: saveOne, shownChanged: renderOverview, selectionChanged: renderSelection });
connectIntake({
  addArchive(file, opened) {
    const view = addArchive(file, opened);
    if (!('rejectedLine' in view) && view.info.damaged > 0) announce(state.t.damagedLine(view.info.archive, state.t.damage(view.info)));
    if (!('rejectedLine' in view)) warmPlayer(view);
    return view;
  },
  removeArchive,
  markWritten,
  listChanged: () => { renderCompared(); renderOverview(); renderSelection(); renderRecent(); },
});
// A comparison marks the rows and narrows the tables; the overview counts its changes.
connectCompare({ markCompared, setOnlyChanged, listChanged: () => { renderOverview(); renderSelection(); } });
// The list exported gives a compared archive's changes, and its removed files as rows of its
// earlier version.
connectExport({
  changesOf: (view) => view.comparison?.changes ?? null,
  removedOf: (view) => ({ since: view.comparison?.earlier ?? null, earlier: view.comparison?.earlierFile ?? null,
    rows: Uint32Array.from(view.comparison?.removed ?? [], (entry) => entry.index) }),
});
connectPlayer({ markUndecodable });
connectOverview({ setCollapsed, filtering });
connectSave({ saved: markSaved });
connectSelection({ clear: clearSelections });
// A recent folder or archive opens again as intake opens any.
connectRecent({ reopen: openRemembered });

function applyTexts() {
  const { lang, t } = state;
  document.documentElement.lang = lang;
  for (const node of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-text]'))) {
    node.textContent = /** @type {string} */ (t[/** @type {keyof typeof t} */ (node.dataset.text)]);
  }
  $('language').textContent = t.language;
  $('language').lang = lang === 'ja' ? 'en' : 'ja';
  wordPlayer();
  for (const view of state.batch.archives) wordArchive(view);
  for (const view of state.batch.rejected) wordArchive(view);
  wordComparisons();
  renderSummary();
  renderActivity();
  renderOverview();
  renderSelection();
  wordExport();
  renderRecent();
}

$('language').addEventListener('click', () => {
  state.lang = state.lang === 'ja' ? 'en' : 'ja';
  state.t = texts[state.lang];
  remember({ lang: state.lang });
  applyTexts();
});

// The language, the switches and the volume chosen on an earlier visit.
const settings = remembered();
if (settings.lang) { state.lang = settings.lang; state.t = texts[settings.lang]; }
const playThrough = /** @type {HTMLInputElement} */ ($('play-through'));
if (settings.playThrough !== undefined) playThrough.checked = settings.playThrough;
playThrough.addEventListener('change', () => remember({ playThrough: playThrough.checked }));
// The volume slider (player.js takes its value to the player) and the listening switches.
const volume = /** @type {HTMLInputElement} */ ($('volume'));
if (settings.volume !== undefined) {
  volume.value = String(settings.volume);
  volume.dispatchEvent(new Event('input'));
}
volume.addEventListener('change', () => remember({ volume: Number(volume.value) }));
const evenLoudness = /** @type {HTMLInputElement} */ ($('even-loudness'));
if (settings.evenLoudness !== undefined) evenLoudness.checked = settings.evenLoudness;
evenLoudness.addEventListener('change', () => remember({ evenLoudness: evenLoudness.checked }));
const playOnSelect = /** @type {HTMLInputElement} */ ($('play-on-select'));
if (settings.playOnSelect !== undefined) playOnSelect.checked = settings.playOnSelect;
playOnSelect.addEventListener('change', () => remember({ playOnSelect: playOnSelect.checked }));

// A touch screen without a fine pointer cannot drop files: its hint speaks of the buttons only.
if (matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches) $('hint').dataset.text = 'touchHint';

applyTexts();
updateButtons();

// The installed page opened with files (the manifest's file_handlers): a second launch comes to
// this window, which takes it as it takes a drop.
window.launchQueue?.setConsumer((params) => { if (params.files.length) openLaunched(params.files); });
