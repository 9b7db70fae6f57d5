// @ts-check
// The lines that say what is going on and what happened: the activity line under the bars, the
// summary of the last save or open, and the alert when something is refused.
import { $, state } from './state.js';

/**
 * @import { Failure } from './protocol.js'
 * @import { Activity, Summary } from './state.js'
 */

const MIB = 1024 * 1024;

/** What goes on now (an archive opening, a save's progress); null for nothing. @param {Activity | null} activity */
export function showActivity(activity) {
  state.activity = activity;
  renderActivity();
}

/** What the last save or open reported; null for nothing yet. @param {Summary | null} summary */
export function showSummary(summary) {
  state.summary = summary;
  renderSummary();
}

export function renderActivity() {
  const line = $('activity');
  const { activity, t } = state;
  if (!activity) line.textContent = '';
  else if (activity.kind === 'opening') line.textContent = t.opening(activity.name);
  else if (activity.kind === 'comparing') line.textContent = t.comparing(activity.name);
  else line.textContent = activity.finishing ? t.finishing(activity) : t.saving(activity);
}

export function renderSummary() {
  const box = $('summary');
  box.replaceChildren();
  const { summary, t } = state;
  // The converter's largest heap, for the benchmark and the tests: no figure a user reads.
  if (summary?.peak !== undefined) box.dataset.peakMib = String(Math.ceil(summary.peak / MIB));
  else delete box.dataset.peakMib;
  if (!summary) return;
  /** @type {(string | HTMLElement)[]} */
  const lines = [];
  /** @param {Failure} failure */
  const failed = (failure) => t.failed(failure.file, failure.fault ? t.restarted(failure.fault)
    : failure.unusable ? t.unusable[failure.unusable] : failure.reason);
  // Files that could not be written are grouped by what went wrong, worded by its kind; a
  // failure of a whole step (a plan, a fault, a page to reload) keeps a line of its own.
  const single = summary.failures.filter((failure) => !failure.kind);
  const grouped = summary.failures.filter((failure) => failure.kind);
  if (summary.openOnly) {
    for (const failure of single) lines.push(failed(failure));
  } else {
    const written = summary.written ?? 0;
    const notSaved = Math.max(0, (summary.planned ?? written) - written - (summary.skipped ?? 0));
    lines.push(summary.full ? t.full(written, notSaved) : summary.cancelled ? t.cancelled
      : summary.stopped ? t.stopped(written) : t.written(written));
    if (summary.into) lines.push(t.into(summary.into, summary.cancelled ? 0 : summary.bytes ?? 0));
    if (summary.skipped) lines.push(t.skipped(summary.skipped));
    for (const moved of summary.folders ?? []) lines.push(t.movedFolder(moved));
    for (const info of summary.damaged ?? []) lines.push(t.damagedLine(info.archive, t.damage(info)));
    // Files that are not archives, or not opened for the limits, say so in their own sections
    // from the open on: a save's summary does not repeat them.
    for (const failure of single) lines.push(failed(failure));
  }
  /** @type {Map<string, {reason: string, files: string[]}>} */
  const groups = new Map();
  for (const failure of grouped) {
    const kind = failure.kind ?? 'other';
    // The kind "other" has no words of the page's own: its groups are the browser's reasons.
    const key = kind === 'other' ? `other:${failure.reason}` : kind;
    const reason = kind === 'other' ? `${t.failureKinds.other}: ${failure.reason}` : t.failureKinds[kind];
    const group = groups.get(key) ?? { reason, files: [] };
    group.files.push(failure.file);
    groups.set(key, group);
  }
  for (const { reason, files } of groups.values()) lines.push(failureGroup(t.failedGroup(reason, files.length), files));
  // One cause can fail two steps of an open alike (the converter that cannot be started): said once.
  for (const line of new Set(lines)) {
    if (typeof line !== 'string') { box.append(line); continue; }
    const div = document.createElement('div');
    div.textContent = line;
    box.append(div);
  }
}

/** The files shown by name under a group of failures; the rest are behind a disclosure. */
const FIRST_NAMES = 3;

/** @param {string} headline @param {string[]} files */
function failureGroup(headline, files) {
  const group = document.createElement('div');
  group.className = 'failure-group';
  const line = document.createElement('div');
  line.textContent = `${headline}: ${files.slice(0, FIRST_NAMES).join(', ')}${files.length > FIRST_NAMES ? ', …' : ''}`;
  group.append(line);
  if (files.length > FIRST_NAMES) {
    const more = document.createElement('details');
    const label = document.createElement('summary');
    label.textContent = state.t.moreFailed(files.length - FIRST_NAMES);
    const list = document.createElement('ul');
    for (const file of files.slice(FIRST_NAMES)) {
      const item = document.createElement('li');
      item.textContent = file;
      list.append(item);
    }
    more.append(label, list);
    group.append(more);
  }
  return group;
}

/** Shows only failures, as an open or a play reports them. @param {Failure[]} failures */
export function showFailures(failures) {
  showSummary({ failures, openOnly: true });
}

/** Says that what was asked for waits for the save under way. */
export function refuse() {
  const alert = $('alert');
  alert.textContent = '';
  // A fresh text node, so that a second refusal is announced again; none once the save has ended.
  requestAnimationFrame(() => { if (state.saving) alert.textContent = state.t.busy; });
}

/** The save has ended, or archives open anew: a refusal, the alert's only word, no longer holds. */
export function clearRefusal() {
  $('alert').textContent = '';
}
