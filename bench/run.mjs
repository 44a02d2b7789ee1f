// Runs every benchmark once and prints one table, also written to bench/results.md.
// Usage: PALISOR_BIN=build/palisor node bench/run.mjs [section...]
// Sections: http, listing, memory, isolation, console (default: all).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fmt } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const wanted = process.argv.slice(2);
const all = ['http', 'listing', 'memory', 'isolation', 'console'];
const sections = wanted.length ? wanted : all;

const rows = [];
const row = (group, measure, palisor, reference, ratio, target, met) =>
  rows.push({ group, measure, palisor, reference, ratio, target, met });
const yes = (b) => (b ? 'yes' : '**no**');
const failures = [];

async function section(name, fn) {
  if (!sections.includes(name)) return;
  const started = Date.now();
  process.stderr.write(`bench: ${name} ...\n`);
  try {
    await fn();
  } catch (e) {
    failures.push(`${name}: ${e.message}`);
    row(name, 'failed to run', e.message.split('\n')[0], '', '', '', '**no**');
  }
  process.stderr.write(`bench: ${name} done in ${((Date.now() - started) / 1000).toFixed(0)} s\n`);
}

await section('http', async () => {
  const { benchHttp } = await import('./http_hot_path.mjs');
  for (const r of await benchHttp()) {
    const share = r.rps / r.nginxRps;
    row('1 HTTP', `${r.name}, ${r.connections} conn: req/s`, fmt(r.rps, 0), `nginx ${fmt(r.nginxRps, 0)}`,
      `${fmt(share * 100, 0)}%`, r.connections === 64 ? '>= 50%' : '', r.connections === 64 ? yes(share >= 0.5) : '');
    row('1 HTTP', `${r.name}, ${r.connections} conn: p99`, `${fmt(r.p99, 3)} ms`, `nginx ${fmt(r.nginxP99, 3)} ms`,
      `${fmt(r.p99 / r.nginxP99)}x`, '', '');
  }
});

await section('listing', async () => {
  const { benchListing } = await import('./listing.mjs');
  for (const r of await benchListing()) {
    const target = r.rules === 50000;
    row('2 Listing', `GET /api/rules, ${r.rules.toLocaleString('en-US')} rules`, `${fmt(r.apiMs, 1)} ms`,
      `iptables -S ${fmt(r.rawMs, 1)} ms`, `${r.ratio.toFixed(3)}`, target ? '<= 1.05' : '', target ? yes(r.ratio <= 1.05) : '');
    if (r.rules >= 10000) {
      row('2 Listing', `GET /api/rules, ${r.rules.toLocaleString('en-US')} rules, fastest of ${r.runs} runs each`,
        `${fmt(r.fastestApiMs, 1)} ms`, `iptables -S ${fmt(r.fastestRawMs, 1)} ms`, `${r.fastestRatio.toFixed(3)}`, '', '');
    }
  }
});

await section('memory', async () => {
  const { benchMemory } = await import('./memory.mjs');
  const m = await benchMemory();
  row('3 Memory', 'RSS idle after start-up', `${fmt(m.idleKiB / 1024)} MiB`, '', '', '< 10 MiB', yes(m.idleKiB < 10 * 1024));
  row('3 Memory', `extra RSS per idle keep-alive connection (${m.connections.toLocaleString('en-US')} open)`,
    `${fmt(m.perConnectionKiB)} KiB`, `RSS ${fmt(m.loadedKiB / 1024)} MiB`, '', '< 8 KiB', yes(m.perConnectionKiB < 8));
});

await section('isolation', async () => {
  const { benchIsolation } = await import('./isolation.mjs');
  const r = await benchIsolation();
  const ratio = r.loaded / r.quiet;
  const pinnedRatio = r.pinnedLoaded / r.pinnedQuiet;
  row('4 Isolation', `GET /api/health p99 with ${r.waiting} listings waiting 10 s`, `${fmt(r.loaded, 3)} ms`,
    `unloaded ${fmt(r.quiet, 3)} ms`, `${fmt(ratio)}x`, '<= 2x', yes(ratio <= 2));
  row('4 Isolation', `GET /api/health p99 with the same ${r.waiting} programs started outside the service`,
    `${fmt(r.outside, 3)} ms`, `with listings ${fmt(r.loaded, 3)} ms`, `${fmt(r.loaded / r.outside)}x`, '', '');
  row('4 Isolation', `GET /api/health slowest answer while ${r.waiting} listings start`, `${fmt(r.burstMax, 3)} ms`,
    `unloaded ${fmt(r.burstQuietMax, 3)} ms`, `${fmt(r.burstMax / r.burstQuietMax)}x`, '', '');
  row('4 Isolation', `GET /api/health p99 with ${r.waiting} listings waiting, service and wrk on one CPU`,
    `${fmt(r.pinnedLoaded, 3)} ms`, `unloaded ${fmt(r.pinnedQuiet, 3)} ms`, `${fmt(pinnedRatio)}x`, '<= 2x', yes(pinnedRatio <= 2));
});

await section('console', async () => {
  const { benchConsole } = await import('./console_render.mjs');
  const r = await benchConsole();
  row('5 Console', `Chromium shows a listing of ${r.rules.toLocaleString('en-US')} rules (JSON in hand → frame drawn)`,
    `${fmt(r.renderMs, 0)} ms`, `whole refresh ${fmt(r.refreshMs, 0)} ms`, '', '< 300 ms', yes(r.renderMs < 300));
});

const header = '| part | measure | Palisor | reference (same run) | ratio | target | met |';
const lines = [header, '|---|---|---|---|---|---|---|',
  ...rows.map((r) => `| ${r.group} | ${r.measure} | ${r.palisor} | ${r.reference} | ${r.ratio} | ${r.target} | ${r.met} |`)];
const when = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
const machine = `${os.cpus().length} cores (${os.cpus()[0].model.trim()}), ${Math.round(os.totalmem() / 2 ** 30)} GiB, Linux ${os.release()}`;
const text = [
  '# Benchmark results',
  '',
  `Produced by \`make bench\` on ${when}; ${machine}. Figures are medians of repeated runs; references`,
  'ran in the same run on the same machine. See the README section "Benchmarks" for method.',
  '',
  ...lines,
  '',
].join('\n');
console.log(lines.join('\n'));
if (sections.length === all.length) fs.writeFileSync(path.join(here, 'results.md'), text);
else fs.writeFileSync(path.join(here, 'out', 'partial-results.md'), text, { flag: 'w' });
if (failures.length) {
  console.error(`bench: ${failures.length} section(s) could not run:\n${failures.join('\n')}`);
  process.exit(1);
}
