// Sign-in, sessions, the gate and throttling, seen from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPalisor, request, setupAdmin, sessionOf, tempDir, rawExchange } from '../lib/palisor.mjs';

const password = 'correct horse battery';
const clearing = 'palisor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict';
const login = (server, body) => request(server, 'POST', '/api/auth/login', { body });

test('me, sign-out and the gate with one session', async () => {
  const server = await startPalisor();
  try {
    const s = await setupAdmin(server, { password });
    const me = await request(server, 'GET', '/api/auth/me', { cookie: s.cookie });
    assert.equal(me.status, 200);
    assert.equal(me.text, `{"csrf_token":"${s.csrf}","username":"admin"}\n`);

    const noCsrf = await request(server, 'POST', '/api/auth/logout', { cookie: s.cookie, body: {} });
    assert.equal(noCsrf.status, 403);
    assert.equal(noCsrf.text, '{"error":"invalid CSRF token"}\n');
    assert.equal(noCsrf.headers['set-cookie'], undefined);
    assert.equal((await request(server, 'GET', '/api/auth/me', { cookie: s.cookie })).status, 200);

    const wrongMethod = await request(server, 'GET', '/api/auth/logout', { cookie: s.cookie });
    assert.equal(wrongMethod.status, 405);

    const out = await request(server, 'POST', '/api/auth/logout', { cookie: s.cookie, csrf: s.csrf, body: {} });
    assert.equal(out.status, 204);
    assert.equal(out.text, '');
    assert.deepEqual([].concat(out.headers['set-cookie']), [clearing]);

    for (const path of ['/api/auth/me', '/api/auth/logout', '/api/auth/status/', '/api/no-such-thing']) {
      const res = await request(server, 'GET', path, { cookie: s.cookie });
      assert.equal(res.status, 401, path);
      assert.equal(res.text, '{"error":"sign in required"}\n', path);
      assert.deepEqual([].concat(res.headers['set-cookie']), [clearing], path);
    }
  } finally {
    await server.stop();
  }
});

test('two sessions are independent; the first of two cookies is the one looked up', async () => {
  const server = await startPalisor();
  try {
    const a = await setupAdmin(server, { password });
    const b = sessionOf(await login(server, { username: 'admin', password }));
    assert.notEqual(a.cookie, b.cookie);
    assert.notEqual(a.csrf, b.csrf);

    // b's token does not pass for a.
    const crossed = await request(server, 'POST', '/api/auth/logout', { cookie: a.cookie, csrf: b.csrf, body: {} });
    assert.equal(crossed.status, 403);

    // Two Cookie headers, sent raw so that no client merges or reorders them.
    const both = (first, second) => rawExchange(server,
      `GET /api/auth/me HTTP/1.1\r\nHost: ${server.addr}\r\nCookie: ${first}\r\nCookie: ${second}\r\nConnection: close\r\n\r\n`);
    assert.match((await both(a.cookie, b.cookie)).data, new RegExp(`^HTTP/1\\.1 200 [^]*"csrf_token":"${a.csrf}"`));
    assert.match((await both('palisor_session=stale', a.cookie)).data, /^HTTP\/1\.1 401 /);

    await request(server, 'POST', '/api/auth/logout', { cookie: a.cookie, csrf: a.csrf, body: {} });
    assert.equal((await request(server, 'GET', '/api/auth/me', { cookie: a.cookie })).status, 401);
    assert.equal((await request(server, 'GET', '/api/auth/me', { cookie: b.cookie })).status, 200);
  } finally {
    await server.stop();
  }
});

test('sign-in refusals and throttling per address', async () => {
  const server = await startPalisor();
  try {
    const early = await login(server, { username: 'admin', password });
    assert.equal(early.status, 409);
    assert.equal(early.text, '{"error":"administrator setup is required"}\n');
    await setupAdmin(server, { password });

    const extra = await login(server, { username: 'admin', password, setup_token: 'x' });
    assert.equal(extra.status, 400);
    assert.equal(extra.json.error, 'invalid JSON: json: unknown field "setup_token"');

    for (const body of [{ username: 'Admin', password }, { username: 'admin', password: 'wrong horse battery' }]) {
      const res = await login(server, body);
      assert.equal(res.status, 401);
      assert.equal(res.text, '{"error":"invalid username or password"}\n');
    }
    // A success after failures clears the count.
    assert.equal((await login(server, { username: 'admin', password })).status, 200);
    for (let i = 0; i < 5; i++) {
      assert.equal((await login(server, { username: 'admin', password: `wrong ${i}` })).status, 401);
    }
    const refused = await login(server, { username: 'admin', password });
    assert.equal(refused.status, 429);
    assert.equal(refused.text, '{"error":"too many failed attempts; try again in five minutes"}\n');
    assert.equal(refused.headers['set-cookie'], undefined);
  } finally {
    await server.stop();
  }
});

test('hashes made by other bcrypt tools sign in; other texts never do', async () => {
  const config = (hash) => ({
    listen_addr: '127.0.0.1:8090', admin_username: 'admin', password_hash: hash,
  });
  const cases = [
    // htpasswd -nbBC 5 admin 'correct horse battery'
    ['$2y$05$j3QvWhQ.GpoG7awL9nVM1O9sbBCN5BxwZIFOnQaJfzxnSxW4YHWhq', 200],
    // libxcrypt, version 2b, cost 4
    ['$2b$04$JZDmmFGQ7jmOSmrQv1TcxeC7/kVvHv59xEGfyGhvAO/Kf92SNqAji', 200],
    // a valid SHA-512 crypt text of the same password is not bcrypt
    ['$6$saltsalt$G9wFFnnUFCPffgjGaIp8t6onbqx3zGbMIn93ecLfBFGJpBV3/0HPLZ17qYbjb.WJDtXbmuMlQ9NnvzVms5ZXj.', 401],
    ['plain text', 401],
  ];
  for (const [hash, status] of cases) {
    const server = await startPalisor({ config: config(hash) });
    try {
      assert.equal(server.setupToken, undefined, 'no token while an account exists');
      assert.equal((await login(server, { username: 'admin', password })).status, status, hash);
    } finally {
      await server.stop();
    }
  }
});

test('a restart ends every session; nothing secret reaches the log', async () => {
  const home = tempDir();
  const first = await startPalisor({ home });
  const s = await setupAdmin(first, { password });
  await login(first, { username: 'admin', password: 'wrong horse battery' });
  const firstLog = first.stderr();
  await first.stop();
  const second = await startPalisor({ home });
  try {
    const res = await request(second, 'GET', '/api/auth/me', { cookie: s.cookie });
    assert.equal(res.status, 401);
    assert.equal(second.setupToken, undefined);
    const { password_hash: hash } = JSON.parse((await import('node:fs')).readFileSync(second.configPath, 'utf8'));
    for (const log of [firstLog, second.stderr()]) {
      for (const secret of [password, 'wrong horse battery', hash, s.cookie.split('=')[1], s.csrf]) {
        assert.ok(!log.includes(secret), `${secret} in log:\n${log}`);
      }
    }
    // Requests and failed sign-ins are not logged: the first run logged the token and the
    // listening line only.
    assert.equal(firstLog.trimEnd().split('\n').length, 2, firstLog);
  } finally {
    await second.stop();
  }
});
