// @ts-check
// Figures in the units a person reads: a duration as m:ss.s, a size in B, KB, MB or GB (of 1,000),
// a rate in kHz. The table's details and kva2wav keep the exact figures; these are for reading at
// a glance and for the totals.

/** @param {number} seconds @returns {string} m:ss.s, or h:mm:ss.s from an hour on */
export function clock(seconds) {
  if (!Number.isFinite(seconds)) return '';
  // Rounded to the tenth first, so that 59.96 s reads 1:00.0, never 0:60.0.
  const tenths = Math.round(seconds * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return minutes >= 60 ? `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}:${rest}` : `${minutes}:${rest}`;
}

const UNITS = ['KB', 'MB', 'GB'];

/** @param {number} count bytes @returns {string} */
export function size(count) {
  if (!Number.isFinite(count)) return '';
  if (count < 1000) return `${count} B`;
  let value = count;
  let unit = -1;
  // One decimal; the next unit once the figure would read 1000.0.
  while (unit < UNITS.length - 1 && value >= 999.95) { value /= 1000; ++unit; }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** @param {number} hertz @returns {string} */
export function rate(hertz) {
  if (!Number.isFinite(hertz)) return '';
  return `${Number((hertz / 1000).toFixed(3))} kHz`;
}
