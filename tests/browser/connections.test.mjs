// Saved SSH connections through the console: adding, viewing a remote host (the fake ssh runs
// the remote command with the fake sudo and iptables), and removing the host being viewed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerConfirm, assertCleanRun, launchBrowser, readListing, screenshot, sent, signedInContext,
  startConsoleServer, watchPage,
} from '../lib/browser.mjs';

let browser;
let fw;

before(async () => {
  browser = await launchBrowser();
  fw = await startConsoleServer({
    filter: '-P INPUT DROP\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n',
  });
});

after(async () => {
  await browser?.close();
  await fw?.stop();
});

const connectionsOpen = (page) => page.evaluate(() => document.querySelector('#connections-dialog').open);

test('add, view and remove a saved connection', async () => {
  const context = await signedInContext(browser, fw.server);
  const page = await context.newPage();
  const watch = await watchPage(page);
  await page.goto(fw.server.url);
  await page.waitForSelector('#rules .chain-card');

  await page.click('#manage-targets');
  await page.waitForSelector('#connections-dialog[open]');
  assert.equal(await page.locator('#connection-list .connection-item').count(), 0);
  assert.equal(await page.inputValue('#connection-port'), '22');
  assert.match(await page.getAttribute('#connection-host', 'placeholder'), /^[a-z0-9.-]+\.[a-z]+$/);

  // The service's refusal shows in the dialog.
  await page.fill('#connection-name', 'Broken');
  await page.fill('#connection-host', 'not a host');
  await page.fill('#connection-user', 'admin');
  await page.click('#save-connection');
  await page.waitForSelector('#connection-error:not(.hidden)');
  assert.equal(await page.textContent('#connection-error'),
    'host must be a hostname or IPv4 address (IPv6 is not supported yet)');

  // Enter in a field saves (no confirmation for an addition); the form starts over.
  await page.fill('#connection-name', ' Production ');
  await page.fill('#connection-host', 'server.example.net');
  await page.fill('#connection-port', '2222');
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await page.press('#connection-user', 'Enter');
  await page.waitForSelector('#connection-list .connection-item');
  await listed;
  const added = sent(watch, 'POST', '/api/targets').at(-1);
  assert.equal(added.body, JSON.stringify({ name: 'Production', host: 'server.example.net', user: 'admin', port: 2222 }));
  assert.deepEqual(await page.$$eval('#connection-list .connection-item span', (s) => s.map((x) => x.textContent)),
    ['Production · admin@server.example.net:2222']);
  assert.equal(await page.inputValue('#connection-name'), '');
  assert.equal(await page.inputValue('#connection-port'), '22');
  assert.equal(await page.isVisible('#connection-error'), false);
  assert.equal(await connectionsOpen(page), true);
  await screenshot(page, 'connections-dialog-1280');

  // Enter in an empty required field is stopped by the browser's own check: nothing is sent.
  await page.press('#connection-name', 'Enter');
  await page.waitForTimeout(100);
  assert.equal(sent(watch, 'POST', '/api/targets').length, 2);

  await page.click('#connections-dialog .close-button');
  await page.waitForSelector('#connections-dialog', { state: 'hidden' });
  const options = await page.$$eval('#target-select option', (o) => o.map((x) => [x.value, x.textContent]));
  assert.equal(options.length, 2);
  assert.deepEqual(options[0], ['local', 'This machine']);
  const [id, name] = options[1];
  assert.match(id, /^[0-9a-f]{32}$/);
  assert.equal(name, 'Production');

  // Viewing the remote host: its listing comes through ssh, and prompts name it by id.
  const remote = page.waitForResponse((r) => new URL(r.url()).searchParams.get('target') === id);
  await page.selectOption('#target-select', id);
  await remote;
  await page.waitForSelector('#rules .chain-card');
  assert.equal(await page.textContent('#active-name'), 'Production');
  assert.equal((await readListing(page))[0].policy, 'POLICY · DROP');
  const question = answerConfirm(page, false);
  await page.click('#rules button[aria-label="Delete rule 1"]');
  assert.equal(await question, `Delete rule #1 from INPUT on ${id}?\n\nLine numbers may shift after deletion.`);

  // Removing the host being viewed: back to this machine, whose listing is loaded again.
  await page.click('#manage-targets');
  await page.waitForSelector('#connections-dialog[open]');
  const sure = answerConfirm(page, true);
  const local = page.waitForResponse((r) => new URL(r.url()).searchParams.get('target') === 'local');
  await page.click('#connection-list .connection-item button');
  assert.equal(await sure, 'Remove saved connection “Production”?');
  await local;
  await page.waitForSelector('#rules .chain-card');
  const [removed] = sent(watch, 'DELETE', `/api/targets/${id}`);
  assert.equal(removed.body, '{}');
  assert.equal(await page.locator('#connection-list .connection-item').count(), 0);
  assert.equal(await page.inputValue('#target-select'), 'local');
  assert.equal(await page.textContent('#active-name'), 'This machine');
  assert.equal(await connectionsOpen(page), true);
  assert.equal(await page.isVisible('#connection-error'), false);

  assertCleanRun(watch);
  await context.close();
});

test('a failure to open the connections list shows in the error box', async () => {
  const context = await signedInContext(browser, fw.server, { width: 375, height: 800 });
  const page = await context.newPage();
  const watch = await watchPage(page);
  await page.goto(fw.server.url);
  await page.waitForSelector('#rules .chain-card');
  await screenshot(page, 'rules-remote-fixture-375');

  await context.clearCookies();
  await page.click('#manage-targets');
  await page.waitForSelector('#auth-dialog[open]');
  await page.waitForSelector('#error:not(.hidden)');
  assert.equal(await page.textContent('#error'), 'sign in required');
  assert.equal(await connectionsOpen(page), false);

  assertCleanRun(watch);
  await context.close();
});
