// @ts-check
// Taking archives in: the two choosers, drops anywhere on the page, the files the system hands
// to the installed page (openLaunched) and the recent ones opened again (openRemembered). A folder
// stands for the archives directly inside it, in the order the module gives; what arrives while a
// save runs is refused. What opens joins what is open (a file already open is not opened twice);
// Close all starts again. The folders and files the browser gives handles for are remembered.
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { keepsHandles, rememberHandles } from './remember.js';
import { $, state } from './state.js';
import { clearRefusal, refuse, showActivity, showFailures, showSummary } from './summary.js';
import { resetBars, updateButtons } from './toolbar.js';

/**
 * @import { Failure, Opened } from './protocol.js'
 * @import { Reopened } from './remember.js'
 * @import { ArchiveView, RejectedView } from './views.js'
 *
 * @typedef {object} IntakeTables what intake hands the archives it opens to (views.js, as page.js
 *   connects them)
 * @property {(file: File, opened: Opened) => ArchiveView | RejectedView} addArchive
 * @property {(view: ArchiveView | RejectedView) => void} removeArchive
 * @property {(view: ArchiveView, writtenRows: Uint8Array) => void} markWritten
 * @property {() => void} listChanged what is open changed (the overview)
 */

/** @type {IntakeTables} */
let tables;
/** @param {IntakeTables} to */
export function connectIntake(to) { tables = to; }

// The chooser opens even while saving (the save may be over by the time files are picked).
$('open-files').addEventListener('click', () => $('file-input').click());
$('close-all').addEventListener('click', () => { if (state.saving) refuse(); else closeAll(); });
// A folder picker where the browser has one: the folder input would ask to "upload" its files.
$('open-folder').addEventListener('click', () => {
  if (typeof window.showDirectoryPicker === 'function') openPicked(window.showDirectoryPicker);
  else $('folder-input').click();
});
$('file-input').addEventListener('change', (event) => {
  const input = /** @type {HTMLInputElement} */ (event.target);
  const files = [...(input.files ?? [])];
  input.value = '';
  if (state.saving) refuse(); else if (files.length) openFiles(files);
});
$('folder-input').addEventListener('change', (event) => {
  const input = /** @type {HTMLInputElement} */ (event.target);
  // The folder picker lists the whole tree; the folder stands for the archives directly inside it.
  const files = [...(input.files ?? [])].filter((file) => (file.webkitRelativePath || '').split('/').length === 2);
  input.value = '';
  if (state.saving) { refuse(); return; }
  archivesOf(files).then((archives) => { if (state.saving) refuse(); else openFiles(archives); });
});

/**
 * Opens the archives directly inside the folder the user picks, as the folder input does: a
 * subfolder is passed over, and only the archives' files are read. A picker dismissed opens nothing.
 * @param {NonNullable<Window['showDirectoryPicker']>} pick
 */
async function openPicked(pick) {
  let dir;
  try {
    dir = await pick({ id: 'miruwav-open', mode: 'read' });
  } catch (error) {
    if (!(error instanceof DOMException && error.name === 'AbortError')) showFailures([failureOf('', error)]);
    return;
  }
  rememberHandles([dir]);
  await openDirectory(dir);
}

/**
 * Opens the archives directly inside `dir`; 'gone' when the folder is no longer there.
 * @param {FileSystemDirectoryHandle} dir @returns {Promise<Reopened>}
 */
async function openDirectory(dir) {
  /** @type {FileSystemFileHandle[]} */
  const handles = [];
  try {
    for await (const handle of dir.values()) if (handle.kind === 'file') handles.push(/** @type {FileSystemFileHandle} */ (handle));
  } catch (error) {
    if (error instanceof DOMException && error.name === 'NotFoundError') return 'gone';
    showFailures([failureOf(dir.name, error)]);
    return 'failed';
  }
  if (state.saving) { refuse(); return 'failed'; }
  const archives = await archivesOf(handles);
  /** @type {File[]} */
  const files = [];
  /** @type {Failure[]} */
  const failed = [];
  for (const handle of archives) {
    try {
      files.push(await handle.getFile());
    } catch (error) {
      failed.push(failureOf(handle.name, error));
    }
  }
  if (state.saving) refuse(); else if (files.length) openFiles(files, failed); else if (failed.length) showFailures(failed);
  return 'opened';
}

