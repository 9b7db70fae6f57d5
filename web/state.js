// @ts-check
// The state the page's parts share, in one object: the language, the archives open, the save
// under way and what the last one reported. Each part changes only its own fields.
import { texts } from './texts.js';

/**
 * @import { ArchiveInfo, Failure, MovedFolder } from './protocol.js'
 * @import { ArchiveView, RejectedView } from './views.js'
 *
 * @typedef {object} Summary what the last save or open reported, worded by summary.js
 * @property {Failure[]} failures
 * @property {boolean} [openOnly] only failures to show, no save
 * @property {number} [written]
 * @property {boolean} [stopped]
 * @property {boolean} [cancelled] the browser cancelled the zip's download
 * @property {ArchiveInfo[]} [damaged]
 * @property {ArchiveInfo[]} [rejected]
 * @property {MovedFolder[]} [folders] archives saved into another folder than their plain one
 * @property {number} [peak]
 *
 * @typedef {{kind: 'opening', name: string} | {kind: 'saving', name: string, done: number, planned: number}} Activity
 */

export const state = {
  lang: /** @type {'en' | 'ja'} */ ((navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en'),
  /** The words of `lang`. */
  t: texts.en,
  /** The archives of the last open: tables, rejected files and files that failed to open. */
  batch: { archives: /** @type {ArchiveView[]} */ ([]), rejected: /** @type {RejectedView[]} */ ([]), failed: /** @type {Failure[]} */ ([]) },
  /** Counts the opens, so that an open overtaken by a newer one stops where it is. */
  generation: 0,
  /** While the archives of an open are still opening: a save then would leave out those to come. */
  opening: false,
  /** @type {{stop: () => void} | null} while a save runs */
  saving: null,
  /** @type {Summary | null} */
  summary: null,
  /** @type {Activity | null} */
  activity: null,
  /** The module's largest heap so far, in bytes. */
  peakHeap: 0,
};
state.t = texts[state.lang];

/** @param {string} id */
export const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
