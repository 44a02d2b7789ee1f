// The HTTP transport and router seen from outside: status lines, headers, redirects,
// keep-alive, limits and malformed input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startPalisor, request, rawExchange, adminSession } from '../lib/palisor.mjs';

let server;
let session;
before(async () => {
  server = await startPalisor();
  session = await adminSession(server);
});
after(async () => { await server.stop(); });

test('health answers {"ok":true} and a line feed as JSON', async () => {
  const res = await request(server, 'GET', '/api/health');
  assert.equal(res.status, 200);
  assert.equal(res.text, '{"ok":true}\n');
  assert.equal(res.headers['content-type'], 'application/json');
});

test('wrong methods get 405 with Allow, plain text, and HEAD gets no body', async () => {
  for (const method of ['POST', 'HEAD', 'DELETE']) {
    const res = await request(server, method, '/api/health', { headers: { 'Content-Type': 'application/json' } });
    assert.equal(res.status, 405, method);
    assert.equal(res.headers.allow, 'GET, POST, DELETE');
    assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal(res.text, method === 'HEAD' ? '' : 'method not allowed\n');
  }
});

test('unclean paths are redirected with 307 and the query kept', async () => {
  const cases = [
    ['/api//health', '/api/health'],
    ['/api/./health', '/api/health'],
    ['/api/x/../health?a=1&b', '/api/health?a=1&b'],
    ['/../app.js', '/app.js'],
    ['/a//b/', '/a/b/'],
  ];
  for (const [from, to] of cases) {
    const res = await request(server, 'GET', from, { cookie: session.cookie });
    assert.equal(res.status, 307, from);
    assert.equal(res.headers.location, to, from);
  }
});

test('console files are served with their types, redirects and 404s', async () => {
  const page = await request(server, 'GET', '/');
  assert.equal(page.status, 200);
  assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(page.headers['last-modified'], undefined);
  assert.equal(page.headers.etag, undefined);
  assert.equal(Number(page.headers['content-length']), Buffer.byteLength(page.text));
  assert.equal((await request(server, 'GET', '/app.js')).headers['content-type'], 'text/javascript; charset=utf-8');
  assert.equal((await request(server, 'GET', '/style.css')).headers['content-type'], 'text/css; charset=utf-8');
  const head = await request(server, 'HEAD', '/app.js');
  assert.equal(head.status, 200);
  assert.equal(head.text, '');
  assert.ok(Number(head.headers['content-length']) > 0);

  for (const [path, location] of [['/index.html', './'], ['/index.html?x=1', './?x=1'], ['/app.js/', '../app.js'], ['/style.css/?q', '../style.css?q']]) {
    const res = await request(server, 'GET', path);
    assert.equal(res.status, 301, path);
    assert.equal(res.headers.location, location, path);
    assert.equal(res.text, '', path);
  }
  for (const path of ['/nothing', '/app.js/x', '/web/app.js', '/api/health/', '/api', '/api/auth', '/api/nothing']) {
    const res = await request(server, 'GET', path, { cookie: session.cookie });
    assert.equal(res.status, 404, path);
    assert.equal(res.text, '404 page not found\n', path);
    assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8', path);
  }
});

test('a signed-in GET of /api/config answers the default table', async () => {
  const res = await request(server, 'GET', '/api/config', { cookie: session.cookie });
  assert.equal(res.status, 200);
  assert.equal(res.text, '{"default_table":"filter"}\n');
  assert.equal(res.headers['cache-control'], 'no-store');
  const post = await request(server, 'POST', '/api/config', { cookie: session.cookie, csrf: session.csrf, body: {} });
  assert.equal(post.status, 405);
});

test('a kept-alive connection serves pipelined requests in order', async () => {
  const one = `GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`;
  const { data } = await rawExchange(server, one + one + one, { waitMs: 800 });
  assert.equal(data.split('HTTP/1.1 200 OK').length - 1, 3);
});

