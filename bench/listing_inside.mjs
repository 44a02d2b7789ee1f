// Runs inside the listing benchmark's own network namespace (never on the host's): loads each
// rule count with iptables-restore, then times the raw listing and GET /api/rules in turns.
// Prints one JSON line: [{rules, rawMs, apiMs, ratio, fastestRatio, ..., runs}] (times are
// medians, the ratio the median of paired ratios).
import { spawn } from 'node:child_process';
import http from 'node:http';
import { median, signedInServer } from './lib.mjs';

// `count` rules. The first is the loopback rule that nearly every rule set starts with: without
// it each packet of the benchmark's own loopback traffic would walk all the rules in the
// kernel, which would measure the packet filter instead of the listing.
function rulesText(count) {
  const lines = ['*filter', ':INPUT ACCEPT [0:0]', ':FORWARD DROP [0:0]', ':OUTPUT ACCEPT [0:0]', ':BENCH - [0:0]',
    '-A INPUT -i lo -j ACCEPT'];
  for (let i = 1; i < count; i++) {
    const chain = i % 10 === 0 ? 'BENCH' : 'INPUT';
    lines.push(`-A ${chain} -s 10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}/32 -p tcp -m tcp --dport ${1 + (i % 60000)} ` +
      `-m comment --comment "bench rule ${i}" -j ${i % 3 ? 'ACCEPT' : 'DROP'}`);
  }
  lines.push('COMMIT', '');
  return lines.join('\n');
}

function load(count) {
  return new Promise((resolve, reject) => {
    const child = spawn('iptables-restore', ['-w'], { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`iptables-restore: ${err}`))));
    child.stdin.end(rulesText(count));
  });
}

// Time of the raw listing: start the program, read all of its output, see it end.
function rawListing() {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn('iptables', ['-w', '-t', 'filter', '-S'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let bytes = 0;
    child.stdout.on('data', (d) => { bytes += d.length; });
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`iptables exit ${code}`));
      resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, bytes });
    });
  });
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function apiListing(server, headers, keep = false) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const req = http.request({ host: server.host, port: server.port, path: '/api/rules?table=filter', headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (d) => { if (keep) chunks.push(d); });
      res.on('end', () => {
        if (res.statusCode !== 200) return reject(new Error(`GET /api/rules: ${res.statusCode}`));
        resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, body: keep ? Buffer.concat(chunks).toString() : '' });
      });
    });
    req.on('error', reject);
    req.end();
  });
}

const sizes = (process.argv[2] || '1000,10000,50000').split(',').map(Number);
const { server, headers } = await signedInServer({ config: { local_sudo: false } });
const results = [];
try {
  for (const rules of sizes) {
    await load(rules);
    // One full listing first: checks the count and warms both paths.
    const first = await apiListing(server, headers, true);
    const listed = JSON.parse(first.body).rules.length;
    if (listed !== rules) throw new Error(`listed ${listed} rules, loaded ${rules}`);
    await rawListing();
    const runs = rules >= 10000 ? 15 : 21;
    const raw = [];
    const api = [];
    for (let i = 0; i < runs; i++) {
      // Alternate which goes first so that neither always follows the other.
      if (i % 2) {
        raw.push((await rawListing()).ms);
        api.push((await apiListing(server, headers)).ms);
      } else {
        api.push((await apiListing(server, headers)).ms);
        raw.push((await rawListing()).ms);
      }
    }
    const rawMs = median(raw);
    const apiMs = median(api);
    // The ratio is the median of the paired ratios, which cancels drift between pairs.
    const ratio = median(api.map((ms, j) => ms / raw[j]));
    // Noise on a shared machine only ever adds time: the fastest runs show what each path
    // costs when nothing else interferes.
    const fastestRatio = Math.min(...api) / Math.min(...raw);
    results.push({ rules, rawMs, apiMs, ratio, fastestRatio, fastestApiMs: Math.min(...api), fastestRawMs: Math.min(...raw), runs });
  }
} finally {
  await server.stop();
  agent.destroy();
}
console.log(JSON.stringify(results));
