// @ts-check
// The page's words, in English and in Japanese. The module reports what it found as data; these
// functions say it to the user. The window's texts are the model for the Japanese wording.
import { headersIn } from './columns.js';

/**
 * @import { ArchiveInfo, Constants, FailureKind, Fault, MovedFolder, Rejection, Unusable } from './protocol.js'
 * @import { CompareProblem, Compared } from './protocol.js'
 * @typedef {Compared['counts']} ChangeCounts
 * @import { Activity } from './state.js'
 * @typedef {Constants['limits']} Limits
 * @typedef {Extract<Activity, {kind: 'saving'}>} SavingActivity
 */

const en = {
  title: 'MiruWav',
  tagline: 'Open .kva sound archives, listen to any entry, save them as WAV files.',
  language: '日本語',
  openFiles: 'Open archives…',
  openFolder: 'Open a folder…',
  saveAll: 'Save all',
  saveSelected: 'Save selected',
  stop: 'Stop',
  filter: 'Filter by name',
  archiveBar: 'Archive',
  batchBar: 'Overall',
  player: 'Player',
  waveform: 'Waveform',
  /** @param {string} now @param {string} total */
  position: (now, total) => `${now} of ${total}`,
  /** @param {string} name @param {string} archive */
  nowPlaying: (name, archive) => `${name} — ${archive}`,
  waveKeys: 'Click or drag to seek. ← and → move 1 s, Page Up and Page Down 10 s, Home and End go to the start and the end; Space pauses and plays on.',
  playThrough: 'Play through',
  volume: 'Volume',
  evenLoudness: 'Even out loudness',
  playOnSelect: 'Play on select',
  playFailed: 'the browser could not play it',
  tableKeys: 'In a table: ↑ and ↓ move, Enter plays, Space on the row that plays pauses and plays on (on another row, plays it), [ and ] play the previous and the next sound.',
  moveKeys: 'A table is one Tab stop: ← and → move within a row, ↑ from the first row reaches the column headers. Alt+↓ and Alt+↑ go to the next and the previous archive.',
  keys: 'Keys',
  playerBar: 'Now playing',
  skip: 'Skip to the archives',
  previous: 'Previous',
  next: 'Next',
  pausePlayer: 'Pause',
  resumePlayer: 'Play',
  pause: (/** @type {string} */ name) => `Pause ${name}`,
  /** @param {string} name @param {string} archive */
  announcePlaying: (name, archive) => `Now playing: ${name}, ${archive}`,
  announcePaused: (/** @type {string} */ name) => `Paused: ${name}`,
  announceResumed: (/** @type {string} */ name) => `Playing: ${name}`,
  saveStarted: 'The save has started',
  saveAt: (/** @type {number} */ percent) => `Saved ${percent}%`,
  saveEnded: 'The save has ended',
  privacy: 'Everything stays on this device: this page requests nothing but its own files.',
  busy: 'Busy: stop the save or wait for it to end.',
  dropHint: 'Drop .kva files or folders anywhere on this page, or open them with the buttons above.',
  touchHint: 'Open .kva files or a folder with the buttons above.',
  dropHere: 'Drop to open',
  opening: (/** @type {string} */ name) => `Opening ${name}…`,
  /** @param {SavingActivity} a */
  saving: (a) => `Saving ${a.name}: ${a.done} of ${files(a.planned)} · in all ${a.batchDone} of ${files(a.batchTotal)}, `
    + `${sizeIn('en', a.bytesDone)} of ${sizeIn('en', a.bytesTotal)}${a.left === null ? '' : `, ${clock(a.left)} left`}`,
  /** @param {SavingActivity} a */
  finishing: (a) => `The download takes the zip's last bytes: ${sizeIn('en', a.bytesTotal)} in ${files(a.batchTotal)}…`,
  skipWhole: 'Skip files already saved whole',
  /** @param {{kind: 'folder' | 'zip', name: string}} into @param {number} bytes */
  into: (into, bytes) => `Into: ${into.kind === 'folder' ? `the folder “${into.name}”` : `the download “${into.name}”`}, ${sizeIn('en', bytes)}`,
  /** @param {number} saved @param {number} notSaved */
  full: (saved, notSaved) => `The disk or the storage quota is full: ${files(saved)} saved, ${files(notSaved)} not saved. No file is half-written; make room and save again into the same folder with “Skip files already saved whole” to finish.`,
  skipped: (/** @type {number} */ n) => `Already there whole, left as they were: ${files(n)}`,
  /** Why files could not be written, by kind. @type {Record<FailureKind, string>} */
  failureKinds: {
    full: 'the disk or the storage quota is full',
    denied: 'the browser did not allow the write',
    gone: 'the folder or the file is no longer there',
    unreadable: 'the archive could not be read',
    other: 'the browser could not write them',
  },
  /** @param {string} reason @param {number} n */
  failedGroup: (reason, n) => `Not saved, ${reason}: ${files(n)}`,
  moreFailed: (/** @type {number} */ n) => `${n} more`,
  /** @param {number} written */
  savedNotice: (written) => `Save ended: ${files(written)} written`,
  /** The headers of the table's columns, in their order. */
  columns: headersIn('en'),
  kinds: { sound: 'sound', other: 'other', damaged: 'damaged', short: 'short', unreadable: 'unreadable' },
  notes: {
    damaged: 'the data lies past the end of the file',
    sound: 'the name is not a file name',
    replaced: 'a later entry is written under the same name',
    other: 'not a sound',
    short: 'shorter than its sound header',
    unreadable: 'the entry cannot be read',
    undecodable: 'this browser cannot play it; it still saves',
  },
  select: (/** @type {string} */ name) => `Select ${name}`,
  selectShown: 'Select every row shown',
  overview: 'Overview',
  collapseAll: 'Hide every table',
  expandAll: 'Show every table',
  hideTable: 'Hide table',
  showTable: 'Show table',
  tableHidden: 'table hidden',
  /** @param {number} count @param {string} duration @param {string} bytes */
  totals: (count, duration, bytes) => `${entries(count)} · ${duration} · ${bytes}`,
  notAnArchive: 'not an archive',
  /** @param {number} n */
  damagedCount: (n) => `${n} damaged`,
  saved: 'saved',
  notSaved: 'not saved',
  /** @param {number} n @param {string} archive */
  matchesIn: (n, archive) => `${n} in ${archive}`,
  matchesBefore: 'Matches: ',
  matchesBetween: ', ',
  noMatches: 'No row matches the filter.',
  /** @param {string} archive */
  selectShownIn: (archive) => `Select every row shown in ${archive}`,
  clearSelection: 'Clear selection',
  closeAll: 'Close all',
  recent: 'Recent folders and archives',
  recentButton: 'Recent…',
  /** @param {'file' | 'directory'} kind @param {string} name */
  openAgain: (kind, name) => `Open ${kind === 'directory' ? 'the folder' : 'the archive'} ${name} again`,
  recentKind: { directory: 'folder', file: 'archive' },
  /** @param {string} name */
  forget: (name) => `Remove ${name} from the list`,
  forgetShort: 'Remove',
  recentGone: 'no longer there: it was moved, renamed or deleted',
  recentDenied: 'the browser was not allowed to read it',
  /** @param {number} n @param {string} duration @param {string} bytes */
  selection: (n, duration, bytes) => `${n} selected · ${duration} · ${bytes}`,
  play: (/** @type {string} */ name) => `Play ${name}`,
  save: (/** @type {string} */ name) => `Save ${name}`,
  rowDetails: 'Row details',
  noFile: 'the entry gives no file',
  /** @param {number} shown @param {number} total */
  shown: (shown, total) => (shown === total ? `${entries(total)}` : `${shown} of ${entries(total)} shown`),
  /** @param {ArchiveInfo} info */
  damage(info) {
    const parts = [];
    if (info.cut) {
      parts.push(info.walked === 0 ? 'the index is cut before the first entry'
        : `the index is cut after ${entries(info.walked)}`);
    }
    if (info.outside > 0) parts.push(`the data of ${entries(info.outside)} lies past the end of the file`);
    return `${info.damaged} of ${entries(info.entryCount)} could not be read (${parts.join('; ')})`;
  },
  /** @param {ArchiveInfo} info @param {Limits} limits @param {boolean} [empty] the file holds no byte */
  rejected: (info, limits, empty = false) => (empty ? 'Not an archive: the file is empty' : info.rejection !== 'limit' ? `Not an archive: ${rejectionReason(info)}`
    : info.holds.alone
      ? `Not opened: this archive alone holds ${entries(info.holds.entries)} and ${mibExact(info.holds.indexBytes)} MiB of index; the archives open at once may hold ${limits.entries} entries and ${mib(limits.indexBytes)} MiB of index in all`
      : `Not opened: the archives open at once may hold ${limits.entries} entries and ${mib(limits.indexBytes)} MiB of index in all; open fewer at once`),
  /** @param {Fault} fault */
  restarted(fault) {
    /** @type {Record<Fault['during'], string>} */
    const doing = { open: 'opening', folder: 'reading the folder', list: 'listing', play: 'playing from', save: 'saving',
      zip: 'preparing the zip of', compare: 'comparing' };
    const lost = fault.lost.length ? `; open again: ${fault.lost.join(', ')}` : '';
    return `the converter failed while ${doing[fault.during]}${fault.name ? ` ${fault.name}` : ''} and was restarted${lost}`;
  },
  movedFolder: (/** @type {MovedFolder} */ { archive, folder, plain }) =>
    `${archive}: saved into the folder “${folder}”, since an archive opened before it holds “${plain}”`,
  written: (/** @type {number} */ n) => `Written: ${files(n)}`,
  cancelled: 'The download was cancelled; nothing was saved.',
  stopped: (/** @type {number} */ n) => `Stopped: ${files(n)} written`,
  /** @param {string} archive @param {string} line */
  damagedLine: (archive, line) => `Damaged: ${archive}: ${line}`,
  /** @param {string} file @param {string} reason */
  failed: (file, reason) => (file ? `Failed: ${file}: ${reason}` : `Failed: ${reason}`),
  noServiceWorker: 'the zip download needs the page\'s service worker: reload the page and save again',
  zipExpired: 'the browser did not ask for the zip download in time: save again',
  serviceWorkerLate: 'the page\'s service worker did not start in time: reload the page and save again',
  /** Why nothing can be done until the page is reloaded. @type {Record<Unusable, string>} */
  unusable: {
    module: 'the converter could not be started: reload the page',
    updated: 'this page was updated: reload it',
    worker: 'the converter could not be loaded: reload the page',
  },
  exportList: 'Export list',
  exportJson: 'Export list as JSON',
  exportStop: 'Stop the export',
  /** @param {number} done @param {number} total */
  exporting: (done, total) => `Exporting the list: ${done} of ${total} ${total === 1 ? 'row' : 'rows'} read for their digests…`,
  /** @param {number} total @param {string} name @param {number} unreadable */
  exported: (total, name, unreadable) => `List exported: ${total} ${total === 1 ? 'row' : 'rows'} in “${name}”`
    + (unreadable ? `; ${unreadable} could not be read and are listed as unreadable` : ''),
  exportStopped: 'The export was stopped: nothing was downloaded.',
  exportFailed: 'The list could not be exported: nothing was downloaded.',
  // Comparing with an earlier version.
  compare: 'Compare with an earlier version…',
  compareFiles: 'Earlier archives…',
  compareFolder: 'An earlier folder…',
  onlyChanged: 'Only new and changed',
  /** The Change column's words. */
  changes: { new: 'new', changed: 'changed', same: 'same' },
  comparing: (/** @type {string} */ name) => `Comparing ${name}…`,
  /** @param {string} earlier @param {ChangeCounts} c */
  comparedWith: (earlier, c) => `Compared with the earlier ${earlier}: ${c.new} new, ${c.changed} changed, ${c.same} same, ${c.removed} removed`,
  notInEarlier: (/** @type {number} */ n) => `Not in the earlier version: all ${files(n)} new`,
  removedList: (/** @type {number} */ n) => `Removed since the earlier version: ${files(n)}`,
  /** @param {ChangeCounts} c */
  changeCounts: (c) => `${c.new} new, ${c.changed} changed, ${c.same} same, ${c.removed} removed`,
  allNew: 'all new, not in the earlier version',
  /** @param {number} n */
  comparedAll: (n) => `Compared ${n === 1 ? '1 archive' : `${n} archives`} with the earlier version`,
  /** @param {CompareProblem} p @param {string} earlier @param {string} archive */
  compareProblem(p, earlier, archive) {
    if (p.kind === 'rejected') {
      return p.rejection === 'open' ? `not compared: the earlier ${earlier} cannot be opened`
        : `not compared: the earlier ${earlier} is not an archive (${p.reason.replace(/^not an archive: /, '')})`;
    }
    if (p.kind === 'damaged') return `not compared: the earlier ${earlier} is damaged: ${p.damaged} of ${entries(p.entryCount)} could not be read`;
    if (p.kind === 'unreadable') return `not compared: the earlier ${earlier} could not be read whole (${p.reason})`;
    return `not compared: ${archive} could not be read whole (${p.reason})`;
  },
};

