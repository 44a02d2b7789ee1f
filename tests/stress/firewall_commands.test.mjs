// Firewall commands that run into the 30 s limit or whose client goes away: every program is
// killed with its whole process group and reaped, so no zombie, no leftover process and no
// leaked descriptor remains, and the service goes on answering.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { adminSession, request, startPalisor, tempDir } from '../lib/palisor.mjs';
import { descriptorsBackTo, markedProcesses, steadyDescriptors, zombieChildren } from '../lib/process_state.mjs';

const total = Number(process.env.PALISOR_STRESS_COMMANDS || 1000);
const deadlineCommands = 30;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mark = `palisor-stress-${crypto.randomBytes(6).toString('hex')}`;
let dir;
let server;
let admin;

before(async () => {
  dir = tempDir('palisor-slow-');
  // An iptables whose delay comes from a file, so one server can be slow and then quick. Its
  // shell and the sleep it starts are the process group that a time-out must remove.
  fs.writeFileSync(path.join(dir, 'delay'), '60');
  fs.writeFileSync(path.join(dir, 'iptables'),
    `#!/bin/sh\nsleep "$(cat '${dir}/delay')"\nprintf '%s\\n' '-P INPUT ACCEPT' '-A INPUT -j ACCEPT'\n`, { mode: 0o755 });
  server = await startPalisor({
    config: { local_sudo: false, iptables_binary: path.join(dir, 'iptables') },
    env: { PALISOR_STRESS_MARK: mark },
  });
  admin = await adminSession(server);
});
after(async () => {
  await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

// A listing whose client goes away after `abortMs`, or stays for the answer when abortMs is null.
function listing(abortMs) {
  return new Promise((resolve) => {
    const req = http.request({
      host: server.host, port: server.port, path: '/api/rules?table=filter', agent: false,
      headers: { Host: server.addr, ...(admin.cookie ? { Cookie: admin.cookie } : {}) },
    }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', () => resolve({ status: 0 }));
    req.end();
    if (abortMs !== null) setTimeout(() => req.destroy(), abortMs);
  });
}

test(`${total.toLocaleString('en-US')} firewall commands that time out or lose their client`, { timeout: 120000 }, async (t) => {
  const descriptorsBefore = await steadyDescriptors(server.child.pid);

  const timedOut = Array.from({ length: deadlineCommands }, () => listing(null));
  let abandoned = 0;
  while (abandoned < total - deadlineCommands) {
    const batch = Math.min(100, total - deadlineCommands - abandoned);
    await Promise.all(Array.from({ length: batch }, () => listing(Math.floor(Math.random() * 400))));
    abandoned += batch;
    // The service keeps answering meanwhile.
    assert.equal((await request(server, 'GET', '/api/health')).status, 200);
  }
  const answers = await Promise.all(timedOut);
  for (const a of answers) {
    assert.equal(a.status, 502);
    assert.equal(JSON.parse(a.body).error, 'firewall command timed out: context deadline exceeded');
  }

  await sleep(1000);
  assert.deepEqual(markedProcesses(mark, server.child.pid), [], 'no program outlives its request');
  assert.deepEqual(zombieChildren(server.child.pid), [], 'every program is reaped');
  assert.equal(await descriptorsBackTo(server.child.pid, descriptorsBefore), descriptorsBefore, 'no descriptor is leaked');

  fs.writeFileSync(path.join(dir, 'delay'), '0');
  const after = await listing(null);
  assert.equal(after.status, 200, after.body);
  t.diagnostic(`commands run: ${total} (${deadlineCommands} to the 30 s limit, ${abandoned} abandoned by their client)`);
});
