// @ts-check
// The Worker's ranking of a table's column for a sort: it needs no module, only time off the
// page's thread, and ranks the rows the binding holds of the archive as it opened.
import { rowsOf } from './binding.js';

/** @import {RankRequest, Ranks, Reply} from '../protocol.js' */

/**
 * Each row's place among a column's distinct values, so that the page sorts 300,000 rows by
 * counting rather than comparing, and never blocks on a sort of its own. Names compare as text
 * (code unit by code unit), numbers as numbers; a row without a number (NaN) goes last.
 * @param {RankRequest} request @returns {Reply<Ranks>}
 */
export function rank({ archive, column }) {
  const keys = rowsOf(archive, column);
  /** @type {(row: number) => boolean} */
  const present = keys instanceof Float64Array ? (row) => !Number.isNaN(keys[row]) : () => true;
  const count = keys.length;
  const ranks = new Uint32Array(count);
  const rows = [];
  for (let row = 0; row < count; ++row) if (present(row)) rows.push(row);
  const sorted = Uint32Array.from(rows).sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0));
  let distinct = 0;
  for (let n = 0; n < sorted.length; ++n) {
    if (n > 0 && keys[sorted[n]] !== keys[sorted[n - 1]]) ++distinct;
    ranks[sorted[n]] = distinct;
  }
  if (sorted.length) ++distinct;
  for (let row = 0; row < count; ++row) if (!present(row)) ranks[row] = distinct;
  return { result: { ranks, distinct }, transfer: [ranks.buffer] };
}
