// Shared pieces of the benchmarks: running wrk and reading its figures, medians, RSS and
// descriptor counts of a process, and starting the service with a signed-in session.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { adminSession, request, startPalisor } from '../tests/lib/palisor.mjs';

export { request, startPalisor };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Runs a program to its end; resolves {code, stdout, stderr}.
export function runProgram(program, args, { env, timeoutMs = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: env || process.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('exit', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
  });
}

function durationMs(text) {
  const m = /^([\d.]+)(us|ms|s|m)$/.exec(text);
  if (!m) throw new Error(`unreadable wrk duration ${text}`);
  const scale = { us: 0.001, ms: 1, s: 1000, m: 60000 }[m[2]];
  return Number(m[1]) * scale;
}

// One wrk run: {rps, p50, p99, max} (latencies in ms). Fails on socket errors or non-2xx
// answers. With `cpu`, wrk runs on that CPU only.
export async function wrk(url, { connections, seconds = 5, headers = {}, cpu }) {
  const args = ['-t1', `-c${connections}`, `-d${seconds}s`, '--latency', '--timeout', '5s'];
  for (const [k, v] of Object.entries(headers)) args.push('-H', `${k}: ${v}`);
  args.push(url);
  const [program, argv] = cpu === undefined ? ['wrk', args] : ['taskset', ['-c', String(cpu), 'wrk', ...args]];
  const { code, stdout, stderr } = await runProgram(program, argv, { timeoutMs: (seconds + 30) * 1000 });
  if (code !== 0) throw new Error(`wrk failed: ${stderr}${stdout}`);
  const rps = Number((/Requests\/sec:\s+([\d.]+)/.exec(stdout) || [])[1]);
  const p50 = durationMs((/^\s+50%\s+(\S+)/m.exec(stdout) || [])[1]);
  const p99 = durationMs((/^\s+99%\s+(\S+)/m.exec(stdout) || [])[1]);
  const max = durationMs((/^\s+Latency\s+\S+\s+\S+\s+(\S+)/m.exec(stdout) || [])[1]);
  if (/Non-2xx or 3xx responses/.test(stdout) || /Socket errors/.test(stdout)) {
    throw new Error(`wrk saw failures against ${url}:\n${stdout}`);
  }
  return { rps, p50, p99, max };
}

// Medians over `runs` wrk runs.
export async function wrkMedian(url, options, runs = 3) {
  const all = [];
  for (let i = 0; i < runs; i++) all.push(await wrk(url, options));
  return { rps: median(all.map((r) => r.rps)), p99: median(all.map((r) => r.p99)), p50: median(all.map((r) => r.p50)) };
}

export function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

export function openDescriptors(pid) {
  return fs.readdirSync(`/proc/${pid}/fd`).length;
}

// A started service with an administrator signed in: {server, headers} where headers carry the
// session cookie and the Host that the service answers to.
export async function signedInServer(options = {}) {
  const server = await startPalisor(options);
  const session = await adminSession(server);
  const headers = { Host: server.addr };
  if (session.cookie) headers.Cookie = session.cookie;
  return { server, session, headers };
}

export function fmt(n, digits = 2) {
  if (n === undefined || Number.isNaN(n)) return 'n/a';
  if (Math.abs(n) >= 1000) return Math.round(n).toLocaleString('en-US');
  return n.toFixed(digits);
}
