// The console's way in and out: first-run setup with the token from the log, sign-in, a session
// that ends under the page, and sign-out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertCleanRun, launchBrowser, screenshot, sent, startConsoleServer, watchPage,
} from '../lib/browser.mjs';

const PASSWORD = 'a long enough password';

let browser;
let fw;

before(async () => {
  browser = await launchBrowser();
  fw = await startConsoleServer({}, { admin: false });
});

after(async () => {
  await browser?.close();
  await fw?.stop();
});

async function authDialogTexts(page) {
  return page.evaluate(() => ({
    open: document.querySelector('#auth-dialog').open,
    title: document.querySelector('#auth-title').textContent,
    description: document.querySelector('#auth-description').textContent,
    submit: document.querySelector('#auth-submit').textContent,
    tokenShown: !document.querySelector('#setup-token-label').classList.contains('hidden'),
    passwordHint: document.querySelector('#auth-password').getAttribute('autocomplete'),
  }));
}

async function signIn(page, username, password) {
  await page.fill('#auth-username', username);
  await page.fill('#auth-password', password);
  await page.click('#auth-submit');
}

test('first run: setup with the logged token, reload, sign-out and sign-in again', async () => {
  assert.match(fw.server.setupToken || '', /^[A-Za-z0-9_-]{43}$/, 'setup token in the log');
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watchPage(page);

  await page.goto(fw.server.url);
  await page.waitForSelector('#auth-dialog[open]');
  assert.deepEqual(await authDialogTexts(page), {
    open: true,
    title: 'Create administrator',
    description: 'Enter the one-time setup token printed in the server log, then create your administrator account.',
    submit: 'Create account',
    tokenShown: true,
    passwordHint: 'new-password',
  });
  assert.equal(await page.isVisible('#loading'), true, 'loading text stays behind the setup dialog');
  await screenshot(page, 'setup-dialog-1280');

  // A wrong token is refused in the dialog and changes nothing.
  await page.fill('#setup-token', 'not-the-token');
  await signIn(page, '  admin  ', PASSWORD);
  await page.waitForSelector('#auth-error:not(.hidden)');
  assert.equal(await page.textContent('#auth-error'), 'invalid setup token');
  assert.equal(await page.isVisible('#signed-in-user'), false);

  await page.fill('#setup-token', ` ${fw.server.setupToken} `);
  await page.click('#auth-submit');
  await page.waitForSelector('#auth-dialog', { state: 'hidden' });
  await page.waitForSelector('#rules .chain-card');
  const [setup] = sent(watch, 'POST', '/api/auth/setup').slice(-1);
  assert.deepEqual(JSON.parse(setup.body), {
    username: 'admin', password: PASSWORD, setup_token: fw.server.setupToken,
  });
  assert.equal(await page.textContent('#signed-in-user'), 'admin');
  assert.equal(await page.isVisible('#logout'), true);
  assert.equal(await page.inputValue('#auth-username'), '  admin  ', 'the user name field stays as typed');
  assert.equal(await page.inputValue('#auth-password'), '');
  assert.equal(await page.inputValue('#setup-token'), '');
  assert.equal(await page.isVisible('#loading'), false);

  // The session cookie survives a reload: no dialog, straight to the listing.
  await page.reload();
  await page.waitForSelector('#rules .chain-card');
  assert.equal(await page.evaluate(() => document.querySelector('#auth-dialog').open), false);
  assert.equal(await page.textContent('#signed-in-user'), 'admin');

  // Sign-out: the dialog opens in sign-in mode over the last listing and cannot be dismissed.
  await page.click('#logout');
  await page.waitForSelector('#auth-dialog[open]');
  const [logout] = sent(watch, 'POST', '/api/auth/logout');
  assert.equal(logout.body, '{}');
  assert.deepEqual(await authDialogTexts(page), {
    open: true,
    title: 'Sign in',
    description: 'Sign in to manage firewall rules and saved connections.',
    submit: 'Sign in',
    tokenShown: false,
    passwordHint: 'current-password',
  });
  assert.equal(await page.isVisible('#signed-in-user'), false);
  assert.equal(await page.isVisible('#logout'), false);
  assert.ok((await page.$$('#rules .chain-card')).length > 0, 'last listing stays behind the dialog');
  // The browser lets a second Escape close a modal dialog regardless; the console opens it again.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(300);
  await page.waitForFunction(() => document.querySelector('#auth-dialog').open, null, { timeout: 2000 });

  // A wrong password: the service's message in the dialog, still signed out.
  const rulesBefore = sent(watch, 'GET', '/api/rules').length;
  await signIn(page, 'admin', 'wrong password!');
  await page.waitForSelector('#auth-error:not(.hidden)');
  assert.equal(await page.textContent('#auth-error'), 'invalid username or password');
  assert.equal(await page.evaluate(() => document.querySelector('#auth-dialog').open), true);
  assert.equal(await page.isVisible('#logout'), false);

  // The right one signs in and reloads configuration, targets and listing.
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await signIn(page, 'admin', PASSWORD);
  await page.waitForSelector('#auth-dialog', { state: 'hidden' });
  await listed;
  await page.waitForSelector('#rules .chain-card');
  assert.equal(sent(watch, 'GET', '/api/rules').length, rulesBefore + 1);
  assert.equal(await page.textContent('#signed-in-user'), 'admin');
  assert.equal(await page.isVisible('#error'), false);

  assertCleanRun(watch);
  await context.close();
});

