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
  else line.textContent = t.saving(activity.name, activity.done, activity.planned);
}

export function renderSummary() {
  const box = $('summary');
  box.replaceChildren();
  const { summary, t } = state;
  if (!summary) return;
  const lines = [];
  /** @param {Failure} failure */
  const failed = (failure) => t.failed(failure.file, failure.fault ? t.restarted(failure.fault)
    : failure.unusable ? t.unusable[failure.unusable] : failure.reason);
  if (summary.openOnly) {
    for (const failure of summary.failures) lines.push(failed(failure));
  } else {
    const written = summary.written ?? 0;
    lines.push(summary.cancelled ? t.cancelled : summary.stopped ? t.stopped(written) : t.written(written));
    for (const moved of summary.folders ?? []) lines.push(t.movedFolder(moved));
    for (const info of summary.damaged ?? []) lines.push(t.damagedLine(info.archive, t.damage(info)));
    const rejected = summary.rejected ?? [];
    const notArchives = rejected.filter((info) => info.rejection !== 'limit');
    if (notArchives.length) lines.push(t.notArchives(notArchives));
    for (const info of rejected) if (info.rejection === 'limit') lines.push(t.rejected(info, state.constants.limits));
    for (const failure of summary.failures) lines.push(failed(failure));
    lines.push(t.peak(Math.ceil((summary.peak ?? 0) / MIB)));
  }
  // One cause can fail two steps of an open alike (the converter that cannot be started): said once.
  for (const line of new Set(lines)) {
    const div = document.createElement('div');
    div.textContent = line;
    box.append(div);
  }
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
