// kill -9 at random moments while the configuration is being saved (targets added and removed
// by several clients at once): after every kill the file must still load and validate, which
// the next start checks (a start with a bad file ends with status 1), and hold the account.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { request, sessionOf, setupAdmin, startPalisor, tempDir } from '../lib/palisor.mjs';

const wantedSaves = Number(process.env.PALISOR_STRESS_SAVES || 1000);
const timeLimitMs = 8 * 60 * 1000;
const password = 'correct horse battery';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function signIn(server) {
  const res = await request(server, 'POST', '/api/auth/login', { body: { username: 'admin', password } });
  assert.equal(res.status, 200, res.text);
  return sessionOf(res);
}

// Adds and removes targets until the connection breaks; counts the saves that were answered.
async function saver(server, session, worker, counter) {
  for (let i = 0; ; i++) {
    try {
      const add = await request(server, 'POST', '/api/targets', {
        ...session, body: { name: `w${worker} n${i}`, host: `10.${worker}.${(i >> 8) & 255}.${i & 255}`, user: 'ops' },
      });
      if (add.status !== 201) return;
      counter.saves++;
      const del = await request(server, 'DELETE', `/api/targets/${add.json.id}`, { ...session, body: {} });
      if (del.status !== 204) return;
      counter.saves++;
    } catch {
      return;  // the server was killed
    }
  }
}

test(`kill -9 during ${wantedSaves.toLocaleString('en-US')} saves of the configuration`, async (t) => {
  const home = tempDir('palisor-kill-');
  const configPath = path.join(home, 'config.json');
  const counter = { saves: 0 };
  let kills = 0;
  const started = Date.now();

  let server = await startPalisor({ home, configPath });
  let session = await setupAdmin(server, { password });
  while (counter.saves < wantedSaves && Date.now() - started < timeLimitMs) {
    const workers = [0, 1, 2, 3].map((w) => saver(server, session, w, counter));
    await sleep(Math.floor(Math.random() * 120));
    server.child.kill('SIGKILL');
    await server.exited;
    await Promise.all(workers);
    kills++;

    const text = fs.readFileSync(configPath, 'utf8');
    const saved = JSON.parse(text);
    assert.equal(saved.admin_username, 'admin', 'the account survives');
    assert.ok(Array.isArray(saved.connections));
    // The next start loads and validates the file, or fails with status 1.
    server = await startPalisor({ home, configPath });
    session = await signIn(server);
  }
  await server.stop();
  const leftovers = fs.readdirSync(home).filter((n) => n !== 'config.json' && n !== '.config');
  t.diagnostic(`saves answered: ${counter.saves}, kills survived: ${kills}, temporary files left by kills: ${leftovers.length}`);
  assert.ok(counter.saves >= wantedSaves, `only ${counter.saves} saves in the time limit`);
  fs.rmSync(home, { recursive: true, force: true });
});
