// The game's folder that the whole-folder tests open is what they take it for, by kva2wav.exe's own
// listing of it: enough archives and entries, the damage, the files that are no archives, Japanese
// names, and an archive in a subfolder, which opening the folder does not take.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {gameFolder} from './game_folder.mjs';

test('the game folder holds 40 and more archives, 20,000 and more entries, damage, no-archives and a subfolder', () => {
  const game = gameFolder();
  const direct = game.direct.map((name) => game.byName[name]);
  const archives = direct.filter((archive) => archive.rows);
  assert.ok(archives.length >= 40, `archives directly in the folder: ${archives.length}`);
  const entries = archives.reduce((sum, archive) => sum + archive.count, 0);
  assert.ok(entries >= 20000, `entries: ${entries}`);
  assert.deepEqual(archives.filter((archive) => archive.said).map((archive) => [archive.name, archive.said]), [
    ['voice_ch25.kva', '21 of 100 entries could not be read (the data of 21 entries lies past the end of the file)'],
    ['voice_ch26.kva', '40 of 100 entries could not be read (the index is cut after 60 entries)'],
  ], 'two archives are damaged, each its own way');
  assert.deepEqual(direct.filter((archive) => !archive.rows).map((archive) => [archive.name, archive.said]), [
    ['empty.kva', 'not an archive: too short for the header'], ['notes.kva', 'not an archive: bad signature'],
    ['readme.txt', 'not an archive: too short for the header'], ['desktop.ini', 'not an archive: bad signature'],
  ], 'the files that are no archives');
  assert.equal(fs.statSync(game.byName['empty.kva'].path).size, 0, 'one file is empty');
  assert.ok(archives.some((archive) => /[^\x00-\x7f]/.test(archive.name)) &&
            archives.some((archive) => archive.rows.some((row) => /[^\x00-\x7f]/.test(row.name))),
            'archives and entries with Japanese names');
  const sub = game.archives.filter((archive) => path.dirname(archive.path) !== game.folder);
  assert.deepEqual(sub.map((archive) => path.relative(game.folder, archive.path)), [path.join('old', 'voice_old.kva')],
                   'one archive lies in a subfolder');
  assert.ok(!game.direct.includes('voice_old.kva'), 'and is not among the folder\'s own files');
  // Each sound of an undamaged archive gave one file, by its written name: the entry's own name
  // is not it.
  const row = game.byName['voice_ch07.kva'].rows[123];
  assert.deepEqual([row.name, row.file, row.folder], ['v_ch07_0123.ogg', 'v_ch07_0123.wav', 'voice_ch07']);
  assert.ok(game.tree['voice_ch07/v_ch07_0123.wav'], 'kva2wav.exe wrote it');
});
