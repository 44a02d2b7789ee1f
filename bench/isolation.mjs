// Isolation: the p99 latency of GET /api/health (wrk, one connection) on its own, and while 100
// signed-in listings wait on a target that takes 10 s to answer. A listing holds no lock and no
// thread while its command runs, so the health answers should not notice it.
//
// Three more figures separate the service's share from the machine's:
// - outside: the same 100 programs started by the benchmark itself, not waited on by the
//   service. Merely having 100 more processes slows a quick answer on a small virtual machine.
// - burst: the slowest health answer while the 100 listings start. Starting a process stalls
//   the thread that starts it, so this shows whether the I/O thread ever does.
// - pinned: quiet and loaded p99 with the service and wrk on one CPU. Across two CPUs every
//   request needs a cross-CPU wake-up, whose cost on a virtual machine moves with how many
//   processes exist; on one CPU that cost is gone and what is left is the service's own.
import { execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, signedInServer, sleep, wrk } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const slowTarget = path.join(here, 'slow-iptables');

function listing(server, headers) {
  return new Promise((resolve) => {
    const req = http.request({ host: server.host, port: server.port, path: '/api/rules?table=filter', headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', () => resolve(0));
    req.end();
  });
}

function outsidePrograms(count, delay) {
  return Array.from({ length: count }, () => new Promise((resolve) => {
    const child = spawn(slowTarget, [], { env: { ...process.env, PALISOR_BENCH_DELAY: String(delay) }, stdio: 'ignore' });
    child.on('exit', resolve);
  }));
}

// Every thread of the process onto one CPU (threads started later inherit it).
function pin(pid, cpu) {
  execFileSync('taskset', ['-a', '-p', '-c', String(cpu), String(pid)], { stdio: 'ignore' });
}

export async function benchIsolation({ waiting = 100, seconds = 3, runs = 3, delay = 10 } = {}) {
  const { server, headers } = await signedInServer({
    config: { local_sudo: false, iptables_binary: slowTarget },
    env: { PALISOR_BENCH_DELAY: String(delay) },
  });
  const url = `${server.url}/api/health`;
  const health = { Host: server.addr };
  const measure = async (cpu) => wrk(url, { connections: 1, seconds, headers: health, cpu });
  const figures = { quiet: [], outside: [], loaded: [], burstMax: [], burstQuietMax: [], pinnedQuiet: [], pinnedLoaded: [] };
  const answered = [];
  const waitFor = async (pending) => answered.push(...(await Promise.all(pending)));
  try {
    for (let i = 0; i < runs; i++) {
      figures.quiet.push((await measure()).p99);
      figures.burstQuietMax.push((await measure()).max);

      const programs = outsidePrograms(waiting, delay / 2);
      await sleep(1500);
      figures.outside.push((await measure()).p99);
      await Promise.all(programs);

      // The slowest health answer while the listings start; then, once all wait, the p99.
      const during = measure();
      await sleep(500);
      const pending = Array.from({ length: waiting }, () => listing(server, headers));
      figures.burstMax.push((await during).max);
      figures.loaded.push((await measure()).p99);
      await waitFor(pending);
    }
    pin(server.child.pid, 0);
    for (let i = 0; i < runs; i++) {
      figures.pinnedQuiet.push((await measure(0)).p99);
      const pending = Array.from({ length: waiting }, () => listing(server, headers));
      await sleep(1500);
      figures.pinnedLoaded.push((await measure(0)).p99);
      await waitFor(pending);
    }
  } finally {
    await server.stop();
  }
  const ok = answered.filter((s) => s === 200).length;
  if (ok !== answered.length) throw new Error(`only ${ok} of ${answered.length} slow listings answered 200`);
  const result = { waiting };
  for (const [name, values] of Object.entries(figures)) result[name] = median(values);
  return result;
}
