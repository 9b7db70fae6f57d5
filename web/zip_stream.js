// @ts-check
// A zip of stored (uncompressed) files, written front to back as a stream: each file's local
// header, its bytes and a data descriptor with its CRC-32, then the central directory, in Zip64
// form where a size or an offset passes 4 GiB. The bytes are read from the archive's File in large
// slices, a run of neighbouring files in one read, and given on in large chunks: a chunk or a
// read costs about the same whatever its size, so few of both is what makes the zip fast.

/**
 * @typedef {object} ZipFile one file of the zip
 * @property {string} name its path in the zip
 * @property {Uint8Array} header the bytes that come before its samples (the WAV header)
 * @property {number} size the samples' bytes, read from the archive at `offset`
 * @property {number} offset
 *
 * @typedef {object} Entry what the central directory says of a file written
 * @property {Uint8Array} name
 * @property {number} crc
 * @property {number} size
 * @property {number} at the offset of its local header
 */

// CRC-32 (IEEE, reflected), sixteen bytes a step, read as four words: TABLE[256 k + b] is the CRC
// of byte b followed by k zero bytes. The words are little-endian, as every browser's machine is.
const TABLE = (() => {
  const table = new Int32Array(16 * 256);
  for (let b = 0; b < 256; ++b) {
    let c = b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[b] = c;
  }
  for (let k = 1; k < 16; ++k) {
    for (let b = 0; b < 256; ++b) table[k * 256 + b] = (table[(k - 1) * 256 + b] >>> 8) ^ table[table[(k - 1) * 256 + b] & 0xff];
  }
  return table;
})();

