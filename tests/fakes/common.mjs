// Shared by the fake iptables, sudo and ssh: where the fakes keep their state and how they
// record the argument lists they were started with.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

export function fakeDir() {
  const dir = process.env.PALISOR_FAKE_DIR || path.join(os.tmpdir(), 'palisor-fake');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Appends {"prog": name, "argv": [...]} (the arguments after the program name) as one line.
// One write with O_APPEND, so concurrent fakes never interleave inside a line.
export function recordCall(prog, argv) {
  fs.appendFileSync(path.join(fakeDir(), 'calls.jsonl'), JSON.stringify({ prog, argv }) + '\n');
}

export function readKnob(name) {
  try {
    return fs.readFileSync(path.join(fakeDir(), name), 'utf8');
  } catch {
    return undefined;
  }
}

// Runs a program with the same standard streams and ends this process with its status.
export function runAndExit(program, args, env = process.env) {
  const res = spawnSync(program, args, { stdio: 'inherit', env });
  if (res.error) {
    const reason = res.error.code === 'ENOENT' ? 'command not found' : res.error.message;
    process.stderr.write(`${path.basename(process.argv[1])}: ${program}: ${reason}\n`);
    process.exit(res.error.code === 'ENOENT' ? 127 : 126);
  }
  if (res.signal) process.exit(128 + (os.constants.signals[res.signal] || 0));
  process.exit(res.status);
}

export function sleepSeconds(seconds) {
  const ms = Math.max(0, Number(seconds) * 1000);
  if (ms > 0) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}
