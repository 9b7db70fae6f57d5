// The page: takes archives in (buttons, drops), shows a table for each, plays an entry, saves into
// a folder (through the Worker) or as one streamed zip (through the service worker), and words
// what happened. Everything the module decides arrives as data from worker.js.
import { texts } from './texts.js';
import { Grid } from './grid.js';

const $ = (id) => document.getElementById(id);
const KINDS = ['sound', 'other', 'short', 'unreadable', 'damaged'];
const MIB = 1024 * 1024;

let lang = (navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
let t = texts[lang];

// --- The Worker, as calls that answer once and may report progress on the way.
const worker = new Worker('worker.js');
const calls = new Map();
let nextCall = 1;
let peakHeap = 0;
worker.onmessage = ({ data }) => {
  const pending = calls.get(data.re);
  if (!pending) return;
  if (data.progress) { pending.progress?.(data.progress); return; }
  calls.delete(data.re);
  if (data.heap) peakHeap = Math.max(peakHeap, data.heap);
  if (data.error !== undefined) pending.reject(new Error(data.error));
  else pending.resolve(data.result);
};
worker.onerror = (event) => {
  event.preventDefault();
  const reason = event.message || 'the converter could not be loaded';
  for (const pending of calls.values()) pending.reject(new Error(reason));
  calls.clear();
};

function call(type, data = {}, { transfer = [], progress } = {}) {
  const re = nextCall++;
  return new Promise((resolve, reject) => {
    calls.set(re, { resolve, reject, progress });
    worker.postMessage({ ...data, type, re }, transfer);
  });
}

// --- State of the batch on the page.
let batch = { archives: [], rejected: [], failed: [] };
let generation = 0;
let saving = null; // {stop(), mode} while a save runs
let summary = null; // what the last save reported, as data, worded by renderSummary
let playUrl = null;

const archivesBox = $('archives');
const player = $('player');
const filter = $('filter');

// --- Words.
function applyTexts() {
  document.documentElement.lang = lang;
  for (const node of document.querySelectorAll('[data-text]')) node.textContent = t[node.dataset.text];
  $('language').textContent = t.language;
  $('language').lang = lang === 'ja' ? 'en' : 'ja';
  player.setAttribute('aria-label', t.player);
  for (const view of batch.archives) wordArchive(view);
  for (const view of batch.rejected) wordArchive(view);
  renderSummary();
  renderActivity();
}

$('language').addEventListener('click', () => {
  lang = lang === 'ja' ? 'en' : 'ja';
  t = texts[lang];
  applyTexts();
});

// --- Taking archives in.
function refuse() {
  const alert = $('alert');
  alert.textContent = '';
  // A fresh text node, so that a second refusal is announced again.
  requestAnimationFrame(() => { alert.textContent = t.busy; });
  alert.dataset.shown = 'busy';
}

// The chooser opens even while saving (the save may be over by the time files are picked); what
// is picked while a save runs is refused.
$('open-files').addEventListener('click', () => $('file-input').click());
$('open-folder').addEventListener('click', () => $('folder-input').click());
$('file-input').addEventListener('change', (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  if (saving) refuse(); else if (files.length) openFiles(files);
});
$('folder-input').addEventListener('change', (event) => {
  // The folder picker lists the whole tree; the folder stands for the archives directly inside it.
  const files = [...event.target.files].filter((file) => (file.webkitRelativePath || '').split('/').length === 2);
  event.target.value = '';
  if (saving) { refuse(); return; }
  archivesOf(files).then((archives) => { if (saving) refuse(); else openFiles(archives); });
});

// The archives among a folder's files (anything with a name), in the order the window takes them,
// as the module chooses them. No file name holds a slash, so one joins them.
async function archivesOf(files) {
  const order = await call('folder', { names: files.map((file) => file.name).join('/') });
  return order.map((n) => files[n]);
}

let dragDepth = 0;
const veil = $('drop-veil');
const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  if (++dragDepth === 1) veil.classList.add('shown');
});
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('dragleave', (event) => {
  if (!carriesFiles(event)) return;
  if (--dragDepth <= 0) { dragDepth = 0; veil.classList.remove('shown'); }
});
document.addEventListener('drop', (event) => {
  if (!event.dataTransfer) return;
  event.preventDefault();
  dragDepth = 0;
  veil.classList.remove('shown');
  if (saving) { refuse(); return; }
  // The entries must be taken while the drop event lasts.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const plain = [...event.dataTransfer.files];
  filesOfDrop(entries, plain).then((files) => {
    if (saving) refuse(); else if (files.length) openFiles(files);
  });
});