test('an ended session asks for sign-in; signing out after it shows the refusal', async () => {
  const context = await browser.newContext({ viewport: { width: 375, height: 800 } });
  const page = await context.newPage();
  const watch = await watchPage(page);

  await page.goto(fw.server.url);
  await page.waitForSelector('#auth-dialog[open]');
  // No setup any more: the start-up's 401 from "me" opens plain sign-in, with no error box.
  assert.equal(await page.textContent('#auth-title'), 'Sign in');
  assert.equal(await page.isVisible('#error'), false);
  await screenshot(page, 'sign-in-dialog-375');
  await signIn(page, 'admin', PASSWORD);
  await page.waitForSelector('#rules .chain-card');

  // The session ends under the page (the cookie is gone): the next request's 401 opens the
  // dialog; the name and "Sign out" stay until the next sign-in.
  await context.clearCookies();
  await page.click('#refresh');
  await page.waitForSelector('#auth-dialog[open]');
  assert.equal(await page.textContent('#auth-title'), 'Sign in');
  // (The narrow layout hides the name itself; the console has not hidden it.)
  assert.equal(await page.getAttribute('#signed-in-user', 'class'), 'signed-in-user');
  assert.equal(await page.isVisible('#logout'), true);
  const mark = watch.requests.length;
  await signIn(page, 'admin', PASSWORD);
  await page.waitForSelector('#auth-dialog', { state: 'hidden' });
  await page.waitForSelector('#rules .chain-card');
  for (const p of ['/api/config', '/api/targets', '/api/rules']) {
    assert.equal(sent(watch, 'GET', p, mark).length, 1, p);
  }

  // A failure of the loading after a sign-in shows on the page, not in the closed dialog; an
  // answer without a JSON body is reported by its status line.
  await context.clearCookies();
  await page.click('#refresh');
  await page.waitForSelector('#auth-dialog[open]');
  await page.route('**/api/targets', (route) => route.fulfill({
    status: 503, contentType: 'text/plain; charset=utf-8', body: 'down for maintenance\n',
  }));
  await signIn(page, 'admin', PASSWORD);
  await page.waitForSelector('#auth-dialog', { state: 'hidden' });
  await page.waitForSelector('#error:not(.hidden)');
  assert.equal(await page.textContent('#error'), '503 Service Unavailable');
  assert.equal(await page.isVisible('#loading'), false);
  await page.unrouteAll();
  await page.click('#refresh');
  await page.waitForSelector('#rules .chain-card');
  assert.equal(await page.isVisible('#error'), false);

  // Ending the session again and then signing out: the refusal shows in the error box and the
  // dialog opens all the same.
  await context.clearCookies();
  await page.click('#logout');
  await page.waitForSelector('#auth-dialog[open]');
  await page.waitForSelector('#error:not(.hidden)');
  assert.equal(await page.textContent('#error'), 'sign in required');
  assert.equal(await page.isVisible('#signed-in-user'), false);
  assert.equal(await page.isVisible('#logout'), false);

  assertCleanRun(watch);
  await context.close();
});
