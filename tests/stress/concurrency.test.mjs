// Concurrent sign-ins, listings and target changes against one server: the I/O thread and the
// bcrypt worker share the session table, the sign-in records and the configuration. Run by
// `make test-tsan` against the ThreadSanitizer build (any report fails that target) and by
// `make stress` against the AddressSanitizer build.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import path from 'node:path';
import { fakesDir, request, setupAdmin, startPalisor, tempDir } from '../lib/palisor.mjs';

const password = 'correct horse battery';
let server;
let admin;

before(async () => {
  // The fake is named by its absolute path, so a missing fake never reaches this machine's iptables.
  server = await startPalisor({
    fakes: true,
    config: { local_sudo: false, iptables_binary: path.join(fakesDir, 'iptables') },
    env: { PALISOR_FAKE_DIR: tempDir('palisor-fake-') },
  });
  admin = await setupAdmin(server, { password });
});
after(async () => { await server.stop(); });

async function signIn(pass) {
  const res = await request(server, 'POST', '/api/auth/login', { body: { username: 'admin', password: pass } });
  return res.status;
}

async function addAndRemove(i) {
  const add = await request(server, 'POST', '/api/targets', {
    ...admin, body: { name: `host ${i}`, host: `10.9.${i >> 8}.${i & 255}`, user: 'ops' },
  });
  assert.equal(add.status, 201, add.text);
  const list = await request(server, 'GET', '/api/rules?table=filter', { cookie: admin.cookie });
  assert.equal(list.status, 200, list.text);
  if (i % 2) {
    const del = await request(server, 'DELETE', `/api/targets/${add.json.id}`, { ...admin, body: {} });
    assert.equal(del.status, 204, del.text);
    return null;
  }
  return add.json.id;
}

test('sign-ins, listings and target changes run together without damage', async () => {
  const rounds = 4;
  const kept = [];
  for (let round = 0; round < rounds; round++) {
    const work = [];
    // Two wrong passwords a round stay under the throttle; the right ones must all succeed.
    for (let i = 0; i < 3; i++) work.push(signIn(password).then((s) => assert.equal(s, 200)));
    if (round < 2) work.push(signIn('wrong password').then((s) => assert.equal(s, 401)));
    for (let i = 0; i < 6; i++) work.push(addAndRemove(round * 6 + i).then((id) => { if (id) kept.push(id); }));
    for (let i = 0; i < 4; i++) {
      work.push(request(server, 'GET', '/api/auth/me', { cookie: admin.cookie }).then((r) => assert.equal(r.status, 200)));
      work.push(request(server, 'GET', '/api/targets', { cookie: admin.cookie }).then((r) => assert.equal(r.status, 200)));
    }
    await Promise.all(work);
  }

  const targets = await request(server, 'GET', '/api/targets', { cookie: admin.cookie });
  const ids = targets.json.targets.map((t) => t.id);
  assert.deepEqual(ids.slice(1).sort(), [...kept].sort());
  // The file on disk holds the same list, and the server still answers.
  const saved = JSON.parse(fs.readFileSync(server.configPath, 'utf8'));
  assert.deepEqual(saved.connections.map((c) => c.id).sort(), [...kept].sort());
  assert.equal((await request(server, 'GET', '/api/health')).status, 200);
});