async function filesOfDrop(entries, plain) {
  if (!entries.length || entries.some((entry) => !entry)) return plain;
  const files = [];
  for (const entry of entries) {
    if (entry.isFile) files.push(await fileOf(entry));
    else if (entry.isDirectory) {
      const inside = (await listFolder(entry)).filter((child) => child.isFile);
      files.push(...await Promise.all((await archivesOf(inside)).map(fileOf)));
    }
  }
  return files;
}
const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
async function listFolder(entry) {
  const reader = entry.createReader();
  const all = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) return all;
    all.push(...some);
  }
}

async function openFiles(files) {
  const mine = ++generation;
  $('alert').textContent = '';
  summary = null;
  renderSummary();
  for (const view of [...batch.archives, ...batch.rejected]) view.section.remove();
  batch = { archives: [], rejected: [], failed: [] };
  updateButtons();
  $('hint').hidden = true;
  try {
    await call('reset');
  } catch (error) {
    batch.failed.push({ file: files[0].name, reason: error.message });
  }
  for (const file of files) {
    if (mine !== generation) return;
    activity = { kind: 'opening', name: file.name };
    renderActivity();
    let opened;
    try {
      opened = await call('open', { file });
    } catch (error) {
      if (mine !== generation) return;
      batch.failed.push({ file: file.name, reason: error.message });
      showFailures();
      continue;
    }
    if (mine !== generation) return;
    addArchive(file, opened);
    updateButtons();
  }
  activity = null;
  renderActivity();
  // Which sounds a later entry of the same name replaces: after every table is shown.
  for (const view of batch.archives) {
    if (!view.names.length) continue;
    let flags;
    try {
      flags = await call('written', { archive: view.id });
    } catch {
      continue;
    }
    if (mine !== generation) return;
    view.written = flags;
    view.grid.reset(true);
  }
}

function showFailures() {
  summary = { failures: batch.failed, openOnly: true };
  renderSummary();
}

// --- One archive's section and table.
let sectionCount = 0;
function addArchive(file, { info, columns, names }) {
  const id = `archive-${++sectionCount}`;
  const section = document.createElement('section');
  section.className = 'archive';
  section.setAttribute('aria-labelledby', `${id}-name`);
  const heading = document.createElement('h2');
  heading.id = `${id}-name`;
  heading.textContent = info.archive;
  section.append(heading);
  const view = { id: info.id, info, file, section };
  if (!info.handle) {
    view.rejectedLine = paragraph('rejected');
    section.append(view.rejectedLine);
    batch.rejected.push(view);
    archivesBox.append(section);
    wordArchive(view);
    return;
  }
  if (info.damaged > 0) {
    view.damageLine = paragraph('damage');
    section.append(view.damageLine);
  }
  Object.assign(view, {
    columns,
    names: columns.index.length ? names.split('\n') : [],
    lower: null,
    selected: new Uint8Array(columns.index.length),
    selectedCount: 0,
    order: null,
  });
  const tools = document.createElement('div');
  tools.className = 'archive-tools';
  const label = document.createElement('label');
  view.selectShown = document.createElement('input');
  view.selectShown.type = 'checkbox';
  view.selectShownText = document.createElement('span');
  label.append(view.selectShown, view.selectShownText);
  view.count = document.createElement('span');
  view.count.className = 'count';
  tools.append(label, view.count);
  section.append(tools);
  view.selectShown.addEventListener('change', () => selectShown(view, view.selectShown.checked));

  view.grid = new Grid(sourceOf(view), info.archive, t.columns);
  view.grid.texts = t;
  section.append(view.grid.box);
  batch.archives.push(view);
  archivesBox.append(section);
  filterView(view, filter.value);
  wordArchive(view);
}

