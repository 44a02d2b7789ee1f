// Malformed and hostile HTTP: each request is answered or its connection closed, the service
// stays up, and a kept-alive connection of another client keeps working throughout.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { rawExchange, startPalisor } from '../lib/palisor.mjs';
import { descriptorsBackTo, steadyDescriptors } from '../lib/process_state.mjs';

let server;
let bystander;

// A kept-alive connection of another client, used between the cases.
function openBystander() {
  const s = net.connect({ host: server.host, port: server.port });
  let buffer = '';
  let waiting = null;
  s.on('data', (d) => {
    buffer += d;
    const m = /\r\n\r\n\{"ok":true\}\n/.exec(buffer);
    if (m && waiting) {
      buffer = buffer.slice(m.index + m[0].length);
      const w = waiting;
      waiting = null;
      w(true);
    }
  });
  s.on('error', () => {});
  return {
    ask() {
      return new Promise((resolve) => {
        waiting = resolve;
        s.write(`GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`);
        setTimeout(() => { if (waiting === resolve) { waiting = null; resolve(false); } }, 3000);
      });
    },
    close() { s.destroy(); },
  };
}

before(async () => {
  server = await startPalisor();
  bystander = openBystander();
  assert.equal(await bystander.ask(), true);
});
after(async () => {
  bystander.close();
  await server.stop();
});

const statusOf = (data) => Number((/^HTTP\/1\.[01] (\d{3})/.exec(data) || [])[1] || 0);

const cases = () => {
  const host = `Host: ${server.addr}\r\n`;
  return [
    { name: 'Content-Length with Transfer-Encoding', bytes: `POST /api/auth/login HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, want: [400] },
    { name: 'two Content-Lengths', bytes: `POST /api/auth/login HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}`, want: [400] },
    { name: 'bad chunk size', bytes: `POST /api/auth/login HTTP/1.1\r\n${host}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n`, want: [400] },
    { name: 'chunk size overflow', bytes: `POST /api/auth/login HTTP/1.1\r\n${host}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n{}\r\n0\r\n\r\n`, want: [400] },
    { name: 'a 1 MiB + 1 header', bytes: `GET /api/health HTTP/1.1\r\n${host}X-Big: ${'a'.repeat(1024 * 1024 + 1)}\r\n\r\n`, want: [431] },
    { name: 'a NUL in the path', bytes: `GET /api/he\0alth HTTP/1.1\r\n${host}\r\n`, want: [400] },
    { name: 'an encoded NUL in the path', bytes: `GET /app%00.js HTTP/1.1\r\n${host}\r\n`, want: [404] },
    { name: 'absolute form with a foreign host', bytes: `GET http://evil.example/api/health HTTP/1.1\r\n${host}\r\n`, want: [403] },
    { name: 'absolute form with a foreign host and our Host header', bytes: `GET http://evil.example:8090/api/health HTTP/1.1\r\nHost: evil.example\r\n\r\n`, want: [403] },
    { name: 'absolute form of another scheme', bytes: `GET ftp://${server.addr}/api/health HTTP/1.1\r\n${host}\r\n`, want: [400] },
    { name: 'no Host', bytes: 'GET /api/health HTTP/1.1\r\n\r\n', want: [400] },
    { name: 'two Hosts', bytes: `GET /api/health HTTP/1.1\r\n${host}${host}\r\n`, want: [400] },
    { name: 'garbage request line', bytes: '\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n', want: [400] },
    { name: 'bare LF line ends', bytes: `GET /api/health HTTP/1.1\n${host.trimEnd()}\n\n`, want: [200, 400] },
    { name: 'header without a colon', bytes: `GET /api/health HTTP/1.1\r\n${host}Broken header\r\n\r\n`, want: [400] },
    { name: 'HTTP/2 preface', bytes: 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n', want: [400] },
    { name: 'unknown version', bytes: `GET /api/health HTTP/3.7\r\n${host}\r\n`, want: [400, 505] },
    { name: 'body shorter than its length, then close', bytes: `POST /api/auth/login HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{}`, want: [0], end: true },
  ];
};

test('malformed requests are answered or closed and harm no one else', async () => {
  const descriptorsBefore = await steadyDescriptors(server.child.pid);
  for (const c of cases()) {
    const { data, closed } = await exchange(c);
    const status = statusOf(data);
    assert.ok(c.want.includes(status), `${c.name}: status ${status}, answer ${JSON.stringify(data.slice(0, 200))}`);
    if (status >= 400) assert.ok(closed || status < 500, `${c.name}: connection left open after ${status}`);
    assert.equal(await bystander.ask(), true, `${c.name}: the other client lost its connection`);
  }
  assert.equal(server.child.exitCode, null, 'the service is still running');
  assert.equal(await descriptorsBackTo(server.child.pid, descriptorsBefore), descriptorsBefore);
});

// Sends the bytes; `end` half-closes the connection after them.
function exchange(c) {
  if (!c.end) return rawExchange(server, c.bytes, { waitMs: 7000 });
  return new Promise((resolve) => {
    const s = net.connect({ host: server.host, port: server.port });
    let data = '';
    s.on('data', (d) => { data += d.toString('latin1'); });
    s.on('error', () => {});
    s.on('close', () => resolve({ data, closed: true }));
    s.end(c.bytes);
    setTimeout(() => { s.destroy(); }, 7000);
  });
}

test('pipelined requests are answered in order on one connection', async () => {
  const host = `Host: ${server.addr}\r\n`;
  const one = `GET /api/health HTTP/1.1\r\n${host}\r\n`;
  const notFound = `GET /nothing-here HTTP/1.1\r\n${host}\r\n`;
  const post = `POST /api/auth/status HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`;
  const last = `GET /api/health HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
  const { data, closed } = await rawExchange(server, one + notFound + post + one.repeat(20) + last, { waitMs: 5000 });
  const statuses = [...data.matchAll(/HTTP\/1\.1 (\d{3})/g)].map((m) => Number(m[1]));
  assert.deepEqual(statuses, [200, 404, 405, ...Array(20).fill(200), 200]);
  assert.equal(closed, true);
});

test('a request cut off in the middle of a pipeline ends only that connection', async () => {
  const host = `Host: ${server.addr}\r\n`;
  const { data } = await rawExchange(server, `GET /api/health HTTP/1.1\r\n${host}\r\nGET /api/hea`, { waitMs: 1500 });
  assert.equal(statusOf(data), 200);
  assert.equal(await bystander.ask(), true);
});
