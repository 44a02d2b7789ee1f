// The HTTP hot path: GET /api/health and a signed-in GET /api/config with wrk at 1 and 64
// connections, side by side with nginx answering a fixed {"ok":true} on the same machine (one
// worker process, as the service has one I/O thread). Runs alternate between the servers so
// that drift on a shared machine hits both alike; figures are medians.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, tempDir } from '../tests/lib/palisor.mjs';
import { median, signedInServer, sleep, wrk } from './lib.mjs';

async function startNginx() {
  const dir = tempDir('palisor-bench-nginx-');
  const port = await freePort();
  const conf = path.join(dir, 'nginx.conf');
  fs.writeFileSync(conf, `worker_processes 1;
daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:${port};
    location / { default_type application/json; return 200 '{"ok":true}\\n'; }
  }
}
`);
  const child = spawn('nginx', ['-c', conf, '-p', dir], { stdio: ['ignore', 'ignore', 'pipe'] });
  for (let i = 0; i < 100; i++) {
    await sleep(50);
    if (fs.existsSync(path.join(dir, 'nginx.pid'))) break;
  }
  await sleep(200);
  return {
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      child.kill('SIGKILL');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function benchHttp({ seconds = 5, runs = 3 } = {}) {
  const { server, headers } = await signedInServer();
  const nginx = await startNginx();
  const cases = [
    { name: 'GET /api/health', url: `${server.url}/api/health`, headers: { Host: server.addr } },
    { name: 'GET /api/config (signed in)', url: `${server.url}/api/config`, headers },
  ];
  const rows = [];
  try {
    for (const connections of [1, 64]) {
      const samples = new Map();
      const add = (key, r) => { if (!samples.has(key)) samples.set(key, []); samples.get(key).push(r); };
      for (let i = 0; i < runs; i++) {
        for (const c of cases) add(c.name, await wrk(c.url, { connections, seconds, headers: c.headers }));
        add('nginx', await wrk(nginx.url, { connections, seconds }));
      }
      const med = (key) => ({
        rps: median(samples.get(key).map((r) => r.rps)),
        p99: median(samples.get(key).map((r) => r.p99)),
      });
      const ceiling = med('nginx');
      for (const c of cases) {
        const m = med(c.name);
        rows.push({ name: c.name, connections, rps: m.rps, p99: m.p99, nginxRps: ceiling.rps, nginxP99: ceiling.p99 });
      }
    }
  } finally {
    await nginx.stop();
    await server.stop();
  }
  return rows;
}
