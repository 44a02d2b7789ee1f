// A listing of 10,000 rules renders every row, and one listener serves them all. How fast it
// renders is measured by the console benchmark (bench/), not asserted here.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertCleanRun, launchBrowser, signedInContext, startConsoleServer, watchPage,
} from '../lib/browser.mjs';

const RULES = 10000;

// Everyday shapes of rules as iptables prints them, a comment with markup characters among them.
function ruleText(i) {
  const a = (i >> 8) & 255;
  const b = i & 255;
  switch (i % 5) {
    case 0: return `-s 10.${a}.${b}.0/24 -j DROP`;
    case 1: return `-p tcp -m tcp --dport ${1024 + (i % 60000)} -j ACCEPT`;
    case 2: return `-i eth0 -p udp -m udp --dport 53 -m comment --comment "dns <${i}> & \\"r\\"" -j ACCEPT`;
    case 3: return '-m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT';
    default: return `-s 203.0.113.${b}/32 -p tcp -m multiport --dports 80,443 -j REJECT --reject-with icmp-port-unreachable`;
  }
}

let browser;
let fw;

before(async () => {
  browser = await launchBrowser();
  const lines = ['-P INPUT ACCEPT', '-P FORWARD DROP', '-P OUTPUT ACCEPT', '-N BULK'];
  for (let i = 1; i <= RULES; i++) lines.push(`-A ${i % 10 === 0 ? 'INPUT' : 'BULK'} ${ruleText(i)}`);
  fw = await startConsoleServer({ filter: lines.join('\n') + '\n' });
});

after(async () => {
  await browser?.close();
  await fw?.stop();
});

test(`renders ${RULES} rules and acts on the right one`, async () => {
  const context = await signedInContext(browser, fw.server);
  const page = await context.newPage();
  const watch = await watchPage(page);
  await page.goto(fw.server.url);
  await page.waitForSelector('#rules .chain-card');
  assert.equal(await page.locator('#rules .rule-row').count(), RULES + 2); // FORWARD and OUTPUT are empty
  assert.equal(await page.textContent('#rule-count'), `${RULES} rules`);

  // One listener serves every row: the last rule's button still opens its own rule.
  const last = page.locator('#rules button[aria-label="Replace rule 9000"]');
  await last.scrollIntoViewIfNeeded();
  await last.click();
  await page.waitForSelector('#rule-dialog[open]');
  assert.equal(await page.textContent('#rule-title'), 'Replace rule 9000');
  assert.equal(await page.inputValue('#chain-input'), 'BULK');

  assertCleanRun(watch);
  await context.close();
});
