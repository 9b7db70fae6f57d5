// The module that Emscripten generates (miruwav.js): a factory of the module's instance, and what
// that instance holds: the C API of module/module.h as its exports, the heap views, and the parts
// of Emscripten's runtime that web/CMakeLists.txt exports. The JSON answers of the C API are
// declared beside it, so that the Worker's use of a field that no answer has fails the type check.

/** A pointer into the module's heap; 0 for none. */
export type Pointer = number;

/** The part of Emscripten's FS that the Worker mounts the page's Files with. */
export interface ModuleFS {
  mkdir(path: string): void;
  rmdir(path: string): void;
  mount(type: object, options: {files: File[]}, mountpoint: string): void;
  unmount(mountpoint: string): void;
}

export interface MiruWavModule {
  readonly HEAPU8: Uint8Array<ArrayBuffer>;
  readonly HEAPU32: Uint32Array<ArrayBuffer>;
  readonly FS: ModuleFS;
  readonly WORKERFS: object;
  UTF8ToString(at: Pointer): string;
  stringToUTF8(text: string, at: Pointer, most: number): void;
  lengthBytesUTF8(text: string): number;
  _malloc(size: number): Pointer;
  _free(at: Pointer): void;

  // Each returns an answer (JSON at the pointer, of the type named), 0 when it has none.
  /** -> {@link ModuleConstants} */
  _mw_constants(): Pointer;
  /** -> {@link ModuleOpened}; path: NUL-terminated UTF-8 */
  _mw_open(path: Pointer): Pointer;
  /** -> {@link ModulePlan}, the headers as the answer's bytes; indices: `count` uint32 */
  _mw_plan(handle: number, indices: Pointer, count: number, all: number): Pointer;
  /** -> {@link ModulePeaks}, the peaks as the answer's bytes */
  _mw_peaks(handle: number, index: number, columns: number): Pointer;
  /** -> number[]; names: joined by '/', size: their UTF-8 bytes */
  _mw_folder_order(names: Pointer, size: number): Pointer;
  /** -> string[] */
  _mw_name_keys(names: Pointer, size: number): Pointer;
  /** -> string[]; the claims last until a call with `fresh` */
  _mw_batch_folders(names: Pointer, size: number, fresh: number): Pointer;
  _mw_answer_bytes(answer: Pointer): Pointer;
  _mw_answer_size(answer: Pointer): number;
  _mw_close(handle: number): void;
  _mw_free(answer: Pointer): void;
  /** -> {@link ModuleList}, the list's bytes (UTF-8) as the answer's bytes; step: {@link ListStep};
   * format: 0 TSV, 1 CSV, 2 JSON, plus 4 for a change column (read at the start); rows: `count` uint32; changes: `count` uint8 or 0;
   * text: `size` bytes of UTF-8 (the folder, or the earlier archive), 0 for none */
  _mw_list(step: number, format: number, handle: number, rows: Pointer, count: number, changes: Pointer,
           text: Pointer, size: number): Pointer;
  /** -> (number | null)[]; archives, earlier: names joined by '/', sizes: their UTF-8 bytes */
  _mw_earlier_of(archives: Pointer, archivesSize: number, earlier: Pointer, earlierSize: number, folder: number): Pointer;
  /** -> {@link ModuleCompared}; earlierPath: NUL-terminated UTF-8, 0 for none */
  _mw_compare(handle: number, earlierPath: Pointer): Pointer;
}

/** What every answer counts in and is bounded by; the same for as long as the module runs. */
export interface ModuleConstants {
  /** the kind names: the kind column's values are positions in it */
  kinds: string[];
  /** every rejection an open may give */
  rejections: Rejection[];
  /** what the open archives may hold together */
  limits: {entries: number; indexBytes: number};
  /** the most columns mw_peaks draws a waveform in */
  mostColumns: number;
}

/** Why the module did not open a file as an archive. */
export type Rejection = 'open' | 'memory' | 'short' | 'signature' | 'read' | 'limit';

/** mw_open's answer. */
export interface ModuleOpened {
  /** 0 when the file is not opened (then `rejection` says why) */
  handle: number;
  archive: string;
  folder: string;
  rejection: Rejection | null;
  /** the rejection in kva2wav's words */
  reason: string;
  holds: {entries: number; indexBytes: number; alone: boolean};
  entryCount: number;
  walked: number;
  outside: number;
  cut: boolean;
  damaged: number;
  /** one element a row; row n is entry n */
  entries: {
    /** positions in the constants' kinds */
    kind: number[];
    channels: (number | null)[];
    rate: (number | null)[];
    bits: (number | null)[];
    duration: (string | null)[];
    size: number[];
    name: string[];
    /** the entry's own name where `name` is its file's, "" where `name` is its own */
    own: string[];
    /** 1 where the entry gives a file */
    playable: number[];
    /** 1 where a save of every entry writes it (no later entry of its file replaces it) */
    written: number[];
  };
}

/** mw_plan's answer: one element a file written. */
export interface ModulePlan {
  count: number;
  headerSize: number;
  entry: number[];
  file: string[];
  /** each file's name key, under which a folder takes two names for one file */
  key: string[];
  samplesOffset: number[];
  samplesSize: number[];
  failed: {entry: number; reason: string} | null;
}

/** mw_peaks' answer. */
export interface ModulePeaks {
  readable: boolean;
  columns: number;
  duration: number | null;
  /** The RMS level of all the samples in dB of full scale; null for silence or a sound not read. */
  loudness: number | null;
  failed: string | null;
}

/** mw_list's steps, by number: start, archive, rows, removed, archive end, end. */
export type ListStep = 0 | 1 | 2 | 3 | 4 | 5;

/** mw_list's answer: the rows of the step whose samples could not be read for their digest. */
export interface ModuleList {
  unreadable: {index: number; reason: string}[];
}

/** An entry of the earlier version whose file the open archive no longer writes. */
export interface ModuleRemoved {
  index: number;
  /** the entry's own name as kva2wav's lists give it: decoded, control characters and all */
  name: string;
  file: string;
  /** position in the constants' kinds */
  kind: number;
  channels: number;
  rate: number;
  bits: number;
  duration: string | null;
  size: number;
  /** XXH3-64 of its WAV file, 16 hexadecimal digits */
  digest: string;
}

/** Why a comparison could not be made. */
export interface ModuleCompareProblem {
  /** the earlier version is no archive, damaged or could not be read whole; or the open archive could not be read */
  kind: 'rejected' | 'damaged' | 'unreadable' | 'unreadable-open';
  rejection: Rejection | null;
  damaged: number;
  entryCount: number;
  /** in kva2wav's words */
  reason: string;
}

/** mw_compare's answer. */
export interface ModuleCompared {
  /** the words of the changes: `change` counts in them */
  changeNames: string[];
  matched: boolean;
  /** one element a row: the change of the file it writes (0 for a row that writes none) */
  change?: number[];
  counts?: {new: number; changed: number; same: number; removed: number};
  removed?: ModuleRemoved[];
  problem: ModuleCompareProblem | null;
}

export default function createMiruWav(settings?: object): Promise<MiruWavModule>;
