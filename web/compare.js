// @ts-check
// Comparing what is open with an earlier version: "Compare with an earlier version…" takes earlier
// archives (files) or a folder of them (the folder picker where the browser has one, the folder
// input elsewhere), which the module matches to the open archives by name and compares file by
// file, as kva2wav --since does. Each table then shows its rows' changes (views.js), each section
// says what its archive is against its earlier version and lists the files removed since, and
// "Only new and changed" narrows every table to the rows a save of new and changed files takes.
import { announce } from './announce.js';
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { $, state } from './state.js';
import { refuse, showActivity, showFailures } from './summary.js';
import { updateButtons } from './toolbar.js';
import { clock, size } from './units.js';

/**
 * @import { Compared, Failure } from './protocol.js'
 * @import { ArchiveView, ViewComparison } from './views.js'
 *
 * @typedef {object} CompareTables what the comparison asks of the tables (views.js, as page.js connects them)
 * @property {(view: ArchiveView, comparison: ViewComparison) => HTMLElement} markCompared marks the rows, and
 *   gives the section's box for the comparison's lines
 * @property {(on: boolean) => void} setOnlyChanged
 * @property {() => void} listChanged what the archives are changed (the overview)
 */

/** @type {CompareTables} */
let tables;
/** @param {CompareTables} to */
export function connectCompare(to) { tables = to; }

const toggle = /** @type {HTMLButtonElement} */ ($('compare'));
const choices = $('compare-choices');
const onlyChanged = /** @type {HTMLInputElement} */ ($('only-changed'));

/** @param {boolean} open */
function showChoices(open) {
  choices.hidden = !open;
  toggle.setAttribute('aria-expanded', String(open));
}
toggle.addEventListener('click', () => showChoices(choices.hidden));
choices.parentElement?.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !choices.hidden) { showChoices(false); toggle.focus(); }
});

$('compare-files').addEventListener('click', () => { showChoices(false); $('earlier-input').click(); });
$('compare-folder').addEventListener('click', () => {
  showChoices(false);
  if (typeof window.showDirectoryPicker === 'function') pickFolder(window.showDirectoryPicker);
  else $('earlier-folder-input').click();
});
$('earlier-input').addEventListener('change', (event) => {
  const input = /** @type {HTMLInputElement} */ (event.target);
  const files = [...(input.files ?? [])];
  input.value = '';
  // One file is one earlier archive; several stand for a folder of them.
  if (files.length) compareWith(files, files.length > 1);
});
$('earlier-folder-input').addEventListener('change', (event) => {
  const input = /** @type {HTMLInputElement} */ (event.target);
  // The files directly inside the folder, as kva2wav lists OLD.
  const files = [...(input.files ?? [])].filter((file) => (file.webkitRelativePath || '').split('/').length === 2);
  input.value = '';
  compareWith(files, true);
});
onlyChanged.addEventListener('change', () => tables.setOnlyChanged(onlyChanged.checked));

/**
 * The files directly inside the folder the user picks; a picker dismissed compares nothing.
 * @param {NonNullable<Window['showDirectoryPicker']>} pick
 */
async function pickFolder(pick) {
  /** @type {File[]} */
  const files = [];
  /** @type {Failure[]} */
  const failed = [];
  try {
    const dir = await pick({ id: 'miruwav-earlier', mode: 'read' });
    for await (const handle of dir.values()) {
      if (handle.kind !== 'file') continue;
      try {
        files.push(await /** @type {FileSystemFileHandle} */ (handle).getFile());
      } catch (error) {
        failed.push(failureOf(handle.name, error));
      }
    }
  } catch (error) {
    if (!(error instanceof DOMException && error.name === 'AbortError')) showFailures([failureOf('', error)]);
    return;
  }
  compareWith(files, true, failed);
}

/**
 * Compares every open archive with its earlier version among `files`: a folder's files
 * (`folder`), or one earlier archive. The failures said are this comparison's.
 * @param {File[]} files @param {boolean} folder @param {Failure[]} [failed]
 */
export async function compareWith(files, folder, failed = []) {
  if (state.saving) { refuse(); return; }
  if (state.comparing) return;
  const views = [...state.batch.archives];
  if (!views.length) return;
  /** @type {Failure[]} */
  const failures = [...failed];
  state.comparing = true;
  updateButtons();
  let compared = 0;
  try {
    /** @type {(number | null)[]} */
    const positions = await call(ToWorker.earlier, { archives: views.map((view) => view.id), names: files.map((file) => file.name), folder });
    for (const [n, view] of views.entries()) {
      // Closed meanwhile.
      if (!state.batch.archives.includes(view)) continue;
      showActivity({ kind: 'comparing', name: view.info.archive });
      const at = positions[n];
      const earlier = at === null ? null : files[at];
      /** @type {Compared} */
      let answer;
      try {
        answer = await call(ToWorker.compare, { archive: view.id, earlier });
      } catch (error) {
        failures.push(failureOf(view.info.archive, error));
        continue;
      }
      if (!state.batch.archives.includes(view)) continue;
      if (answer.problem) {
        failures.push({ file: view.info.archive, reason: state.t.compareProblem(answer.problem, earlier?.name ?? '', view.info.archive) });
        continue;
      }
      tables.markCompared(view, { ...answer, earlier: earlier ? earlier.name : null, earlierFile: earlier });
      wordComparison(view);
      ++compared;
    }
  } catch (error) {
    failures.push(failureOf('', error));
  } finally {
    state.comparing = false;
    showActivity(null);
    updateButtons();
  }
  renderCompared();
  tables.listChanged();
  if (compared) announce(state.t.comparedAll(compared));
  if (failures.length) showFailures(failures);
}

/** Whether any table shows a comparison: its switch is there then. */
export function renderCompared() {
  const any = state.batch.archives.some((view) => view.comparison);
  $('only-changed-label').hidden = !any;
  if (!any && onlyChanged.checked) {
    onlyChanged.checked = false;
    tables.setOnlyChanged(false);
  }
  if (!state.batch.archives.length) showChoices(false);
}

/** Words every archive's comparison in the page's language. */
export function wordComparisons() {
  for (const view of state.batch.archives) if (view.comparison) wordComparison(view);
}

/**
 * An archive's lines of its comparison: what it is against its earlier version, and the files
 * removed since, listed once the list is opened.
 * @param {ArchiveView} view
 */
function wordComparison(view) {
  const { comparison, comparisonBox } = view;
  if (!comparison || !comparisonBox) return;
  const { t } = state;
  const line = document.createElement('p');
  line.className = 'compared';
  const { counts } = comparison;
  line.textContent = comparison.earlier === null ? t.notInEarlier(counts.new) : t.comparedWith(comparison.earlier, counts);
  /** @type {HTMLElement[]} */
  const parts = [line];
  if (comparison.removed.length) {
    const details = document.createElement('details');
    details.className = 'removed';
    const summary = document.createElement('summary');
    summary.textContent = t.removedList(comparison.removed.length);
    const list = document.createElement('ul');
    details.append(summary, list);
    const fill = () => {
      if (list.childElementCount) return;
      list.append(...comparison.removed.map((entry) => {
        const item = document.createElement('li');
        const figures = document.createElement('span');
        figures.className = 'figures';
        figures.textContent = ` · #${entry.index}${entry.duration ? ` · ${clock(Number(entry.duration))}` : ''} · ${size(entry.size)}`;
        item.append(entry.file, figures);
        return item;
      }));
    };
    details.addEventListener('toggle', () => { if (details.open) fill(); });
    parts.push(details);
  }
  comparisonBox.replaceChildren(...parts);
}