/**
 * Opens a recent folder or archive again, added to what is open, asking the browser for leave
 * to read it first where it needs that (a click gives the page the right to ask).
 * @param {FileSystemHandle} handle @returns {Promise<Reopened>}
 */
export async function openRemembered(handle) {
  if (state.saving) { refuse(); return 'failed'; }
  try {
    const mode = { mode: /** @type {'read'} */ ('read') };
    const allowed = (await handle.queryPermission?.(mode)) === 'granted' || (await handle.requestPermission?.(mode)) === 'granted';
    if (!allowed) return 'denied';
  } catch (error) {
    if (error instanceof DOMException && error.name === 'NotFoundError') return 'gone';
    showFailures([failureOf(handle.name, error)]);
    return 'failed';
  }
  if (handle.kind === 'directory') {
    const how = await openDirectory(/** @type {FileSystemDirectoryHandle} */ (handle));
    if (how === 'opened') rememberHandles([handle]);
    return how;
  }
  let file;
  try {
    file = await /** @type {FileSystemFileHandle} */ (handle).getFile();
  } catch (error) {
    if (error instanceof DOMException && error.name === 'NotFoundError') return 'gone';
    showFailures([failureOf(handle.name, error)]);
    return 'failed';
  }
  rememberHandles([handle]);
  if (state.saving) refuse(); else openFiles([file]);
  return 'opened';
}

/**
 * The archives among a folder's files (anything with a name), in the order the window takes them.
 * A folder the module cannot read the names of opens nothing, and says why.
 * @template {{name: string}} T @param {T[]} files @returns {Promise<T[]>}
 */
async function archivesOf(files) {
  try {
    /** @type {number[]} */
    const order = await call(ToWorker.folder, { names: files.map((file) => file.name) });
    return order.map((n) => files[n]);
  } catch (error) {
    showFailures([failureOf('', error)]);
    return [];
  }
}

let dragDepth = 0;
const veil = $('drop-veil');
/** @param {DragEvent} event */
const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  if (++dragDepth === 1) veil.classList.add('shown');
});
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event) || !event.dataTransfer) return;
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
  if (state.saving) { refuse(); return; }
  // The entries must be taken while the drop event lasts, and so must the handles to remember.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  if (keepsHandles) {
    Promise.all(items.map((item) => item.getAsFileSystemHandle?.() ?? null))
      .then((handles) => rememberHandles(handles.filter((handle) => handle !== null))).catch(() => {});
  }
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const plain = [...event.dataTransfer.files];
  filesOfDrop(entries, plain).then((files) => {
    if (state.saving) refuse(); else if (files.length) openFiles(files);
  });
});

/**
 * Opens the files the system hands over when the installed page is chosen to open them, as a drop
 * of those files would: refused while a save runs.
 * @param {readonly FileSystemHandle[]} handles
 */
export async function openLaunched(handles) {
  if (state.saving) { refuse(); return; }
  rememberHandles(handles.filter((handle) => handle.kind === 'file'));
  const files = [];
  // A file gone or unreadable since the launch is said, and the others open.
  const failed = [];
  for (const handle of handles) {
    if (handle.kind !== 'file') continue;
    try {
      files.push(await /** @type {FileSystemFileHandle} */ (handle).getFile());
    } catch (error) {
      failed.push(failureOf(handle.name, error));
    }
  }
  if (state.saving) refuse(); else if (files.length) openFiles(files, failed); else showFailures(failed);
}