function paragraph(className) {
  const p = document.createElement('p');
  p.className = className;
  return p;
}

function wordArchive(view) {
  const { info } = view;
  if (view.rejectedLine) { view.rejectedLine.textContent = t.rejected(info); return; }
  if (view.damageLine) view.damageLine.textContent = t.damage(info);
  view.selectShownText.textContent = t.selectShown;
  view.count.textContent = t.shown(view.order.length, view.names.length);
  view.grid.texts = t;
  view.grid.setColumns(t.columns);
  view.grid.reset(true);
}

// printf's "%.3f": the nearest of the three-decimal numbers, a tie going to the even one.
function threeDecimals(value) {
  const fixed = value.toFixed(3);
  const exact = value.toFixed(20);
  const dot = exact.indexOf('.');
  if (!/^50*$/.test(exact.slice(dot + 4))) return fixed;
  const down = exact.slice(0, dot + 4);
  const last = Number(down[down.length - 1]);
  return last % 2 === 0 ? down : fixed;
}

function noteOf(view, row) {
  const kind = KINDS[view.columns.kind[row]];
  const flags = view.columns.flags[row];
  if (kind === 'sound') return !(flags & 1) ? t.notes.noFile : view.written && !view.written[row] ? t.notes.replaced : '';
  return t.notes[kind];
}

const plain = (value) => (Number.isNaN(value) ? '' : String(value));

function sourceOf(view) {
  const { columns } = view;
  const rowOf = (pos) => view.order[pos];
  return {
    count: () => view.order.length,
    cells(pos) {
      const row = rowOf(pos);
      const duration = columns.duration[row];
      return [
        String(columns.index[row]),
        view.names[row],
        t.kinds[KINDS[columns.kind[row]]],
        plain(columns.channels[row]),
        plain(columns.rate[row]),
        plain(columns.bits[row]),
        Number.isNaN(duration) ? '' : threeDecimals(duration),
        String(columns.size[row]),
        noteOf(view, row),
      ];
    },
    name: (pos) => view.names[rowOf(pos)],
    kindClass: (pos) => `kind-${KINDS[columns.kind[rowOf(pos)]]}`,
    playable: (pos) => columns.kind[rowOf(pos)] === 0 && (columns.flags[rowOf(pos)] & 1) === 1,
    selected: (pos) => view.selected[rowOf(pos)] === 1,
    select(pos, on) {
      const row = rowOf(pos);
      if (view.selected[row] === (on ? 1 : 0)) return;
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
      updateSelectShown(view);
      updateButtons();
    },
    play: (pos) => play(view, rowOf(pos)),
  };
}

function selectShown(view, on) {
  for (const row of view.order) {
    if (view.selected[row] !== (on ? 1 : 0)) {
      view.selected[row] = on ? 1 : 0;
      view.selectedCount += on ? 1 : -1;
    }
  }
  view.grid.redrawSelection();
  updateSelectShown(view);
  updateButtons();
}

function updateSelectShown(view) {
  let shownSelected = 0;
  for (const row of view.order) shownSelected += view.selected[row];
  view.selectShown.checked = view.order.length > 0 && shownSelected === view.order.length;
  view.selectShown.indeterminate = shownSelected > 0 && shownSelected < view.order.length;
}

// --- The filter: a case-insensitive part of the name cell.
function filterView(view, query) {
  const wanted = query.toLowerCase();
  const count = view.names.length;
  if (!wanted) {
    view.order = new Uint32Array(count);
    for (let row = 0; row < count; ++row) view.order[row] = row;
  } else {
    if (!view.lower) view.lower = view.names.map((name) => name.toLowerCase());
    const order = new Uint32Array(count);
    let shown = 0;
    for (let row = 0; row < count; ++row) if (view.lower[row].includes(wanted)) order[shown++] = row;
    view.order = order.subarray(0, shown);
  }
  view.count.textContent = t.shown(view.order.length, count);
  updateSelectShown(view);
  view.grid.reset(false);
}