/** The CRC-32 of `bytes` continued from `crc` (0 to start). @param {Uint8Array} bytes @param {number} crc */
export function crc32(bytes, crc = 0) {
  const t = TABLE;
  const n = bytes.length;
  let c = ~crc;
  let i = 0;
  // Byte by byte up to a word's boundary, then sixteen bytes at a time, then the rest.
  const head = Math.min(n, (4 - (bytes.byteOffset & 3)) & 3);
  for (; i < head; ++i) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  const words = new Int32Array(bytes.buffer, bytes.byteOffset + i, ((n - i) >> 4) << 2);
  for (let j = 0; j < words.length; j += 4) {
    const a = c ^ words[j];
    const b = words[j + 1];
    const d = words[j + 2];
    const e = words[j + 3];
    c = t[0xf00 + (a & 0xff)] ^ t[0xe00 + ((a >>> 8) & 0xff)] ^ t[0xd00 + ((a >>> 16) & 0xff)] ^ t[0xc00 + (a >>> 24)]
      ^ t[0xb00 + (b & 0xff)] ^ t[0xa00 + ((b >>> 8) & 0xff)] ^ t[0x900 + ((b >>> 16) & 0xff)] ^ t[0x800 + (b >>> 24)]
      ^ t[0x700 + (d & 0xff)] ^ t[0x600 + ((d >>> 8) & 0xff)] ^ t[0x500 + ((d >>> 16) & 0xff)] ^ t[0x400 + (d >>> 24)]
      ^ t[0x300 + (e & 0xff)] ^ t[0x200 + ((e >>> 8) & 0xff)] ^ t[0x100 + ((e >>> 16) & 0xff)] ^ t[e >>> 24];
  }
  i += words.length * 4;
  for (; i < n; ++i) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// A read of the archive, and a chunk given to the stream, hold up to this many bytes.
const READ_BYTES = 8 * 2 ** 20;
// Neighbouring files closer than this are read in one slice, the gap read with them.
const GAP_BYTES = 64 * 1024;
// Small pieces (headers, small files) gather into one chunk of this size before they are given.
const CHUNK_BYTES = 2 * 2 ** 20;
const FOUR_GIB = 0xffffffff;

/** MS-DOS time and date of `when`. @param {Date} when */
function dosTime(when) {
  return {
    time: (when.getSeconds() >> 1) | (when.getMinutes() << 5) | (when.getHours() << 11),
    date: when.getDate() | ((when.getMonth() + 1) << 5) | ((when.getFullYear() - 1980) << 9),
  };
}

// Version 4.5 (Zip64) needed, made on Unix (3) by 4.5; the names are UTF-8 (bit 11) and each size
// and CRC comes after the data (bit 3).
const VERSION = 45;
const MADE_BY = (3 << 8) | VERSION;
const FLAGS = 0x0808;
// A regular file, rw-rw-r--, in the high half of the external attributes.
const UNIX_FILE = (0o100664 << 16) >>> 0;

/**
 * The zip's bytes as they are written: each file begun (its local header), its bytes put or given,
 * and ended (its descriptor), then the central directory of every file ended; the chunks ready are
 * taken as they come, small pieces gathered into chunks of CHUNK_BYTES, large ones as they are.
 */
export class ZipWriter {
  /** @param {Date} when the files' time */
  constructor(when) {
    const { time, date } = dosTime(when);
    this.time = time;
    this.date = date;
    /** @type {Entry[]} */
    this.entries = [];
    this.at = 0;
    this.stage = new Uint8Array(CHUNK_BYTES);
    this.staged = 0;
    /** @type {Uint8Array[]} chunks ready to be given */
    this.ready = [];
  }

  /** Adds small bytes to the chunk being gathered. @param {Uint8Array} bytes */
  put(bytes) {
    if (this.staged + bytes.length > this.stage.length) this.flush();
    if (bytes.length > this.stage.length) this.ready.push(bytes);
    else {
      this.stage.set(bytes, this.staged);
      this.staged += bytes.length;
    }
    this.at += bytes.length;
  }

  /** Gives a large chunk as it is (no copy), after what was gathered. @param {Uint8Array} bytes */
  give(bytes) {
    if (bytes.length < 64 * 1024) { this.put(bytes); return; }
    this.flush();
    this.ready.push(bytes);
    this.at += bytes.length;
  }

  flush() {
    if (!this.staged) return;
    this.ready.push(this.stage.slice(0, this.staged));
    this.staged = 0;
  }

  /** The chunks ready, taken. */
  take() {
    const chunks = this.ready;
    this.ready = [];
    return chunks;
  }

  /** Starts a file: its local header and name. @param {Uint8Array} name */
  begin(name) {
    const header = new DataView(new ArrayBuffer(30));
    header.setUint32(0, 0x04034b50, true);
    header.setUint16(4, VERSION, true);
    header.setUint16(6, FLAGS, true);
    header.setUint16(8, 0, true);
    header.setUint16(10, this.time, true);
    header.setUint16(12, this.date, true);
    header.setUint16(26, name.length, true);
    const at = this.at;
    this.put(new Uint8Array(header.buffer));
    this.put(name);
    return at;
  }

  /** Ends a file: its data descriptor, Zip64's for a file past 4 GiB. @param {Entry} entry */
  end(entry) {
    const big = entry.size >= FOUR_GIB;
    const descriptor = new DataView(new ArrayBuffer(big ? 24 : 16));
    descriptor.setUint32(0, 0x08074b50, true);
    descriptor.setUint32(4, entry.crc, true);
    if (big) {
      descriptor.setBigUint64(8, BigInt(entry.size), true);
      descriptor.setBigUint64(16, BigInt(entry.size), true);
    } else {
      descriptor.setUint32(8, entry.size, true);
      descriptor.setUint32(12, entry.size, true);
    }
    this.put(new Uint8Array(descriptor.buffer));
    this.entries.push(entry);
  }

  /** The central directory and its end, Zip64's where a count, a size or an offset needs it. */
  finish() {
    const start = this.at;
    for (const entry of this.entries) {
      const bigSize = entry.size >= FOUR_GIB;
      const bigAt = entry.at >= FOUR_GIB;
      const extra = (bigSize ? 16 : 0) + (bigAt ? 8 : 0);
      const record = new DataView(new ArrayBuffer(46 + entry.name.length + (extra ? 4 + extra : 0)));
      record.setUint32(0, 0x02014b50, true);
      record.setUint16(4, MADE_BY, true);
      record.setUint16(6, VERSION, true);
      record.setUint16(8, FLAGS, true);
      record.setUint16(10, 0, true);
      record.setUint16(12, this.time, true);
      record.setUint16(14, this.date, true);
      record.setUint32(16, entry.crc, true);
      record.setUint32(20, Math.min(entry.size, FOUR_GIB), true);
      record.setUint32(24, Math.min(entry.size, FOUR_GIB), true);
      record.setUint16(28, entry.name.length, true);
      record.setUint16(30, extra ? 4 + extra : 0, true);
      record.setUint32(38, UNIX_FILE, true);
      record.setUint32(42, Math.min(entry.at, FOUR_GIB), true);
      const bytes = new Uint8Array(record.buffer);
      bytes.set(entry.name, 46);
      if (extra) {
        let p = 46 + entry.name.length;
        record.setUint16(p, 1, true);
        record.setUint16(p + 2, extra, true);
        p += 4;
        // The Zip64 fields in their order, each only when its plain field says 0xffffffff.
        if (bigSize) {
          record.setBigUint64(p, BigInt(entry.size), true);
          record.setBigUint64(p + 8, BigInt(entry.size), true);
          p += 16;
        }
        if (bigAt) record.setBigUint64(p, BigInt(entry.at), true);
      }
      this.put(bytes);
    }
    const size = this.at - start;
    const count = this.entries.length;
    if (count >= 0xffff || size >= FOUR_GIB || start >= FOUR_GIB || this.entries.some((e) => e.size >= FOUR_GIB)) {
      const end64 = new DataView(new ArrayBuffer(76));
      const at64 = this.at;
      end64.setUint32(0, 0x06064b50, true);
      end64.setBigUint64(4, 44n, true);
      end64.setUint16(12, MADE_BY, true);
      end64.setUint16(14, VERSION, true);
      end64.setBigUint64(24, BigInt(count), true);
      end64.setBigUint64(32, BigInt(count), true);
      end64.setBigUint64(40, BigInt(size), true);
      end64.setBigUint64(48, BigInt(start), true);
      // The locator of the record above.
      end64.setUint32(56, 0x07064b50, true);
      end64.setBigUint64(64, BigInt(at64), true);
      end64.setUint32(72, 1, true);
      this.put(new Uint8Array(end64.buffer));
    }
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, Math.min(count, 0xffff), true);
    end.setUint16(10, Math.min(count, 0xffff), true);
    end.setUint32(12, Math.min(size, FOUR_GIB), true);
    end.setUint32(16, Math.min(start, FOUR_GIB), true);
    this.put(new Uint8Array(end.buffer));
    this.flush();
  }
}