/** @param {(FileSystemEntry | null)[]} entries @param {File[]} plain @returns {Promise<File[]>} */
async function filesOfDrop(entries, plain) {
  if (!entries.length || entries.some((entry) => !entry)) return plain;
  const files = [];
  for (const entry of /** @type {FileSystemEntry[]} */ (entries)) {
    if (entry.isFile) files.push(await fileOf(/** @type {FileSystemFileEntry} */ (entry)));
    else if (entry.isDirectory) {
      const inside = (await listFolder(/** @type {FileSystemDirectoryEntry} */ (entry))).filter((child) => child.isFile);
      const archives = /** @type {FileSystemFileEntry[]} */ (await archivesOf(inside));
      files.push(...await Promise.all(archives.map(fileOf)));
    }
  }
  return files;
}
/** @param {FileSystemFileEntry} entry @returns {Promise<File>} */
const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
/** @param {FileSystemDirectoryEntry} entry */
async function listFolder(entry) {
  const reader = entry.createReader();
  /** @type {FileSystemEntry[]} */
  const all = [];
  for (;;) {
    /** @type {FileSystemEntry[]} */
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) return all;
    all.push(...some);
  }
}

/** Closes every archive open, in the page and in the Worker, which frees them and their folders. */
async function closeAll() {
  ++state.generation;
  clearRefusal();
  showSummary(null);
  for (const view of [...state.batch.archives, ...state.batch.rejected]) tables.removeArchive(view);
  state.batch = { archives: [], rejected: [], failed: [] };
  state.opening = false;
  tables.listChanged();
  resetBars();
  updateButtons();
  showActivity(null);
  $('hint').hidden = false;
  /** @type {HTMLButtonElement} */ ($('close-all')).disabled = true;
  try {
    await call(ToWorker.reset, {});
  } catch (error) {
    showFailures([failureOf('', error)]);
  }
}

/** The same file as one open: its name, size and time of change. @param {File} a @param {File} b */
const sameFile = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

/**
 * Adds `files` to what is open, a table each, in their order, but those open already; `failed`
 * says what could not be taken in before. The failures said are this open's.
 * @param {File[]} given @param {Failure[]} [failed]
 */
async function openFiles(given, failed = []) {
  const mine = ++state.generation;
  clearRefusal();
  showSummary(null);
  const { batch } = state;
  const files = given.filter((file) => ![...batch.archives, ...batch.rejected].some((view) => sameFile(view.file, file)));
  state.batch = { archives: batch.archives, rejected: batch.rejected, failed: [...failed] };
  if (failed.length) showFailures(state.batch.failed);
  if (!files.length) return;
  state.opening = true;
  resetBars();
  updateButtons();
  $('hint').hidden = true;
  /** @type {HTMLButtonElement} */ ($('close-all')).disabled = false;
  // The module's constants, asked once, before the first table: its kinds and limits word them.
  if (!state.constants.kinds.length) {
    try {
      state.constants = await call(ToWorker.constants, {});
    } catch (error) {
      if (mine !== state.generation) return;
      // No table can be shown without them: every file says why.
      state.batch.failed.push(...files.map((file) => failureOf(file.name, error)));
      showFailures(state.batch.failed);
      state.opening = false;
      updateButtons();
      return;
    }
  }
  // Save stays disabled until the last archive has opened, whatever ends the opening.
  try {
    for (const file of files) {
      if (mine !== state.generation) return;
      showActivity({ kind: 'opening', name: file.name });
      let opened;
      try {
        opened = await call(ToWorker.open, { file });
      } catch (error) {
        if (mine !== state.generation) return;
        state.batch.failed.push(failureOf(file.name, error));
        showFailures(state.batch.failed);
        continue;
      }
      if (mine !== state.generation) return;
      const view = tables.addArchive(file, opened);
      if ('rejectedLine' in view) state.batch.rejected.push(view); else state.batch.archives.push(view);
      tables.listChanged();
      updateButtons();
    }
  } finally {
    if (mine === state.generation) {
      state.opening = false;
      updateButtons();
    }
  }
  showActivity(null);
  // Which sounds a later entry of the same name replaces: after every table is shown.
  for (const view of state.batch.archives) {
    if (view.writtenRows) continue;
    if (!view.names.length) continue;
    let writtenRows;
    try {
      writtenRows = await call(ToWorker.written, { archive: view.id });
    } catch (error) {
      if (mine !== state.generation) return;
      state.batch.failed.push(failureOf(view.info.archive, error));
      showFailures(state.batch.failed);
      continue;
    }
    if (mine !== state.generation) return;
    tables.markWritten(view, writtenRows);
  }
}
