// Console: the time for Chromium to show a listing of 10,000 rules. The service is the real
// one, its iptables the test fake holding the rules (real printed rule texts from the test
// corpus, spread over the filter table's chains). Two figures, medians of several refreshes:
// render (the listing's JSON in the page's hands → the frame that shows it) and refresh
// (the click on Refresh → that frame, which adds the request and the listing command).
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from '../tests/lib/browser.mjs';
import { fakesDir, repoRoot, tempDir } from '../tests/lib/palisor.mjs';
import { median, signedInServer } from './lib.mjs';

const CHAINS = ['INPUT', 'FORWARD', 'OUTPUT', 'web_in', 'LOGDROP', 'svc-web.1'];

function corpusRules() {
  const file = path.join(repoRoot, 'tests', 'data', 'iptables-rules.tsv');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').slice(1)
    .map((line) => line.split('\t'))
    .filter((f) => f.length === 4 && f[0] === 'filter' && f[3] !== '')
    .map((f) => f[3]);
}

function rulesText(count) {
  const specs = corpusRules();
  const lines = ['-P INPUT DROP', '-P FORWARD DROP', '-P OUTPUT ACCEPT', '-N web_in', '-N LOGDROP', '-N svc-web.1'];
  for (let i = 0; i < count; i++) {
    const spec = specs.length ? specs[i % specs.length] : `-s 10.${(i >> 8) & 255}.${i & 255}.0/24 -p tcp -m tcp --dport ${1 + (i % 60000)} -j ACCEPT`;
    lines.push(`-A ${CHAINS[i % CHAINS.length]} ${spec}`);
  }
  return lines.join('\n') + '\n';
}

const pageProbe = () => {
  // Notes when the page has the listing's JSON in hand.
  const json = Response.prototype.json;
  Response.prototype.json = async function probe() {
    const value = await json.call(this);
    if (this.url.includes('/api/rules')) window.__listingParsedAt = performance.now();
    return value;
  };
};

const refreshOnce = async () => {
  const node = document.querySelector('#rules');
  const rendered = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (node.childElementCount > 0) {
        observer.disconnect();
        resolve();
      }
    });
    observer.observe(node, { childList: true });
  });
  window.__listingParsedAt = 0;
  const clickedAt = performance.now();
  document.querySelector('#refresh').click();
  await rendered;
  // The second animation frame after the change runs once the first has been laid out and drawn.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const shownAt = performance.now();
  return { renderMs: shownAt - window.__listingParsedAt, refreshMs: shownAt - clickedAt, rows: node.querySelectorAll('.rule-row').length };
};

export async function benchConsole({ rules = 10000, runs = 7 } = {}) {
  const fakeDir = tempDir('palisor-bench-fake-');
  fs.writeFileSync(path.join(fakeDir, 'filter.rules'), rulesText(rules));
  // The fake is named by its absolute path: a missing fake fails instead of reaching this
  // machine's own iptables.
  const { server, session } = await signedInServer({
    fakes: true,
    config: { local_sudo: false, iptables_binary: path.join(fakesDir, 'iptables') },
    env: { PALISOR_FAKE_DIR: fakeDir },
  });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const [name, value] = session.cookie.split('=');
    await context.addCookies([{ name, value, url: server.url }]);
    const page = await context.newPage();
    await page.addInitScript(pageProbe);
    await page.goto(server.url);
    await page.waitForFunction((n) => document.querySelectorAll('#rules .rule-row').length >= n, rules, { timeout: 60000 });
    const samples = [];
    for (let i = 0; i < runs; i++) samples.push(await page.evaluate(refreshOnce));
    const rows = samples[0].rows;
    if (rows < rules) throw new Error(`the console showed ${rows} rows for ${rules} rules`);
    return { rules, renderMs: median(samples.map((s) => s.renderMs)), refreshMs: median(samples.map((s) => s.refreshMs)) };
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(fakeDir, { recursive: true, force: true });
  }
}
