// @ts-check
// The columns of an archive's table, in their order. A column's key names its cells' class
// (col-KEY, which the style sheet lays out) and its cell in a row; its header is in both of the
// page's languages (texts.js takes them from here); numbers line up in figures of one width, and
// those aligned at the end line up on the right; its first sort puts the least first, or the
// greatest (a duration, a size).

/**
 * @typedef {object} Column
 * @property {string} key
 * @property {{en: string, ja: string}} header
 * @property {boolean} numbers its cells are figures
 * @property {'start' | 'end'} align
 * @property {'ascending' | 'descending'} firstSort
 */

export const COLUMNS = /** @type {const} @satisfies {readonly Column[]} */ ([
  { key: 'index', header: { en: '#', ja: '番号' }, numbers: true, align: 'start', firstSort: 'ascending' },
  { key: 'name', header: { en: 'Name', ja: '名前' }, numbers: false, align: 'start', firstSort: 'ascending' },
  { key: 'kind', header: { en: 'Kind', ja: '種類' }, numbers: false, align: 'start', firstSort: 'ascending' },
  { key: 'channels', header: { en: 'Channels', ja: 'チャンネル' }, numbers: true, align: 'end', firstSort: 'ascending' },
  { key: 'rate', header: { en: 'Rate', ja: 'サンプリング周波数' }, numbers: true, align: 'end', firstSort: 'ascending' },
  { key: 'bits', header: { en: 'Bits', ja: 'ビット数' }, numbers: true, align: 'end', firstSort: 'ascending' },
  { key: 'duration', header: { en: 'Duration', ja: '長さ' }, numbers: true, align: 'end', firstSort: 'descending' },
  { key: 'size', header: { en: 'Size', ja: 'サイズ' }, numbers: true, align: 'end', firstSort: 'descending' },
  { key: 'note', header: { en: 'Note', ja: '備考' }, numbers: false, align: 'start', firstSort: 'ascending' },
  // Shown only while the archives are compared with an earlier version (the style sheet hides it else).
  { key: 'change', header: { en: 'Change', ja: '比較' }, numbers: false, align: 'start', firstSort: 'ascending' },
]);

/** @typedef {typeof COLUMNS[number]['key']} ColumnKey */

/** The headers in one of the page's languages, in the columns' order. @param {'en' | 'ja'} lang @returns {string[]} */
export const headersIn = (lang) => COLUMNS.map((column) => column.header[lang]);