/**
 * Reads the samples of a job's files, in their order, from the archive: a run of neighbouring
 * files comes in one slice, a large file in slices of READ_BYTES, and the next slices are asked
 * for while the last one is checked and given on.
 */
export class SliceReader {
  /** @param {Blob} archive @param {ArrayLike<number>} offsets @param {ArrayLike<number>} sizes */
  constructor(archive, offsets, sizes) {
    this.archive = archive;
    /** @type {{start: number, end: number}[]} the slices to read, in order */
    this.slices = [];
    for (let n = 0; n < offsets.length; ++n) {
      const offset = offsets[n];
      const size = sizes[n];
      if (!size) continue;
      const last = this.slices.at(-1);
      if (size <= READ_BYTES && last && offset >= last.end && offset - last.end <= GAP_BYTES && offset + size - last.start <= READ_BYTES) {
        last.end = offset + size;
        continue;
      }
      for (let done = 0; done < size; done += READ_BYTES) {
        this.slices.push({ start: offset + done, end: offset + Math.min(size, done + READ_BYTES) });
      }
    }
    this.next = 0;
    /** @type {{start: number, end: number, bytes: Promise<Uint8Array>}[]} the slices asked for */
    this.asked = [];
  }

  /** Asks for the slices up to `AHEAD` beyond the one in use. */
  askAhead() {
    while (this.asked.length < AHEAD && this.next < this.slices.length) {
      const { start, end } = this.slices[this.next++];
      const bytes = this.archive.slice(start, end).arrayBuffer().then((buffer) => {
        if (buffer.byteLength !== end - start) {
          throw new DOMException(`the archive ended after ${start + buffer.byteLength} bytes`, 'NotReadableError');
        }
        return new Uint8Array(buffer);
      });
      // Read ahead, a slice may fail before it is needed: it is said when it is.
      bytes.catch(() => {});
      this.asked.push({ start, end, bytes });
    }
  }

  /**
   * The bytes [offset, offset + size) of the archive: the next piece of the files in order, at
   * most READ_BYTES.
   * @param {number} offset @param {number} size @returns {Promise<Uint8Array>}
   */
  async read(offset, size) {
    this.askAhead();
    // The slices are asked for in the order the pieces come: one that does not hold this piece
    // served those before it.
    while (this.asked.length && !(this.asked[0].start <= offset && this.asked[0].end >= offset + size)) {
      this.asked.shift();
      this.askAhead();
    }
    const slice = this.asked[0];
    if (!slice) throw new Error(`no slice read holds the bytes at ${offset}`);
    const bytes = await slice.bytes;
    return bytes.subarray(offset - slice.start, offset - slice.start + size);
  }
}

// The slices asked for at once: the one in use and the next.
const AHEAD = 2;

/**
 * Writes one file into `writer`: its local header, `header`, the samples [offset, offset + size)
 * that `reader` reads, and its descriptor, giving the chunks ready as they come. `known` is the
 * file's CRC-32 where it was worked out already; else it is worked out here as the bytes pass.
 * @param {ZipWriter} writer @param {SliceReader} reader @param {Uint8Array} name
 * @param {Uint8Array} header @param {number} offset @param {number} size @param {number | undefined} known
 * @returns {AsyncGenerator<Uint8Array, void, undefined>}
 */
export async function* writeFile(writer, reader, name, header, offset, size, known) {
  const at = writer.begin(name);
  writer.put(header);
  let crc = known ?? crc32(header);
  for (let done = 0; done < size;) {
    const piece = Math.min(READ_BYTES, size - done);
    const samples = await reader.read(offset + done, piece);
    if (known === undefined) crc = crc32(samples, crc);
    writer.give(samples);
    done += piece;
    yield* writer.take();
  }
  writer.end({ name, crc, size: header.length + size, at });
  yield* writer.take();
}

export { READ_BYTES };
