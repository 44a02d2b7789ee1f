// Drives Debian's Chromium against the real binary for the console tests: one browser per test
// file, one isolated context (cookie jar) per server, and a watch on every page for script errors,
// content-security-policy violations and the requests the console sends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { fakesDir, repoRoot, request, setupAdmin, startPalisor, tempDir } from './palisor.mjs';

export const artifactsDir = path.join(repoRoot, 'tests', 'artifacts', 'browser');
const chromiumPath = process.env.PALISOR_CHROMIUM || '/usr/bin/chromium';

// Playwright gives every launch a fresh temporary profile of its own.
export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

export const ADMIN = { username: 'admin', password: 'correct horse battery' };

// A server with the fake firewall programs; `tables` maps a table name to its `iptables -S` text.
// Unless `admin` is false, the administrator ADMIN exists already.
export async function startConsoleServer(tables = {}, { admin = true } = {}) {
  // The programs are named by their absolute paths in the fakes folder, so that a missing fake
  // makes a command fail instead of reaching this machine's real iptables through PATH.
  const programs = Object.fromEntries(['iptables', 'sudo', 'ssh'].map((p) => [p, path.join(fakesDir, p)]));
  for (const program of Object.values(programs)) {
    fs.accessSync(program, fs.constants.X_OK);
  }
  const fakeDir = tempDir('palisor-fake-');
  for (const [table, text] of Object.entries(tables)) {
    fs.writeFileSync(path.join(fakeDir, `${table}.rules`), text);
  }
  const server = await startPalisor({
    fakes: true,
    env: { PALISOR_FAKE_DIR: fakeDir },
    config: {
      iptables_binary: programs.iptables,
      sudo_binary: programs.sudo,
      ssh_binary: programs.ssh,
    },
  });
  if (admin) await setupAdmin(server, ADMIN);
  return {
    server,
    fakeDir,
    writeTable(table, text) {
      fs.writeFileSync(path.join(fakeDir, `${table}.rules`), text);
    },
    setKnob(name, value) {
      const file = path.join(fakeDir, name);
      if (value === undefined) fs.rmSync(file, { force: true });
      else fs.writeFileSync(file, value);
    },
    async stop() {
      await server.stop();
      fs.rmSync(fakeDir, { recursive: true, force: true });
      fs.rmSync(server.home, { recursive: true, force: true });
    },
  };
}

// A browser context that holds a fresh session of ADMIN, for flows whose subject is not the
// sign-in itself.
export async function signedInContext(browser, server, viewport = { width: 1280, height: 900 }) {
  const res = await request(server, 'POST', '/api/auth/login', { body: ADMIN });
  assert.equal(res.status, 200, res.text);
  const cookie = [].concat(res.headers['set-cookie'] || [])
    .map((c) => c.split(';')[0])
    .find((c) => c.startsWith('palisor_session='));
  const context = await browser.newContext({ viewport });
  const [name, value] = cookie.split('=');
  await context.addCookies([{ name, value, url: server.url }]);
  return context;
}

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);
// Chromium logs every answer outside 200-299 as a console error of its own; those answers are
// provoked on purpose by the flows (401, 409, 502) and are recorded apart.
const FAILED_RESOURCE = /^Failed to load resource: the server responded with a status of (\d+)/;

// Records everything a page does that a test may want to check afterwards.
export async function watchPage(page) {
  const watch = { problems: [], failedAnswers: [], requests: [] };
  await page.exposeFunction('__palisorReportViolation', (text) => {
    watch.problems.push(`CSP violation: ${text}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__palisorReportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  page.on('console', (message) => {
    if (message.type() !== 'error' && message.type() !== 'warning') return;
    const failed = FAILED_RESOURCE.exec(message.text());
    if (failed && message.type() === 'error') {
      watch.failedAnswers.push({ status: Number(failed[1]), url: message.location().url });
      return;
    }
    watch.problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => watch.problems.push(`page error: ${error.message}`));
  page.on('request', (req) => {
    const url = new URL(req.url());
    watch.requests.push({
      method: req.method(),
      path: url.pathname,
      query: url.search,
      headers: req.headers(),
      body: req.postData(),
    });
  });
  return watch;
}

// The requests of a kind seen so far, optionally after a mark (a former length of the list).
export function sent(watch, method, pathname, since = 0) {
  return watch.requests.slice(since).filter((r) => r.method === method && r.path === pathname);
}

// What every flow must leave behind: no script error, no policy violation, no failed answer
// outside the API, and every state-changing request sent as JSON with the session's CSRF token
// (sign-in and setup are sent before a token exists).
export function assertCleanRun(watch) {
  assert.deepEqual(watch.problems, []);
  for (const failed of watch.failedAnswers) {
    assert.match(new URL(failed.url).pathname, /^\/api\//, `failed answer outside the API: ${failed.url}`);
  }
  for (const r of watch.requests) {
    if (SAFE_METHODS.has(r.method)) continue;
    assert.equal(r.headers['content-type'], 'application/json', `${r.method} ${r.path}`);
    assert.notEqual(r.body ?? '', '', `${r.method} ${r.path} without a body`);
    if (r.path === '/api/auth/login' || r.path === '/api/auth/setup') continue;
    assert.match(r.headers['x-csrf-token'] || '', /^[A-Za-z0-9_-]{43}$/, `${r.method} ${r.path} without CSRF token`);
  }
}

// Answers the next confirmation prompt and resolves with its text; fails when none comes.
export function answerConfirm(page, accept, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      page.off('dialog', onDialog);
      reject(new Error('no confirmation prompt appeared'));
    }, timeoutMs);
    async function onDialog(dialog) {
      clearTimeout(timer);
      const text = dialog.message();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      resolve(text);
    }
    page.once('dialog', onDialog);
  });
}

// A picture of the whole page. The viewport is stretched to the page's height first: the
// browser skips drawing long stretches of rules outside the viewport.
export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const viewport = page.viewportSize();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: viewport.width, height: Math.max(viewport.height, height) });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
  await page.setViewportSize(viewport);
}

// The rendered listing as plain data: per chain its name, policy text and rows.
export function readListing(page) {
  return page.$$eval('#rules .chain-card', (cards) => cards.map((card) => ({
    name: card.querySelector('.chain-name').textContent,
    policy: card.querySelector('.chain-policy').textContent,
    rows: [...card.querySelectorAll('.rule-row')].map((row) => ({
      line: row.querySelector('.line-number').textContent,
      spec: row.querySelector('.rule-spec').textContent,
      buttons: row.querySelectorAll('button').length,
    })),
  })));
}
