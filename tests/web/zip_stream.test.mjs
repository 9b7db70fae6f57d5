// The zip writer of the service worker (web/zip_stream.js) on its own, in node: files laid out in
// an archive as a save plans them, each with its header, read back by Python's zipfile (which
// checks every CRC-32) byte for byte. The places cover what the reads gather and split: neighbours
// in one slice, a gap too wide to read through, a file longer than a slice, files out of order
// and two files on the same bytes, an empty one; and CRCs given as the Worker sends them.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {scratch, zipMembers} from './harness.mjs';

// web/ is no package of ES modules: the writer, which imports nothing, is imported from its source.
const source = fs.readFileSync(new URL('../../web/zip_stream.js', import.meta.url), 'utf8');
const {READ_BYTES, SliceReader, ZipWriter, crc32, writeFile} =
  await import(`data:text/javascript;base64,${Buffer.from(source).toString('base64')}`);

// An archive of `length` bytes that differ from place to place.
function archiveOf(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = (i * 131 + (i >> 11)) & 0xff;
  return bytes;
}

const CASES = [
  {name: 'neighbours, one slice', places: [[0, 1000], [1000, 2000], [3000, 5], [3005, 0]]},
  {name: 'a gap wider than is read through', places: [[0, 100], [300000, 100], [300100, 7]]},
  {name: 'a file longer than two slices', places: [[10, 2 * READ_BYTES + 3], [10 + 2 * READ_BYTES + 3, 11]]},
  {name: 'out of order, and two on the same bytes', places: [[5000, 300], [100, 300], [100, 300], [0, 50]]},
];

for (const {name, places} of CASES) {
  for (const sent of [false, true]) {
    test(`a zip of ${name}${sent ? ', its CRCs given' : ''} reads back byte for byte`, async () => {
      const end = Math.max(...places.map(([offset, size]) => offset + size));
      const bytes = archiveOf(end);
      const archive = new Blob([bytes]);
      const headers = places.map((_, n) => new TextEncoder().encode(`header ${n}:`.padEnd(44, '.')));
      const writer = new ZipWriter(new Date(2026, 0, 2, 3, 4, 6));
      const reader = new SliceReader(archive, places.map(([offset]) => offset), places.map(([, size]) => size));
      const chunks = [];
      const want = {};
      for (const [n, [offset, size]] of places.entries()) {
        const file = Buffer.concat([headers[n], bytes.subarray(offset, offset + size)]);
        const path_ = `folder ${n % 2}/ファイル${n}.wav`;
        want[path_] = {sha256: crypto.createHash('sha256').update(file).digest('hex'), size: file.length, stored: true, utf8: true};
        const known = sent ? crc32(file) : undefined;
        for await (const chunk of writeFile(writer, reader, new TextEncoder().encode(path_), headers[n], offset, size, known)) chunks.push(chunk);
      }
      writer.finish();
      chunks.push(...writer.take());
      const zip = path.join(scratch('zip-stream'), 'test.zip');
      fs.writeFileSync(zip, Buffer.concat(chunks));
      const {order, members} = zipMembers(zip);
      assert.deepEqual(order, Object.keys(want), 'the members in their order');
      assert.deepEqual(members, want, 'each member against its header and bytes');
    });
  }
}

test('the CRC-32 of a run of bytes is the same whether it starts on a word or not, or comes in parts', () => {
  const bytes = archiveOf(4099);
  const whole = crc32(bytes.subarray(3));
  for (const cut of [1, 2, 3, 4, 15, 16, 17, 2000]) assert.equal(crc32(bytes.subarray(3 + cut), crc32(bytes.subarray(3, 3 + cut))), whole, `cut at ${cut}`);
  // The check value of CRC-32 (IEEE): "123456789".
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
});
