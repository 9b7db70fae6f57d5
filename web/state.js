// @ts-check
// The state the page's parts share, in one object: the language, the archives open, the save
// under way and what the last one reported. Any part reads it; each field has one part that
// changes it, named below. An archive's view is changed by views.js alone.
import { texts } from './texts.js';

/**
 * @import { ArchiveInfo, Failure, MovedFolder } from './protocol.js'
 * @import { ArchiveView, RejectedView } from './views.js'
 *
 * @typedef {object} Summary what the last save or open reported, worded by summary.js
 * @property {Failure[]} failures
 * @property {boolean} [openOnly] only failures to show, no save
 * @property {number} [written] how many files the save wrote
 * @property {boolean} [stopped]
 * @property {boolean} [cancelled] the browser cancelled the zip's download
 * @property {ArchiveInfo[]} [damaged]
 * @property {ArchiveInfo[]} [rejected]
 * @property {MovedFolder[]} [folders] archives saved into another folder than their plain one
 * @property {number} [peak]
 * @property {number} [bytes] the bytes of the files written
 * @property {boolean} [full] the disk or the quota filled up and the save stopped
 * @property {number} [skipped] files already there whole, left as they were
 * @property {number} [planned] the files the save was to write
 * @property {{kind: 'folder' | 'zip', name: string} | null} [into] where the save went
 *
 * @typedef {{kind: 'opening', name: string} | {kind: 'comparing', name: string} | {kind: 'saving', name: string, done: number, planned: number,
 *   batchDone: number, batchTotal: number, bytesDone: number, bytesTotal: number, left: number | null,
 *   finishing: boolean}} Activity left: the seconds the save is reckoned to take yet
 */

export const state = {
  /** The page's language; page.js. */
  lang: /** @type {'en' | 'ja'} */ ((navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en'),
  /** The words of `lang`; page.js. */
  t: texts.en,
  /** The archives of the last open: tables, rejected files and files that failed to open; intake.js. */
  batch: { archives: /** @type {ArchiveView[]} */ ([]), rejected: /** @type {RejectedView[]} */ ([]), failed: /** @type {Failure[]} */ ([]) },
  /** Counts the opens, so that an open overtaken by a newer one stops where it is; intake.js. */
  generation: 0,
  /** While the archives of an open are still opening: a save then would leave out those to come; intake.js. */
  opening: false,
  /** While the archives are being compared with an earlier version: a save waits for the marks; compare.js. */
  comparing: false,
  /** @type {{stop: () => void} | null} while a save runs; save.js */
  saving: null,
  /** @type {{stop: () => void} | null} while a list is exported; export.js */
  exporting: null,
  /** @type {Summary | null} summary.js */
  summary: null,
  /** @type {Activity | null} summary.js */
  activity: null,
  /** The module's largest heap so far, in bytes, as the Worker's answers say; worker_client.js. */
  peakHeap: 0,
  /**
   * What the module counts in and is bounded by (its kinds, rejections, limits, the most columns
   * of a waveform), asked of the Worker once, before the first table (intake.js).
   * @type {import('./protocol.js').Constants}
   */
  constants: { kinds: [], rejections: [], limits: { entries: 0, indexBytes: 0 }, mostColumns: 1 },
};
state.t = texts[state.lang];

/** @param {string} id */
export const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