filter.addEventListener('input', () => {
  for (const view of batch.archives) filterView(view, filter.value);
});

// --- Play: the module's header and the entry's samples, straight from the File.
async function play(view, row) {
  let planned;
  try {
    planned = await call('play', { archive: view.id, index: view.columns.index[row] });
  } catch (error) {
    summary = { failures: [{ file: view.names[row], reason: error.message }], openOnly: true };
    renderSummary();
    return;
  }
  if (!planned) return;
  const { header, offset, size } = planned;
  const blob = new Blob([header, view.file.slice(offset, offset + size)], { type: 'audio/wav' });
  const old = playUrl;
  playUrl = URL.createObjectURL(blob);
  player.src = playUrl;
  if (old) URL.revokeObjectURL(old);
  player.play().catch(() => {});
}

// --- Saving.
$('save-all').addEventListener('click', () => save(false));
$('save-selected').addEventListener('click', () => save(true));
$('stop').addEventListener('click', () => saving?.stop());

function updateButtons() {
  const any = batch.archives.length > 0;
  const selected = batch.archives.some((view) => view.selectedCount > 0);
  $('save-all').disabled = !!saving || !any;
  $('save-selected').disabled = !!saving || !selected;
  $('stop').disabled = !saving;
  document.body.classList.toggle('saving', !!saving);
}

function jobsOf(selectedOnly) {
  return batch.archives
    .filter((view) => !selectedOnly || view.selectedCount > 0)
    .map((view) => {
      if (!selectedOnly) return { archive: view.id, indices: '' };
      const indices = [];
      for (let row = 0; row < view.selected.length; ++row) if (view.selected[row]) indices.push(view.columns.index[row]);
      return { archive: view.id, indices: indices.join(',') };
    });
}

let activity = null;
function renderActivity() {
  const line = $('activity');
  if (!activity) line.textContent = '';
  else if (activity.kind === 'opening') line.textContent = t.opening(activity.name);
  else line.textContent = t.saving(activity.name, activity.done, activity.planned);
}

function showProgress(progress) {
  const archiveBar = $('archive-bar');
  const batchBar = $('batch-bar');
  archiveBar.max = Math.max(1, progress.archivePlanned);
  archiveBar.value = progress.archiveDone;
  batchBar.max = Math.max(1, progress.batchTotal);
  batchBar.value = progress.batchDone;
  activity = { kind: 'saving', name: progress.name, done: progress.archiveDone, planned: progress.archivePlanned };
  renderActivity();
}

async function save(selectedOnly) {
  if (saving) { refuse(); return; }
  const jobs = jobsOf(selectedOnly);
  if (!jobs.length) return;
  const views = batch.archives.filter((view) => jobs.some((job) => job.archive === view.id));
  let run;
  if (typeof window.showDirectoryPicker === 'function') {
    let dir;
    try {
      dir = await window.showDirectoryPicker({ id: 'miruwav', mode: 'readwrite' });
    } catch (error) {
      if (error.name === 'AbortError') return;
      finishSave(views, { written: 0, stopped: false, failures: [{ file: '', reason: error.message }] });
      return;
    }
    if (saving) { refuse(); return; }
    run = () => call('save', { jobs, dir }, { progress: showProgress });
    startSaving(() => worker.postMessage({ type: 'stop' }));
  } else {
    let zip = null;
    let stopEarly = false;
    startSaving(() => { if (zip) zip.stop(); else stopEarly = true; });
    run = async () => {
      zip = await startZip(jobs);
      if (stopEarly) zip.stop();
      return zip.done;
    };
  }
  let result;
  try {
    result = await run();
  } catch (error) {
    result = { written: 0, stopped: false, failures: [{ file: '', reason: error.message }] };
  }
  finishSave(views, result);
}

function startSaving(stop) {
  saving = { stop };
  summary = null;
  renderSummary();
  for (const bar of [$('archive-bar'), $('batch-bar')]) { bar.max = 1; bar.value = 0; }
  updateButtons();
}

