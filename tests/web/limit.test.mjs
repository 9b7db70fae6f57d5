// The line of an archive refused for the limits of what the page holds open: one that passes them
// by itself says what it alone holds (opening fewer at once would not help), one refused because
// of the others open says to open fewer; in English and in Japanese. The archives are sparse
// files whose index is zeros, so that 65 MiB of index costs no disk.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {english, japanese, openArchives, openPage, region, scratch, setUp, waitForArchives} from './harness.mjs';

const made = setUp();
const here = path.dirname(fileURLToPath(import.meta.url));
const MIB = 1024 * 1024;

// An archive whose header says `entries` entries and an index of `indexBytes` at offset 32, all
// of them zeros: holes of the file.
function zeroIndexArchive(folder, name, entries, indexBytes) {
  const file = path.join(folder, name);
  const script = `
import struct, sys
sys.path.insert(0, sys.argv[1])
import kva
with open(sys.argv[2], "wb") as f:
    f.write(kva.SIGNATURE + struct.pack("<IIII", int(sys.argv[3]), 32, int(sys.argv[4]), 0))
    f.truncate(32 + int(sys.argv[4]))
`;
  const run = spawnSync('python3', ['-c', script, path.join(here, '..', 'cli'), file, String(entries), String(indexBytes)],
                        {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`${name} could not be written: ${run.stderr}`);
  return file;
}

// In the order opened: the open archives' index and entries add up.
const cases = [
  {name: 'first.kva', entries: 5, indexBytes: 40 * MIB, opens: true},
  {name: 'second.kva', entries: 5, indexBytes: 40 * MIB,
   en: 'Not opened: the archives open at once may hold 1000000 entries and 64 MiB of index in all; open fewer at once',
   ja: '開けません: 同時に開けるアーカイブは合わせて 1000000 項目、索引 64 MiB までです。一度に開く数を減らしてください'},
  {name: 'index.kva', entries: 5, indexBytes: 65 * MIB,
   en: 'Not opened: this archive alone holds 5 entries and 65.0 MiB of index; the archives open at once may hold 1000000 entries and 64 MiB of index in all',
   ja: '開けません: このアーカイブだけで 5 項目、索引 65.0 MiB あります。同時に開けるアーカイブは合わせて 1000000 項目、索引 64 MiB までです'},
  // 20 bytes of index an entry of no name.
  {name: 'entries.kva', entries: 1000001, indexBytes: 1000001 * 20,
   en: 'Not opened: this archive alone holds 1000001 entries and 19.1 MiB of index; the archives open at once may hold 1000000 entries and 64 MiB of index in all',
   ja: '開けません: このアーカイブだけで 1000001 項目、索引 19.1 MiB あります。同時に開けるアーカイブは合わせて 1000000 項目、索引 64 MiB までです'},
];

test('an archive past the limits by itself says what it alone holds; one past them with others says to open fewer', async () => {
  const folder = scratch('limit');
  const files = cases.map((c) => zeroIndexArchive(folder, c.name, c.entries, c.indexBytes));
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 3000}});
  await openArchives(page, files);
  await waitForArchives(page, cases.map((c) => c.name));
  for (const [texts, lang] of [[english, 'en'], [japanese, 'ja']]) {
    if (lang === 'ja') await page.getByRole('button', {name: english.language, exact: true}).click();
    for (const c of cases) {
      const section = region(page, c.name);
      if (c.opens) {
        assert.equal(await section.getByRole('grid').count(), 1, `${c.name}: opened, with its table`);
        continue;
      }
      const said = (await section.innerText()).split('\n').map((line) => line.trim()).filter(Boolean);
      assert.deepEqual(said, [c.name, c[lang]], `${c.name} (${lang}): its section`);
    }
    assert.equal(await page.getByRole('button', {name: texts.language, exact: true}).count(), 1, `the page is in ${lang}`);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
});
