// The state folder of the fake iptables, sudo and ssh (tests/fakes/README.md): the calls they
// recorded, the rule files, and the knobs.
import fs from 'node:fs';
import path from 'node:path';
import { tempDir } from './palisor.mjs';

export function fakeState(dir = tempDir('palisor-fake-')) {
  const file = (name) => path.join(dir, name);
  return {
    dir,
    env: { PALISOR_FAKE_DIR: dir },
    // [{prog, argv}] in call order.
    calls() {
      if (!fs.existsSync(file('calls.jsonl'))) return [];
      return fs.readFileSync(file('calls.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    clearCalls() { fs.rmSync(file('calls.jsonl'), { force: true }); },
    rules(table = 'filter') {
      return fs.existsSync(file(`${table}.rules`)) ? fs.readFileSync(file(`${table}.rules`), 'utf8') : undefined;
    },
    setRules(table, text) { fs.writeFileSync(file(`${table}.rules`), text); },
    setKnob(name, content) { fs.writeFileSync(file(name), String(content)); },
    clearKnob(name) { fs.rmSync(file(name), { force: true }); },
    remove() { fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

// Waits until `check` returns a truthy value, polling every 20 ms.
export async function waitFor(check, { timeoutMs = 10000, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