function finishSave(views, result) {
  saving = null;
  activity = null;
  renderActivity();
  summary = {
    written: result.written,
    stopped: result.stopped,
    damaged: views.filter((view) => view.info.damaged > 0).map((view) => view.info),
    rejected: batch.rejected.map((view) => view.info),
    failures: [...batch.failed, ...result.failures],
    peak: peakHeap,
  };
  renderSummary();
  updateButtons();
}

function renderSummary() {
  const box = $('summary');
  box.replaceChildren();
  if (!summary) return;
  const lines = [];
  if (summary.openOnly) {
    for (const failure of summary.failures) lines.push(t.failed(failure.file, failure.reason));
  } else {
    lines.push(summary.stopped ? t.stopped(summary.written) : t.written(summary.written));
    for (const info of summary.damaged) lines.push(t.damagedLine(info.archive, t.damage(info)));
    if (summary.rejected.length) lines.push(t.notArchives(summary.rejected));
    for (const failure of summary.failures) lines.push(t.failed(failure.file, failure.reason));
    lines.push(t.peak(Math.ceil(summary.peak / MIB)));
  }
  for (const line of lines) {
    const div = document.createElement('div');
    div.textContent = line;
    box.append(div);
  }
}

// --- The zip: the service worker streams it from the Files, the page only follows it.
// A page loaded past the service worker (a forced reload) is never taken by it, so the wait for
// it to take the page has an end.
const CONTROLLER_WAIT_MS = 5000;
// The frame of a finished download stays a while, for browsers that finish writing it late.
const FRAME_LINGER_MS = 60000;
async function serviceWorker() {
  try {
    await swRegistration;
  } catch (error) {
    throw new Error(`${t.noServiceWorker} (${error.message})`);
  }
  await navigator.serviceWorker.ready;
  if (navigator.serviceWorker.controller) return navigator.serviceWorker.controller;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(t.noServiceWorker)), CONTROLLER_WAIT_MS);
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      clearTimeout(timer);
      resolve(navigator.serviceWorker.controller);
    }, { once: true });
  });
}

async function startZip(jobs) {
  const planned = await call('plan', { jobs });
  const controller = await serviceWorker();
  const views = new Map(batch.archives.map((view) => [view.id, view]));
  const single = planned.length === 1 && planned[0].folder;
  const name = single ? `${planned[0].folder}.zip` : 'MiruWav.zip';
  const id = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  const channel = new MessageChannel();
  let finish;
  const done = new Promise((resolve) => { finish = resolve; });
  const accepted = new Promise((resolve, reject) => {
    channel.port1.onmessage = ({ data }) => {
      if (data.type === 'ready') resolve();
      else if (data.type === 'progress') showProgress(data);
      else if (data.type === 'done') finish(data);
      else if (data.type === 'error') reject(new Error(data.reason));
    };
  });
  const zipJobs = planned.map((job) => ({ ...job, file: views.get(job.archive).file }));
  controller.postMessage({ type: 'zip', id, name, jobs: zipJobs }, [channel.port2]);
  await accepted;
  // The service worker lives while it is spoken to; a long download keeps it awake.
  const keepAwake = setInterval(() => controller.postMessage({ type: 'ping', id }), 5000);
  done.finally(() => clearInterval(keepAwake));
  // A hidden frame asks for the zip: a navigation, which the service worker answers in every
  // browser (a download link bypasses it in some), and which the attachment turns into a download.
  const frame = document.createElement('iframe');
  frame.hidden = true;
  frame.title = name;
  frame.src = `zip/${id}/${encodeURIComponent(name)}`;
  document.body.append(frame);
  done.finally(() => setTimeout(() => frame.remove(), FRAME_LINGER_MS));
  return {
    done: done.then(({ written, stopped, failures }) => ({ written, stopped, failures })),
    stop: () => controller.postMessage({ type: 'stop', id }),
  };
}

const swRegistration = 'serviceWorker' in navigator
  ? navigator.serviceWorker.register('sw.js', { type: 'module' }) : Promise.reject(new Error('no service worker'));
swRegistration.catch(() => {});

applyTexts();
updateButtons();
