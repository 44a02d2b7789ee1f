// Isolation: the p99 latency of GET /api/health on its own, and while 100 signed-in listings
// wait on a target that takes 10 s to answer. A listing holds no lock and no thread while its
// command runs, so the health answers should not notice.
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, signedInServer, sleep, wrk } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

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

export async function benchIsolation({ waiting = 100, seconds = 4, runs = 3 } = {}) {
  const { server, headers } = await signedInServer({
    config: { local_sudo: false, iptables_binary: path.join(here, 'slow-iptables') },
    env: { PALISOR_BENCH_DELAY: '10' },
  });
  const url = `${server.url}/api/health`;
  const health = { Host: server.addr };
  const quiet = [];
  const loaded = [];
  let answered = [];
  try {
    for (let i = 0; i < runs; i++) {
      quiet.push((await wrk(url, { connections: 1, seconds, headers: health })).p99);
      const pending = Array.from({ length: waiting }, () => listing(server, headers));
      // Let every listing reach its command before measuring.
      await sleep(1500);
      loaded.push((await wrk(url, { connections: 1, seconds, headers: health })).p99);
      answered = await Promise.all(pending);
    }
  } finally {
    await server.stop();
  }
  const ok = answered.filter((s) => s === 200).length;
  if (ok !== waiting) throw new Error(`only ${ok} of ${waiting} slow listings answered 200`);
  return { waiting, quietP99: median(quiet), loadedP99: median(loaded) };
}
