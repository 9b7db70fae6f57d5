// The page asks for nothing but its own files: every request of its browser context (the page,
// its workers, its service worker) goes through a proxy that records it, from loading the page
// to the summary of a save, and the page's policy allows its own origin alone. The proxy is the
// context's, so the browser's own services (updates, sign-in) do not go through it. And once
// loaded, the page needs its server no more.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {english, gridRows, openArchives, openPage, region, serve, setUp, shownRow, summary, until,
        waitForArchives} from './harness.mjs';

// Autofill's server is the browser's own service, but it is asked per context, about the page's
// form fields: it is turned off, as it is not the page's request.
const made = setUp({sets: ['table'], proxy: true, launch: {args: ['--disable-features=AutofillServerCommunication']}});

test('from loading to the summary of a save, every request is for the page\'s own files', async () => {
  const table = made.table;
  const ownOrLocal = (url) => url.startsWith(made.server.origin + '/') || url.startsWith('blob:') || url.startsWith('data:');
  const seen = [];
  // Loopback too goes through the proxy, so that it sees the page's own requests as well.
  const {context, page, problems} = await openPage(made.browser, made.server.origin, {
    viewport: {width: 1280, height: 2000}, proxy: {server: made.proxy.server, bypass: '<-loopback>'}});
  context.on('request', (request) => seen.push(`${request.serviceWorker() ? 'service worker' : 'page'} ${request.url()}`));
  context.on('weberror', (error) => problems.push(`web error: ${error.error().message}`));
  page.on('websocket', (socket) => seen.push(`websocket ${socket.url()}`));
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation',
                              (event) => window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  // The page was loaded before the listeners: load it again under them.
  await page.reload();
  // The service worker takes the page once it is active; wait for it, so that its requests count.
  await until('the service worker to be active', () => page.evaluate(async () =>
    Boolean((await navigator.serviceWorker.getRegistration())?.active)));

  await openArchives(page, table.archives.map((a) => a.path));
  await waitForArchives(page, table.archives.map((a) => a.name));
  await region(page, 'demo.kva').getByRole('button', {name: `${english.play} ボイス01.wav`, exact: true}).click();
  await until('the player to load', () => page.getByLabel(english.player, {exact: true})
      .evaluate((audio) => audio.src.startsWith('blob:') && audio.readyState >= 1));
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  await summary(page);

  const urls = seen.map((line) => line.replace(/^(service worker|page|websocket) /, ''));
  assert.ok(urls.some((url) => url.startsWith(made.server.origin + '/')), `requests were recorded: ${seen}`);
  assert.deepEqual(seen.filter((line, i) => !ownOrLocal(urls[i])), [], 'requests leaving the origin, seen by the browser');
  assert.ok(made.proxy.seen.some((url) => url.startsWith(made.server.origin + '/')), `the proxy saw the page's requests: ${made.proxy.seen}`);
  assert.deepEqual(made.proxy.seen.filter((url) => !url.startsWith(made.server.origin + '/')), [], 'requests leaving the origin, seen by the proxy');
  assert.deepEqual(await page.evaluate(() => window.__violations), [], 'Content-Security-Policy violations');
  assert.equal(await page.getByText(english.privacy, {exact: true}).count(), 1, `the line "${english.privacy}"`);
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('the page\'s policy allows its own origin alone, and it has no inline script or style', async () => {
  const html = await (await fetch(made.server.origin + '/')).text();
  const meta = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(html);
  assert.ok(meta, 'index.html has a Content-Security-Policy <meta>');
  const policy = Object.fromEntries(meta[1].split(';').map((part) => part.trim()).filter(Boolean)
      .map((part) => [part.split(/\s+/)[0], part.split(/\s+/).slice(1)]));
  assert.deepEqual(policy['default-src'], ["'self'"], `default-src in ${meta[1]}`);
  for (const [directive, sources] of Object.entries(policy)) {
    for (const source of sources) {
      // The page compiles no WebAssembly (its Worker does, under the policy of the Worker's script).
      assert.ok(["'self'", "'none'", 'blob:'].includes(source),
                `${directive} allows ${source}, which is neither the page's origin nor its own blobs: ${meta[1]}`);
    }
  }
  assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/i, 'index.html has an inline script');
  assert.doesNotMatch(html, /<style|\sstyle=/i, 'index.html has an inline style');
});

test('once loaded, the page works with its server gone: it lists and plays an archive', async () => {
  const demo = made.table.byName['demo.kva'];
  const own = await serve();
  const {page, problems} = await openPage(made.browser, own.origin);
  await until('the service worker to be active', () => page.evaluate(async () =>
    Boolean((await navigator.serviceWorker.getRegistration())?.active)));
  own.close();
  await until('the server to be gone', () => fetch(own.origin + '/').then(() => false, () => true));
  await page.reload();
  await openArchives(page, [demo.path]);
  await waitForArchives(page, [demo.name]);
  const {rows} = await gridRows(page, demo.name);
  assert.deepEqual(rows.map((row) => row.Name), demo.rows.map((row) => shownRow(row).name), 'the rows, offline');
  await region(page, demo.name).getByRole('button', {name: `${english.play} ボイス01.wav`, exact: true}).click();
  await until('the player to load, offline', () => page.getByLabel(english.player, {exact: true})
      .evaluate((audio) => audio.src.startsWith('blob:') && audio.readyState >= 1));
  assert.deepEqual(problems, [], 'the page reported errors');
});
