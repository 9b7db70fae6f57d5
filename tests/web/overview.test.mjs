// A game's whole folder open (game_folder.mjs): the overview names every archive with its entries,
// total duration and size, damage and save state, and its link brings each table into view; the
// tables hide and show at once; a filter with one match shows it on the first screen, found by the
// written name, by the entry's own name and typed in full-width, the overview saying where it is.
// A damaged row says "damaged" whole in the Kind column at 1280 px.
// In Chromium, Firefox and WebKit.
import assert from 'node:assert/strict';
import path from 'node:path';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';
import {english, env, launchChromium, openFolder, openPage, serve, until} from './harness.mjs';
import {gameFolder} from './game_folder.mjs';
import {kindCells, overviewLink, overviewShown, rowPlaces, sectionPlace, tableDrawn, tablesShown, typeFilter} from './overview_probes.mjs';
import {launchWebKit} from './webkit.mjs';

const made = {};
before(async () => {
  made.game = gameFolder();
  made.server = await serve();
});
after(() => made.server?.close());

const WINDOW = {width: 1280, height: 900};

// The figures a card shows, from kva2wav.exe's listing: the rows, their durations and sizes summed.
function clock(seconds) {
  const tenths = Math.round(seconds * 10);
  return `${Math.floor(tenths / 600)}:${((tenths % 600) / 10).toFixed(1).padStart(4, '0')}`;
}
function bytes(count) {
  for (const [unit, scale] of [['GB', 1e9], ['MB', 1e6], ['KB', 1e3]]) if (count >= scale * 0.99995) return `${(count / scale).toFixed(1)} ${unit}`;
  return `${count} B`;
}
function expectedCards(game, names) {
  const cards = {};
  for (const name of names) {
    const archive = game.byName[name];
    if (!archive.rows) {
      cards[name] = `${name} not an archive`;
      continue;
    }
    let duration = 0;
    for (const row of archive.rows) if (row.duration !== null) duration += Number(row.duration);
    const size = archive.rows.reduce((sum, row) => sum + row.size, 0);
    const damaged = archive.said ? Number(/^(\d+) of/.exec(archive.said)[1]) : 0;
    cards[name] = `${name} ${archive.rows.length} entries · ${clock(duration)} · ${bytes(size)}` +
                  `${damaged ? ` · ${damaged} damaged` : ''} · not saved`;
  }
  return cards;
}

// The one entry found three ways: its written name, its own name in the archive, and its own name
// in full-width capitals, as a Japanese input method gives them.
const FOUND = {archive: 'voice_ch07.kva', row: 'v_ch07_0123.wav'};
const QUERIES = [['the written name', 'v_ch07_0123.wav'], ['the entry\'s own name', 'v_ch07_0123.ogg'],
                 ['full-width capitals', 'Ｖ＿ＣＨ０７＿０１２３．ＯＧＧ']];

// What every browser must show, by the probes' readings; `drive` presses a link, fills the filter
// and reads the page in the browser's own way.
async function checkOverview(drive, game) {
  // A folder stands for the .kva files directly inside it: readme.txt and desktop.ini are not
  // among them.
  const archives = game.direct.filter((name) => /\.kva$/i.test(name));
  const withRows = archives.filter((name) => game.byName[name].rows);
  const shown = await until('the overview to list every file of the folder', async () => {
    const seen = await drive.read(overviewShown);
    return seen.links.length === archives.length ? seen : null;
  }, {timeout: 120000});
  assert.equal(shown.title, english.overview);
  assert.deepEqual(shown.links, shown.headings, 'the overview lists the sections, in the page\'s order');
  assert.deepEqual([...shown.links].sort(), [...archives].sort(), 'every file directly in the folder, and no other');
  assert.deepEqual(shown.cards, expectedCards(game, archives), 'each card: entries, duration, size, damage, save');

  // Each link brings its section to the top of the window and gives it the focus, from the last
  // to the first, so that every jump has to move the page.
  const missed = [];
  for (const name of [...archives].reverse()) {
    await drive.follow(name);
    const place = await drive.read(sectionPlace, name);
    if (!place || !place.focused || place.top < 0 || place.bottom > place.height) missed.push(`${name}: ${JSON.stringify(place)}`);
  }
  assert.deepEqual(missed, [], 'every link brings its table into view');

  await drive.press(english.collapseAll);
  assert.equal(await drive.read(visibleGrids), 0, 'no table shown once all are hidden');
  await drive.follow(FOUND.archive);
  assert.equal(await drive.read(visibleGrids), 1, 'a link shows the table it leads to');
  await drive.press(english.expandAll);
  assert.equal(await drive.read(visibleGrids), withRows.length, 'every table shown again');

  for (const [how, query] of QUERIES) {
    await drive.scrollTop();
    await drive.filter(query);
    const places = await drive.read(rowPlaces, FOUND.row);
    assert.equal(places.found.length, 1, `${how}: one row found: ${JSON.stringify(places)}`);
    const [row] = places.found;
    assert.equal(row.archive, FOUND.archive, `${how}: in its archive`);
    assert.ok(places.scrolled === 0 && row.top >= 0 && row.bottom <= places.height,
              `${how}: the row on the first screen: ${JSON.stringify(places)}`);
    assert.equal(places.folded, archives.length - 1, `${how}: every other file folded to a line`);
    assert.equal((await drive.read(overviewShown)).matches, `Matches: 1 in ${FOUND.archive}`, `${how}: the overview says where`);
  }
  // A damaged row of voice_ch25.kva: its kind reads whole at this width.
  await drive.filter('d_0090');
  assert.deepEqual(await drive.read(kindCells), [{kind: english.kinds.damaged, whole: true}], 'the Kind column says "damaged" whole');
  await drive.filter('');
  assert.equal((await drive.read(overviewShown)).links.length, archives.length, 'the filter off, every card is back');
  // Every table says its whole count at once, and soon shows its own first entry, those out of the
  // window too.
  const counted = await drive.read(tablesShown);
  assert.deepEqual(counted.map(({archive, count, rowcount}) => [archive, count, rowcount]),
                   withRows.map((name) => [name, `${game.byName[name].rows.length} entries`, game.byName[name].rows.length + 1])
                     .sort((a, b) => shown.links.indexOf(a[0]) - shown.links.indexOf(b[0])),
                   'the filter off, every table counts all its entries');
  // The last table, screens below the first, drawn afresh once its link is followed: the rows that
  // fit in its box, its first entry first, and its tab stop takes the focus.
  const last = shown.links.filter((name) => game.byName[name].rows).at(-1);
  await drive.follow(last);
  const drawn = await drive.read(tableDrawn, last);
  assert.ok(drawn && drawn.fit > 0 && drawn.inView === drawn.fit, `${last}: the rows in its box drawn: ${JSON.stringify(drawn)}`);
  assert.equal(drawn.first, firstName(game, last), `${last}: its first entry first`);
  assert.ok(drawn.focused, `${last}: its tab stop takes the focus`);
  const firsts = await until('every table\'s first row drawn', async () => {
    const seen = await drive.read(tablesShown);
    return seen.every((table) => table.first !== null) ? seen : null;
  });
  assert.deepEqual(firsts.map(({archive, first}) => [archive, first]), counted.map(({archive}) => [archive, firstName(game, archive)]),
                   'each table\'s first row is its archive\'s first entry');
}