// The module's reason begins with its verdict ("not an archive: bad signature"); the page's line
// says that part itself.
/** @param {ArchiveInfo} info */
function rejectionReason(info) { return info.reason.replace(/^not an archive: /, ''); }

/** @param {number} bytes */
function mib(bytes) { return Math.round(bytes / (1024 * 1024)); }
// One decimal, so that what an archive holds past a limit never reads as the limit itself.
/** @param {number} bytes */
function mibExact(bytes) { return (bytes / (1024 * 1024)).toFixed(1); }

/** A size in KB, MB or GB (of 1,000), as a save's progress and summary say it. @param {'en' | 'ja'} lang @param {number} bytes */
function sizeIn(lang, bytes) {
  const [unit, scale] = bytes >= 1e9 ? ['gigabyte', 1e9] : bytes >= 1e6 ? ['megabyte', 1e6] : ['kilobyte', 1e3];
  return new Intl.NumberFormat(lang, { style: 'unit', unit, maximumFractionDigits: 1 }).format(bytes / scale);
}

/** Seconds as m:ss, or h:mm:ss from an hour, as kva2wav's progress line says the time left. @param {number} seconds */
function clock(seconds) {
  const whole = Math.ceil(seconds);
  const ss = String(whole % 60).padStart(2, '0');
  return whole >= 3600 ? `${Math.floor(whole / 3600)}:${String(Math.floor(whole / 60) % 60).padStart(2, '0')}:${ss}`
    : `${Math.floor(whole / 60)}:${ss}`;
}

