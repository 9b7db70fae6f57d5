// @ts-check
// The Worker's ranking of a table's column for a sort: it needs no module, only time off the
// page's thread.

/** @import {RankRequest, Ranks, Reply} from '../protocol.js' */

/**
 * Each row's place among a column's distinct values, so that the page sorts 300,000 rows by
 * counting rather than comparing, and never blocks on a sort of its own.
 * @param {RankRequest} request @returns {Reply<Ranks>}
 */
export function rank({ values, texts, numeric }) {
  /** @type {(number | string)[] | Float64Array} */
  let keys;
  /** @type {(row: number) => boolean} */
  let present;
  if (values) {
    keys = values;
    present = (row) => !Number.isNaN(values[row]);
  } else {
    const split = (texts ?? '').split('\n');
    if (numeric) {
      const numbers = Float64Array.from(split, (text) => (text === '' ? NaN : Number(text)));
      keys = numbers;
      present = (row) => !Number.isNaN(numbers[row]);
    } else {
      keys = split;
      present = () => true;
    }
  }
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