// The name the table shows for an archive's first entry: its written name, or its own where it
// gives no file.
function firstName(game, name) {
  const [row] = game.byName[name].rows;
  return row.file ?? row.name;
}

// The files opening the folder takes, for the drivers that cannot hand the page a folder.
const archiveFiles = (game) => game.direct.filter((name) => /\.kva$/i.test(name)).map((name) => path.join(game.folder, name));

function buttonNamed(name) {
  return [...document.querySelectorAll('button')].find((button) => button.textContent === name) ?? null;
}

function visibleGrids() {
  return [...document.querySelectorAll('[role=grid]')].filter((grid) => grid.getBoundingClientRect().height > 1).length;
}

test('in Chromium the overview lists a game folder\'s archives and jumps to each; one match is on the first screen', async () => {
  const browser = await launchChromium();
  try {
    const {page, problems} = await openPage(browser, made.server.origin, {viewport: WINDOW});
    await openFolder(page, made.game.folder);
    const nav = page.getByRole('navigation', {name: english.overview, exact: true});
    await checkOverview({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      follow: (name) => nav.getByRole('link', {name, exact: true}).click(),
      press: (name) => page.getByRole('button', {name, exact: true}).click(),
      filter: (query) => page.getByRole('searchbox', {name: english.filter, exact: true}).fill(query),
      scrollTop: () => page.evaluate(() => scrollTo(0, 0)),
    }, made.game);
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in Firefox the overview lists a game folder\'s archives and jumps to each; one match is on the first screen', async () => {
  const browser = await puppeteer.launch({browser: 'firefox', executablePath: env.firefox, headless: true});
  try {
    const page = await browser.newPage();
    await page.setViewport(WINDOW);
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(made.server.origin + '/');
    const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;
    await page.locator(aria('button', english.open)).wait();
    // Firefox over WebDriver BiDi reports no file chooser and takes no folder for the folder
    // input: the files the folder stands for go into the file input.
    await (await page.$('#file-input')).uploadFile(...archiveFiles(made.game));
    await checkOverview({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      follow: async (name) => (await page.evaluateHandle(overviewLink, name)).asElement().click(),
      press: async (name) => (await page.evaluateHandle(buttonNamed, name)).asElement().click(),
      filter: (query) => page.evaluate(typeFilter, query),
      scrollTop: () => page.evaluate(() => scrollTo(0, 0)),
    }, made.game);
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in WebKit the overview lists a game folder\'s archives and jumps to each; one match is on the first screen', async () => {
  const webkit = await launchWebKit();
  try {
    const {session} = webkit;
    await session.post('/window/rect', WINDOW);
    await session.open(made.server.origin);
    // WebKit's folder input over WebDriver takes files, not a folder: the ones the folder stands
    // for go in through the file input.
    await session.sendKeys(await session.find('#file-input'), archiveFiles(made.game).join('\n'));
    await checkOverview({
      read: (fn, ...args) => session.run(fn, ...args),
      follow: (name) => session.press(`the overview's link to ${name}`, overviewLink, name),
      press: (name) => session.press(`the button ${name}`, buttonNamed, name),
      filter: (query) => session.run(typeFilter, query),
      scrollTop: () => session.run(() => scrollTo(0, 0)),
    }, made.game);
    assert.deepEqual(await session.problems(), [], 'the page reported errors');
  } finally {
    await webkit.close();
  }
});
