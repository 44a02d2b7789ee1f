// The request guards seen from outside: security headers on every answer, the host, origin
// and content-type checks, and their order before the sign-in gate.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPalisor, request, rawExchange, setupAdmin } from '../lib/palisor.mjs';

const policy = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
  + "connect-src 'self'; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

let server;
before(async () => { server = await startPalisor({ config: { allowed_hosts: ['console.example'] } }); });
after(async () => { await server.stop(); });

function assertGuardHeaders(res, label, noStore) {
  assert.equal(res.headers['x-content-type-options'], 'nosniff', label);
  assert.equal(res.headers['x-frame-options'], 'DENY', label);
  assert.equal(res.headers['referrer-policy'], 'no-referrer', label);
  assert.equal(res.headers['content-security-policy'], policy, label);
  assert.equal(res.headers['cache-control'], noStore ? 'no-store' : undefined, label);
  const cors = Object.keys(res.headers).filter((h) => h.startsWith('access-control-'));
  assert.deepEqual(cors, [], label);
}

test('every answer carries the security headers; only /api/ answers say no-store', async () => {
  const origin = { Origin: 'http://evil.example' };
  const cases = [
    ['GET', '/', {}, 200, false],
    ['GET', '/app.js', {}, 200, false],
    ['GET', '/style.css', origin, 200, false],
    ['GET', '/nope', {}, 404, false],
    ['GET', '/api', {}, 404, false],
    ['GET', '/a//b', {}, 307, false],
    ['OPTIONS', '/api/health', origin, 405, true],
    ['GET', '/api/health', origin, 200, true],
    ['GET', '/api/rules', {}, 401, true],
    ['GET', '/api/health', { Host: 'evil.example' }, 403, true],
    ['GET', '/', { Host: 'evil.example' }, 403, false],
    ['POST', '/api/auth/login', { ...origin, 'Content-Type': 'application/json' }, 403, true],
    ['POST', '/api/auth/login', {}, 415, true],
  ];
  for (const [method, path, headers, status, noStore] of cases) {
    const res = await request(server, method, path, { headers });
    const label = `${method} ${path} ${JSON.stringify(headers)}`;
    assert.equal(res.status, status, label);
    assertGuardHeaders(res, label, noStore);
  }
});

// A raw request, so the Host header and the request target are exactly as written.
async function raw(target, hostLine, extra = '') {
  const head = `GET ${target} HTTP/1.1\r\n${hostLine}${extra}Connection: close\r\n\r\n`;
  const { data } = await rawExchange(server, head);
  const [statusLine] = data.split('\r\n');
  return { status: Number(statusLine.split(' ')[1]), body: data.slice(data.indexOf('\r\n\r\n') + 4), data };
}

test('only the service\'s own host names are answered', async () => {
  const port = server.port;
  const cases = [
    [`Host: 127.0.0.1:${port}\r\n`, 200],
    ['Host: localhost\r\n', 200],
    [`Host: LocalHost:${port}\r\n`, 200],
    ['Host: 127.200.3.4\r\n', 200],
    ['Host: [::1]:8090\r\n', 200],
    ['Host: CONSOLE.example:8443\r\n', 200],
    ['Host: 127.0.0.1\r\n', 200],
    ['Host: evil.example\r\n', 403],
    ['Host: console.example.evil\r\n', 403],
    ['Host: \r\n', 403],
  ];
  for (const [hostLine, status] of cases) {
    const res = await raw('/api/health', hostLine);
    assert.equal(res.status, status, hostLine);
    if (status === 403) {
      assert.equal(res.body, 'invalid host\n', hostLine);
      assert.match(res.data, /\r\nContent-Type: text\/plain; charset=utf-8\r\n/i);
    }
  }
  // The authority of an absolute-form target is the host value, whatever Host says.
  assert.equal((await raw('http://evil.example/api/health', `Host: 127.0.0.1:${port}\r\n`)).status, 403);
  assert.equal((await raw(`http://127.0.0.1:${port}/api/health`, 'Host: evil.example\r\n')).status, 200);
});

test('origin and content type are checked for state-changing methods, in that order', async () => {
  const host = server.addr;
  const cases = [
    ['POST', '/api/auth/login', { Origin: 'null', 'Content-Type': 'application/json' }, 403, 'cross-origin request rejected'],
    ['POST', '/api/auth/login', { Origin: 'http://evil.example' }, 403, 'cross-origin request rejected'],
    ['POST', '/api/auth/login', { Origin: `http://localhost:${server.port}`, 'Content-Type': 'application/json' }, 403, 'cross-origin request rejected'],
    ['POST', '/api/auth/logout', {}, 415, 'application/json required'],
    ['DELETE', '/api/targets/x', { Origin: `https://${host}` }, 415, 'application/json required'],
    ['POST', '/api/auth/logout', { 'Content-Type': 'application/json; charset=utf-8' }, 415, 'application/json required'],
    ['POST', '/api/auth/logout', { 'Content-Type': 'Application/JSON' }, 415, 'application/json required'],
    ['post', '/api/auth/logout', {}, 415, 'application/json required'],
  ];
  for (const [method, path, headers, status, message] of cases) {
    const res = await request(server, method, path, { headers });
    const label = `${method} ${path} ${JSON.stringify(headers)}`;
    assert.equal(res.status, status, label);
    assert.equal(res.text, `${message}\n`, label);
    assert.equal(res.headers['set-cookie'], undefined, label);
  }
  // Past the guards, the gate answers.
  const gated = await request(server, 'POST', '/api/auth/logout', { headers: { Origin: `HTTP://${host}`, 'Content-Type': 'application/json' } });
  assert.equal(gated.status, 401);
});

test('a refused cross-origin sign-in is not counted as a failure', async () => {
  const own = await startPalisor();
  try {
    await setupAdmin(own, { password: 'correct horse battery' });
    for (let i = 0; i < 6; i++) {
      const res = await request(own, 'POST', '/api/auth/login', {
        headers: { Origin: 'http://evil.example' }, body: { username: 'admin', password: 'wrong' },
      });
      assert.equal(res.status, 403);
    }
    const res = await request(own, 'POST', '/api/auth/login', { body: { username: 'admin', password: 'correct horse battery' } });
    assert.equal(res.status, 200);
  } finally {
    await own.stop();
  }
});