/** @param {number} n */
function entries(n) { return `${n} ${n === 1 ? 'entry' : 'entries'}`; }
/** @param {number} n */
function files(n) { return `${n} ${n === 1 ? 'file' : 'files'}`; }

// The reasons of a rejection, in the words of the window's messages ("limit" has lines of its own).
/** @type {Record<Exclude<Rejection, 'limit'>, string>} */
const jaRejections = {
  open: 'ファイルを開けません',
  memory: 'メモリ確保できません',
  short: 'ヘッダーより短いファイルです',
  signature: 'シグネチャが違います',
  read: 'ファイルを読み込めません',
};

// Every text of the English, with the same arguments.
/** @type {typeof en} */
const ja = {
  title: 'MiruWav',
  tagline: '.kva 音声アーカイブを開き、項目を聴いて、WAV ファイルとして保存します。',
  language: 'English',
  openFiles: 'アーカイブを開く…',
  openFolder: 'フォルダーを開く…',
  saveAll: 'すべて保存',
  saveSelected: '選択を保存',
  stop: '停止',
  filter: '名前で絞り込む',
  archiveBar: 'アーカイブ',
  batchBar: '全体',
  player: 'プレーヤー',
  waveform: '波形',
  position: (now, total) => `${now} / ${total}`,
  nowPlaying: (name, archive) => `${name} — ${archive}`,
  waveKeys: 'クリックかドラッグで再生位置を移します。← → で 1 秒、Page Up・Page Down で 10 秒、Home・End で最初と最後へ移ります。スペースで一時停止と再開をします。',
  playThrough: '連続再生',
  volume: '音量',
  evenLoudness: '音量をそろえる',
  playOnSelect: '選択で再生',
  playFailed: 'ブラウザーが再生できませんでした',
  tableKeys: '表の中では ↑ ↓ で移動、Enter で再生、再生中の行でスペースを押すと一時停止と再開（ほかの行ではその行を再生）、[ と ] で前と次の音声を再生します。',
  moveKeys: '表は Tab 一回で入れます。← → で行の中を移動し、最初の行で ↑ を押すと列見出しに移ります。Alt+↓ と Alt+↑ で次と前のアーカイブへ移ります。',
  keys: 'キー操作',
  playerBar: '再生中',
  skip: 'アーカイブへ移動',
  previous: '前へ',
  next: '次へ',
  pausePlayer: '一時停止',
  resumePlayer: '再生',
  pause: (name) => `一時停止 ${name}`,
  announcePlaying: (name, archive) => `再生中: ${name}（${archive}）`,
  announcePaused: (name) => `一時停止: ${name}`,
  announceResumed: (name) => `再生: ${name}`,
  saveStarted: '保存を始めました',
  saveAt: (percent) => `${percent}% 保存しました`,
  saveEnded: '保存が終わりました',
  privacy: 'すべてこの端末の中で行われます。このページは自分のファイルしか読み込みません。',
  busy: '保存中です。停止するか、終わるまでお待ちください。',
  dropHint: '.kva ファイルやフォルダーをこのページのどこかにドロップするか、上のボタンで開いてください。',
  touchHint: '上のボタンで .kva ファイルかフォルダーを開いてください。',
  dropHere: 'ドロップして開く',
  opening: (name) => `${name} を開いています…`,
  saving: (a) => `保存中… ${a.name}（${a.planned} ファイル中 ${a.done}）・全体 ${a.batchTotal} ファイル中 ${a.batchDone}、`
    + `${sizeIn('ja', a.bytesTotal)} 中 ${sizeIn('ja', a.bytesDone)}${a.left === null ? '' : `、残り ${clock(a.left)}`}`,
  finishing: (a) => `zip の最後のバイトをダウンロードに渡しています: ${a.batchTotal} ファイル、${sizeIn('ja', a.bytesTotal)}…`,
  skipWhole: '保存済みのファイルは飛ばす',
  into: (into, bytes) => `保存先: ${into.kind === 'folder' ? `フォルダー「${into.name}」` : `ダウンロード「${into.name}」`}、${sizeIn('ja', bytes)}`,
  full: (saved, notSaved) => `ディスクか保存領域がいっぱいです: ${saved} ファイルを保存し、${notSaved} ファイルは保存していません。書きかけのファイルはありません。空きを作り、「保存済みのファイルは飛ばす」をオンにして同じフォルダーにもう一度保存すると続きを保存できます。`,
  skipped: (n) => `保存済みのため飛ばしたファイル: ${n} ファイル`,
  failureKinds: {
    full: 'ディスクか保存領域がいっぱいです',
    denied: 'ブラウザーが書き込みを許可しませんでした',
    gone: 'フォルダーかファイルがなくなりました',
    unreadable: 'アーカイブを読み込めませんでした',
    other: 'ブラウザーが書き込めませんでした',
  },
  failedGroup: (reason, n) => `保存できなかったファイル（${reason}）: ${n} ファイル`,
  moreFailed: (n) => `ほか ${n} ファイル`,
  savedNotice: (written) => `保存が終わりました: ${written} ファイルを書き込みました`,
  columns: headersIn('ja'),
  kinds: { sound: '音声', other: 'その他', damaged: '破損', short: 'ヘッダー不足', unreadable: '読めない' },
  notes: {
    damaged: 'データがファイルの終わりより先にあります',
    sound: '名前がファイル名になりません',
    replaced: '後の項目が同じ名前で書き込まれます',
    other: '音声ではありません',
    short: '音声のヘッダーより短い項目です',
    unreadable: '項目を読み込めません',
    undecodable: 'このブラウザーでは再生できません（保存はできます）',
  },
  select: (name) => `選択 ${name}`,
  selectShown: '表示中の行をすべて選択',
  overview: '開いているアーカイブ',
  collapseAll: 'すべての表を隠す',
  expandAll: 'すべての表を表示',
  hideTable: '表を隠す',
  showTable: '表を表示',
  tableHidden: '表は非表示',
  totals: (count, duration, bytes) => `${count} 項目 · ${duration} · ${bytes}`,
  notAnArchive: 'アーカイブではありません',
  damagedCount: (n) => `破損 ${n} 項目`,
  saved: '保存済み',
  notSaved: '未保存',
  matchesIn: (n, archive) => `${archive} に ${n} 件`,
  matchesBefore: '一致: ',
  matchesBetween: '、',
  noMatches: '絞り込みに一致する行はありません。',
  selectShownIn: (archive) => `表示中の行をすべて選択（${archive}）`,
  clearSelection: '選択を解除',
  closeAll: 'すべて閉じる',
  recent: '最近開いたフォルダーとアーカイブ',
  recentButton: '最近開いたもの…',
  openAgain: (kind, name) => `${kind === 'directory' ? 'フォルダー' : 'アーカイブ'} ${name} をもう一度開く`,
  recentKind: { directory: 'フォルダー', file: 'アーカイブ' },
  forget: (name) => `${name} を一覧から外す`,
  forgetShort: '外す',
  recentGone: '見つかりません。移動されたか、名前が変わったか、削除されました',
  recentDenied: 'ブラウザーが読み込みを許可しませんでした',
  selection: (n, duration, bytes) => `${n} 項目を選択 · ${duration} · ${bytes}`,
  play: (name) => `再生 ${name}`,
  save: (name) => `保存 ${name}`,
  rowDetails: '行の詳細',
  noFile: 'この項目はファイルになりません',
  shown: (shown, total) => (shown === total ? `${total} 項目` : `${total} 項目中 ${shown} 項目を表示`),
  damage(info) {
    const parts = [];
    if (info.cut) {
      parts.push(info.walked === 0 ? '索引が最初の項目の前で切れています'
        : `索引が ${info.walked} 項目の後で切れています`);
    }
    if (info.outside > 0) parts.push(`${info.outside} 項目のデータがファイルの終わりより先にあります`);
    return `${info.entryCount} 項目中 ${info.damaged} 項目を読み込めませんでした（${parts.join('、')}）`;
  },
  rejected: (info, limits, empty = false) => (empty ? 'アーカイブではありません: 空のファイルです' : info.rejection !== 'limit'
    ? `アーカイブではありません: ${info.rejection ? jaRejections[info.rejection] : rejectionReason(info)}`
    : info.holds.alone
      ? `開けません: このアーカイブだけで ${info.holds.entries} 項目、索引 ${mibExact(info.holds.indexBytes)} MiB あります。同時に開けるアーカイブは合わせて ${limits.entries} 項目、索引 ${mib(limits.indexBytes)} MiB までです`
      : `開けません: 同時に開けるアーカイブは合わせて ${limits.entries} 項目、索引 ${mib(limits.indexBytes)} MiB までです。一度に開く数を減らしてください`),
  /** @param {Fault} fault */
  restarted(fault) {
    /** @type {Record<Fault['during'], string>} */
    const doing = { open: 'を開いている', folder: 'フォルダーを読んでいる', list: 'の一覧を作っている', play: 'を再生している',
      save: 'を保存している', zip: 'の zip を準備している', compare: 'を比べている' };
    const lost = fault.lost.length ? `。もう一度開いてください: ${fault.lost.join('、')}` : '';
    return `${fault.name}${doing[fault.during]}途中で変換部が停止したため、起動し直しました${lost}`;
  },
  movedFolder: (/** @type {MovedFolder} */ { archive, folder, plain }) =>
    `${archive}: 先に開いたアーカイブが「${plain}」を使うため、「${folder}」に保存しました`,
  written: (n) => `書き込み: ${n} ファイル`,
  cancelled: 'ダウンロードは取り消されました。何も保存されていません。',
  stopped: (n) => `中止しました: ${n} ファイルを書き込みました`,
  damagedLine: (archive, line) => `破損: ${archive}: ${line}`,
  failed: (file, reason) => (file ? `失敗: ${file}: ${reason}` : `失敗: ${reason}`),
  noServiceWorker: 'zip のダウンロードにはページのサービスワーカーが必要です。ページを読み込み直して、もう一度保存してください',
  zipExpired: 'ブラウザーが zip のダウンロードを時間内に始めませんでした。もう一度保存してください',
  serviceWorkerLate: 'ページのサービスワーカーが時間内に起動しませんでした。ページを読み込み直して、もう一度保存してください',
  unusable: {
    module: '変換部を起動できませんでした。ページを読み込み直してください',
    updated: 'このページは更新されました。読み込み直してください',
    worker: '変換部を読み込めませんでした。ページを読み込み直してください',
  },
  exportList: '一覧を書き出す',
  exportJson: '一覧を JSON で書き出す',
  exportStop: '書き出しを停止',
  exporting: (done, total) => `一覧を書き出しています: ${total} 行のうち ${done} 行のダイジェストを読みました…`,
  exported: (total, name, unreadable) => `一覧を書き出しました: 「${name}」に ${total} 行`
    + (unreadable ? `（${unreadable} 行は読み込めず、「読めない」として載せました）` : ''),
  exportStopped: '書き出しを停止しました。何もダウンロードされていません。',
  exportFailed: '一覧を書き出せませんでした。何もダウンロードされていません。',
  compare: '以前の版と比べる…',
  compareFiles: '以前のアーカイブ…',
  compareFolder: '以前のフォルダー…',
  onlyChanged: '新規と変更のみ',
  changes: { new: '新規', changed: '変更', same: '同じ' },
  comparing: (name) => `${name} を比べています…`,
  comparedWith: (earlier, c) => `以前の ${earlier} と比べました: 新規 ${c.new}、変更 ${c.changed}、同じ ${c.same}、削除 ${c.removed}`,
  notInEarlier: (n) => `以前の版にありません: ${n} ファイルすべて新規`,
  removedList: (n) => `以前の版から削除されたファイル: ${n} ファイル`,
  changeCounts: (c) => `新規 ${c.new}、変更 ${c.changed}、同じ ${c.same}、削除 ${c.removed}`,
  allNew: 'すべて新規（以前の版にありません）',
  comparedAll: (n) => `${n} 個のアーカイブを以前の版と比べました`,
  compareProblem(p, earlier, archive) {
    if (p.kind === 'rejected') {
      return p.rejection === 'open' ? `比べられません: 以前の ${earlier} を開けません`
        : `比べられません: 以前の ${earlier} はアーカイブではありません（${p.rejection && p.rejection !== 'limit' ? jaRejections[p.rejection] : p.reason}）`;
    }
    if (p.kind === 'damaged') return `比べられません: 以前の ${earlier} は破損しています（${p.entryCount} 項目中 ${p.damaged} 項目を読み込めません）`;
    if (p.kind === 'unreadable') return `比べられません: 以前の ${earlier} を最後まで読み込めません（${p.reason}）`;
    return `比べられません: ${archive} を最後まで読み込めません（${p.reason}）`;
  },
};

export const texts = { en, ja };
