// @ts-check
// The page: its parts are taking archives in (intake.js), the table of each archive (views.js),
// play (player.js), saving (save.js, zip.js) and the lines that say what happened (summary.js);
// every message to the Worker and the service worker is named in protocol.js. Here they are
// started, the installed page takes the files it is launched with, and the language is switched.
import { openLaunched } from './intake.js';
import { wordPlayer } from './player.js';
import { updateButtons } from './save.js';
import { $, state } from './state.js';
import { renderActivity, renderSummary } from './summary.js';
import { texts } from './texts.js';
import { wordArchive } from './views.js';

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
  renderSummary();
  renderActivity();
}

$('language').addEventListener('click', () => {
  state.lang = state.lang === 'ja' ? 'en' : 'ja';
  state.t = texts[state.lang];
  applyTexts();
});

applyTexts();
updateButtons();

// The installed page opened with files (the manifest's file_handlers): a second launch comes to
// this window, which takes it as it takes a drop.
window.launchQueue?.setConsumer((params) => { if (params.files.length) openLaunched(params.files); });
