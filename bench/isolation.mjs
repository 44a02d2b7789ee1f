// Isolation: the p99 latency of GET /api/health (wrk, one connection) on its own, and while 100
// signed-in listings wait on a target that takes 10 s to answer. A listing holds no lock and no
// thread while its command runs, so the health answers should not notice it.
//
// The 100 waiting programs are 100 processes on the machine, which by themselves slow a quick
// answer on a small shared machine. So a third figure is measured too: the p99 with the same
// 100 programs started by the benchmark itself, not waited on by the service. The difference
// between that and the loaded figure is what the waiting listings cost the service.
import { spawn } from 'node:child_process';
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

export async function benchIsolation({ waiting = 100, seconds = 3, runs = 3, delay = 10 } = {}) {
  const { server, headers } = await signedInServer({
    config: { local_sudo: false, iptables_binary: slowTarget },
    env: { PALISOR_BENCH_DELAY: String(delay) },
  });
  const url = `${server.url}/api/health`;
  const health = { Host: server.addr };
  const measure = async () => (await wrk(url, { connections: 1, seconds, headers: health })).p99;
  const quiet = [];
  const outside = [];
  const loaded = [];
  let answered = [];
  try {
    for (let i = 0; i < runs; i++) {
      quiet.push(await measure());

      const programs = outsidePrograms(waiting, delay / 2);
      await sleep(1500);
      outside.push(await measure());
      await Promise.all(programs);

      const pending = Array.from({ length: waiting }, () => listing(server, headers));
      // Let every listing reach its command before measuring.
      await sleep(1500);
      loaded.push(await measure());
      answered = await Promise.all(pending);
    }
  } finally {
    await server.stop();
  }
  const ok = answered.filter((s) => s === 200).length;
  if (ok !== waiting) throw new Error(`only ${ok} of ${waiting} slow listings answered 200`);
  return { waiting, quietP99: median(quiet), outsideP99: median(outside), loadedP99: median(loaded) };
}
