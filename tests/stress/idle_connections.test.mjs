// Many idle keep-alive connections held open while the API keeps answering; a client that sends
// its header one byte a second is cut off when the 5 s header limit runs out; afterwards the
// service holds as many descriptors as it did before the load.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { adminSession, request, startPalisor } from '../lib/palisor.mjs';
import { closeAll, closedByServer, openIdleConnections } from '../lib/idle_connections.mjs';
import { descriptors, descriptorsBackTo, steadyDescriptors } from '../lib/process_state.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const held = Number(process.env.PALISOR_STRESS_CONNECTIONS || 10000);
let server;
let admin;

before(async () => {
  server = await startPalisor();
  admin = await adminSession(server);
});
after(async () => { await server.stop(); });

test(`${held.toLocaleString('en-US')} idle keep-alive connections while the API answers`, async () => {
  const start = await steadyDescriptors(server.child.pid);
  const { sockets, failures } = await openIdleConnections(server, held);
  assert.equal(failures, 0, `${failures} connections got no answer`);
  assert.equal(descriptors(server.child.pid), start + held);

  // Still answering, to new connections, while every held one stays open and idle.
  const answers = [];
  for (let i = 0; i < 50; i++) {
    answers.push((await request(server, 'GET', '/api/health')).status);
    answers.push((await request(server, 'GET', '/api/config', { cookie: admin.cookie })).status);
  }
  assert.deepEqual([...new Set(answers)], [200]);
  await sleep(6000);  // longer than the header limit: idle kept-alive connections have none
  assert.equal(closedByServer(sockets), 0, 'idle kept-alive connections must stay open');

  // The held connections are still usable.
  const sample = sockets.slice(0, 100);
  const reused = await Promise.all(sample.map((s) => new Promise((resolve) => {
    let data = '';
    s.removeAllListeners('data');
    s.on('data', (d) => { data += d; if (/\r\n\r\n\{"ok":true\}/.test(data)) resolve(true); });
    s.write(`GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`);
    setTimeout(() => resolve(false), 5000);
  })));
  assert.equal(reused.filter(Boolean).length, sample.length);

  await closeAll(sockets);
  assert.equal(await descriptorsBackTo(server.child.pid, start), start);
});

test('a header sent one byte a second is cut off 5 s after the connection opened', async () => {
  const start = await steadyDescriptors(server.child.pid);
  const text = `GET /api/health HTTP/1.1\r\nHost: ${server.addr}\r\nX-Slow: ${'x'.repeat(40)}\r\n\r\n`;
  const outcome = await new Promise((resolve) => {
    const s = net.connect({ host: server.host, port: server.port });
    let sent = 0;
    let connectedAt;
    let data = '';
    let drip;
    const send = () => { if (sent < text.length) s.write(text[sent++]); };
    s.on('connect', () => {
      connectedAt = Date.now();
      send();
      drip = setInterval(send, 1000);
    });
    s.on('data', (d) => { data += d; });
    s.on('error', () => {});
    s.on('close', () => { clearInterval(drip); resolve({ afterMs: Date.now() - connectedAt, sent, data }); });
    setTimeout(() => { clearInterval(drip); s.destroy(); }, 20000);
  });
  assert.equal(outcome.data, '', 'nothing is answered to an unfinished header');
  assert.ok(outcome.afterMs >= 4500 && outcome.afterMs <= 6500, `closed after ${outcome.afterMs} ms`);
  assert.ok(outcome.sent < 8, `${outcome.sent} bytes were accepted`);
  assert.equal(await descriptorsBackTo(server.child.pid, start), start);
});