test('malformed requests are answered 400 and closed, others keep working', async () => {
  const cases = [
    'NOT A REQUEST\r\n\r\n',
    `GET / HTTP/1.1\r\n\r\n`, // HTTP/1.1 without Host
    `GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n`,
    `GET /%zz HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`,
    `POST / HTTP/1.1\r\nHost: ${server.addr}\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`,
    `POST / HTTP/1.1\r\nHost: ${server.addr}\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd`,
    `POST / HTTP/1.1\r\nHost: ${server.addr}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n`,
  ];
  for (const raw of cases) {
    const { data, closed } = await rawExchange(server, raw, { waitMs: 3000 });
    assert.match(data, /^HTTP\/1\.1 400 /, JSON.stringify(raw));
    assert.ok(closed, JSON.stringify(raw));
  }
  assert.equal((await request(server, 'GET', '/api/health')).status, 200);
});

test('a header over 1 MiB is refused with 431', async () => {
  const big = `GET / HTTP/1.1\r\nHost: ${server.addr}\r\nX-Big: ${'a'.repeat(1 << 20)}\r\n\r\n`;
  const { data } = await rawExchange(server, big, { waitMs: 5000 });
  assert.match(data, /^HTTP\/1\.1 431 /);
});

test('an incomplete header is cut off after 5 seconds; idle keep-alive is not', async () => {
  const started = Date.now();
  const slow = await rawExchange(server, 'GET /api/health HTTP/1.1\r\nHost: x', { waitMs: 9000 });
  const elapsed = Date.now() - started;
  assert.ok(slow.closed, 'connection closed');
  assert.equal(slow.data, '');
  assert.ok(elapsed >= 4500 && elapsed < 8000, `closed after ${elapsed} ms`);

  // An idle kept-alive connection outlives the header limit and still answers.
  const socket = net.connect({ host: server.host, port: server.port });
  let data = '';
  socket.on('data', (d) => { data += d; });
  await new Promise((r) => socket.once('connect', r));
  socket.write(`GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`);
  await new Promise((r) => setTimeout(r, 6000));
  socket.write(`GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`);
  await new Promise((r) => setTimeout(r, 500));
  socket.destroy();
  assert.equal(data.split('HTTP/1.1 200 OK').length - 1, 2);
});

test('absolute-form targets take their host from the target', async () => {
  const { data } = await rawExchange(server, `GET http://${server.addr}/api/health HTTP/1.1\r\nHost: elsewhere\r\n\r\n`, { waitMs: 800 });
  assert.match(data, /^HTTP\/1\.1 200 /);
});

test('request bodies: 16384 bytes are read, one byte more is refused and closes the connection', async () => {
  const value = (size) => {
    const head = '{"username":"nobody","password":"';
    return head + 'p'.repeat(size - head.length - 2) + '"}';
  };
  const exact = await request(server, 'POST', '/api/auth/login', { body: value(16384) });
  assert.equal(exact.status, 401, exact.text);

  const over = await request(server, 'POST', '/api/auth/login', { body: value(16385) });
  assert.equal(over.status, 400);
  assert.equal(over.json.error, 'invalid JSON: http: request body too large');
  assert.equal(over.headers.connection, 'close');

  const trailing = await request(server, 'POST', '/api/auth/login', { body: value(16000) + ' '.repeat(385) });
  assert.equal(trailing.status, 400);
  assert.equal(trailing.json.error, 'request must contain exactly one JSON value');
  assert.equal(trailing.headers.connection, 'close');

  for (const [body, message] of [['', 'invalid JSON: EOF'], ['{} {}', 'request must contain exactly one JSON value'], ['{"username":', 'invalid JSON: unexpected EOF']]) {
    const res = await request(server, 'POST', '/api/auth/login', { body });
    assert.equal(res.status, 400, body);
    assert.equal(res.json.error, message, body);
  }
  const spaced = await request(server, 'POST', '/api/auth/login', { body: '{"username":"x","password":"y"}  \n\n ' });
  assert.equal(spaced.status, 401);
});

test('a client sending Expect: 100-continue gets its answer', async () => {
  const body = JSON.stringify({ username: 'x', password: 'y'.repeat(2000) });
  const raw = `POST /api/auth/login HTTP/1.1\r\nHost: ${server.addr}\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nExpect: 100-continue\r\n\r\n`;
  const socket = net.connect({ host: server.host, port: server.port });
  let data = '';
  socket.on('data', (d) => {
    data += d;
    if (data.startsWith('HTTP/1.1 100 Continue\r\n\r\n') && !socket.sentBody) {
      socket.sentBody = true;
      socket.write(body);
    }
  });
  socket.write(raw);
  await new Promise((r) => setTimeout(r, 1500));
  socket.destroy();
  assert.match(data, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 401 /);
});
