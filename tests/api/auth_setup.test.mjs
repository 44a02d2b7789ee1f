// The setup token and the first account, seen from outside: what start-up logs and stores,
// how setup answers, and what a restart changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startPalisor, request, sessionOf, tempDir } from '../lib/palisor.mjs';

const password = 'correct horse battery';
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const readConfig = (server) => JSON.parse(fs.readFileSync(server.configPath, 'utf8'));
const setup = (server, token, body = {}) =>
  request(server, 'POST', '/api/auth/setup', { body: { username: 'admin', password, setup_token: token, ...body } });

test('a first start logs a fresh token before listening and stores only its hash', async () => {
  const server = await startPalisor();
  try {
    const lines = server.stderr().trimEnd().split('\n');
    const tokenLine = lines.findIndex((l) => / Initial administrator setup token: [A-Za-z0-9_-]{43}$/.test(l));
    const listenLine = lines.findIndex((l) => l.includes('palisor listening on http://'));
    assert.ok(tokenLine >= 0 && tokenLine < listenLine, server.stderr());
    assert.match(server.setupToken, /^[A-Za-z0-9_-]{43}$/);

    const cfg = readConfig(server);
    assert.equal(cfg.setup_token_hash, sha256(server.setupToken));
    assert.equal('admin_username' in cfg, false);
    assert.equal('password_hash' in cfg, false);
    assert.ok(!fs.readFileSync(server.configPath, 'utf8').includes(server.setupToken));

    const status = await request(server, 'GET', '/api/auth/status');
    assert.equal(status.status, 200);
    assert.equal(status.text, '{"setup_required":true}\n');
    assert.equal(status.headers['cache-control'], 'no-store');
  } finally {
    await server.stop();
  }
});

test('a restart replaces the token: only the latest one sets up', async () => {
  const home = tempDir();
  const first = await startPalisor({ home });
  const oldToken = first.setupToken;
  await first.stop();
  const second = await startPalisor({ home });
  try {
    assert.notEqual(second.setupToken, oldToken);
    assert.equal(readConfig(second).setup_token_hash, sha256(second.setupToken));
    const stale = await setup(second, oldToken);
    assert.equal(stale.status, 403);
    assert.equal(stale.text, '{"error":"invalid setup token"}\n');
    assert.equal((await setup(second, second.setupToken)).status, 201);
  } finally {
    await second.stop();
  }
});

test('setup creates the account, signs in, and can be done once', async () => {
  const server = await startPalisor();
  try {
    const res = await setup(server, server.setupToken, { username: ' admin ' });
    assert.equal(res.status, 201);
    assert.equal(res.headers['cache-control'], 'no-store');
    const cookies = [].concat(res.headers['set-cookie']);
    assert.equal(cookies.length, 1);
    const m = cookies[0].match(/^palisor_session=([A-Za-z0-9_-]{43}); Path=\/; Expires=(\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT); Max-Age=43200; HttpOnly; SameSite=Strict$/);
    assert.ok(m, cookies[0]);
    const expires = Date.parse(m[2]);
    assert.ok(Math.abs(expires - (Date.now() + 12 * 3600 * 1000)) < 60 * 1000, m[2]);
    assert.deepEqual(Object.keys(res.json), ['csrf_token', 'username']);
    assert.match(res.json.csrf_token, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(res.json.username, 'admin');

    const cfg = readConfig(server);
    assert.equal(cfg.admin_username, 'admin');
    assert.match(cfg.password_hash, /^\$2a\$12\$[./A-Za-z0-9]{53}$/);
    assert.equal('setup_token_hash' in cfg, false);
    assert.equal((await request(server, 'GET', '/api/auth/status')).text, '{"setup_required":false}\n');

    const again = await setup(server, server.setupToken);
    assert.equal(again.status, 409);
    assert.equal(again.text, '{"error":"administrator is already configured"}\n');
    const badName = await setup(server, server.setupToken, { username: 'a' });
    assert.equal(badName.status, 400);

    // The name was stored trimmed; sign-in does not trim.
    const padded = await request(server, 'POST', '/api/auth/login', { body: { username: ' admin ', password } });
    assert.equal(padded.status, 401);
    const login = await request(server, 'POST', '/api/auth/login', { body: { username: 'admin', password } });
    assert.equal(login.status, 200);
  } finally {
    await server.stop();
  }
});

test('a setup whose save fails changes nothing and the token keeps working', async () => {
  const server = await startPalisor();
  try {
    // A non-empty directory where the file belongs: the final rename fails (even for root).
    const saved = fs.readFileSync(server.configPath, 'utf8');
    fs.rmSync(server.configPath);
    fs.mkdirSync(server.configPath);
    fs.writeFileSync(path.join(server.configPath, 'keep'), '');
    const res = await setup(server, server.setupToken);
    assert.equal(res.status, 500);
    assert.equal(res.text, '{"error":"could not save administrator account"}\n');
    assert.equal(res.headers['set-cookie'], undefined);
    assert.equal((await request(server, 'GET', '/api/auth/status')).text, '{"setup_required":true}\n');

    fs.rmSync(server.configPath, { recursive: true });
    fs.writeFileSync(server.configPath, saved, { mode: 0o600 });
    assert.equal((await setup(server, server.setupToken)).status, 201);
    assert.equal(readConfig(server).admin_username, 'admin');
  } finally {
    await server.stop();
  }
});

test('setup checks the body, the name and the password before the token', async () => {
  const server = await startPalisor();
  try {
    const cases = [
      [{ username: 'admin', password, setup_token: server.setupToken, extra: 1 }, 'invalid JSON: json: unknown field "extra"'],
      [{ username: 'ad', password, setup_token: 'wrong' }, 'username must be 3-64 letters, numbers, dots, underscores, or hyphens'],
      [{ username: 'admin', password: 'elevenchars', setup_token: 'wrong' }, 'password must be at least 12 characters'],
      [{ username: 'admin', password: 'x'.repeat(73), setup_token: 'wrong' }, 'password must be no more than 72 bytes'],
    ];
    for (const [body, message] of cases) {
      const res = await request(server, 'POST', '/api/auth/setup', { body });
      assert.equal(res.status, 400, message);
      assert.deepEqual(res.json, { error: message });
    }
    const wrongMethod = await request(server, 'GET', '/api/auth/setup');
    assert.equal(wrongMethod.status, 405);
    // 12 four-byte characters are 48 bytes: accepted.
    const res = await setup(server, server.setupToken, { password: '\u{1F512}'.repeat(12) });
    assert.equal(res.status, 201);
  } finally {
    await server.stop();
  }
});
