// The rule listing and its changes, through the console against the real service and the fake
// iptables: rendering, the rule dialog's pre-fill, confirmations, and where failures show.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerConfirm, assertCleanRun, launchBrowser, readListing, screenshot, sent, signedInContext,
  startConsoleServer, watchPage,
} from '../lib/browser.mjs';

// As iptables-save quoting prints it: the comment holds <, >, & and both quote characters.
const TRICKY_SPEC = String.raw`-m comment --comment "<b>x</b> & \"q\" \'s\'" -j ACCEPT`;
const INPUT_SPECS = [
  '-i lo -j ACCEPT',
  '-m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT',
  '-p udp -m udp --dport 53 -j ACCEPT',
  '-s 10.0.0.0/8 -j DROP',
  TRICKY_SPEC,
  '-j LOG --log-prefix "in "',
  '-p tcp -m tcp --dport 80 -j ACCEPT',
  '-p tcp -m tcp --dport 443 -j ACCEPT',
  '-p icmp -j ACCEPT',
  '-j REJECT --reject-with icmp-port-unreachable',
];
const BULK = Array.from({ length: 123 }, (_, i) => `-s 10.1.${i >> 8}.${i & 255}/32 -j DROP`);

function filterTable(inputSpecs = INPUT_SPECS) {
  return [
    '-P INPUT ACCEPT',
    '-P FORWARD DROP',
    '-P OUTPUT ACCEPT',
    '-N BLOCKLIST',
    '-N BULK',
    ...inputSpecs.map((s) => `-A INPUT ${s}`),
    '-A BLOCKLIST -s 203.0.113.7/32 -j DROP',
    ...BULK.map((s) => `-A BULK ${s}`),
  ].join('\n') + '\n';
}

let browser;
let fw;
let context;
let page;
let watch;

before(async () => {
  browser = await launchBrowser();
  fw = await startConsoleServer({ filter: filterTable(), nat: '' });
  context = await signedInContext(browser, fw.server);
  page = await context.newPage();
  watch = await watchPage(page);
  await page.goto(fw.server.url);
  await page.waitForSelector('#rules .chain-card');
});

after(async () => {
  await browser?.close();
  await fw?.stop();
});

// Puts the fixture back and waits for the page to show it.
async function resetListing() {
  fw.writeTable('filter', filterTable());
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await page.click('#refresh');
  await listed;
  await page.waitForSelector('#rules .chain-card');
}

function rowButton(line, kind, chain = 'INPUT') {
  const label = kind === 'edit' ? `Replace rule ${line}` : `Delete rule ${line}`;
  return page.locator(`#rules .chain-card:has(.chain-name:text-is("${chain}")) button[aria-label="${label}"]`);
}

async function ruleFields() {
  return page.evaluate(() => ({
    protocol: document.querySelector('#protocol-input').value,
    target: document.querySelector('#target-input').value,
    source: document.querySelector('#source-input').value,
    destination: document.querySelector('#destination-input').value,
    port: document.querySelector('#port-input').value,
  }));
}

const ruleDialogOpen = () => page.evaluate(() => document.querySelector('#rule-dialog').open);

test('listing: chains, policies, padded numbers, placeholders, and API text shown as text', async () => {
  const listing = await readListing(page);
  assert.deepEqual(listing.map((c) => [c.name, c.policy]), [
    ['INPUT', 'POLICY · ACCEPT'],
    ['FORWARD', 'POLICY · DROP'],
    ['OUTPUT', 'POLICY · ACCEPT'],
    ['BLOCKLIST', 'CUSTOM CHAIN'],
    ['BULK', 'CUSTOM CHAIN'],
  ]);
  assert.equal(await page.textContent('#rule-count'), `${INPUT_SPECS.length + 1 + BULK.length} rules`);

  const input = listing[0].rows;
  assert.deepEqual(input.map((r) => r.spec), INPUT_SPECS);
  assert.deepEqual([input[0].line, input[8].line, input[9].line], ['01', '09', '10']);
  assert.equal(listing[4].rows[122].line, '123');
  assert.ok(input.every((r) => r.buttons === 2));
  for (const empty of [listing[1], listing[2]]) {
    assert.deepEqual(empty.rows, [{ line: '—', spec: 'No rules in this chain', buttons: 0 }]);
  }

  // The tricky specification made no markup of its own and its buttons name it unchanged.
  assert.equal(await page.locator('#rules .rule-spec *').count(), 0);
  const index = await rowButton(5, 'edit').getAttribute('data-edit');
  assert.equal(await rowButton(5, 'delete').getAttribute('data-delete'), index);
  const named = await page.evaluate((i) => {
    const rule = state.result.rules[i];
    return { chain: rule.chain, line: rule.line, spec: rule.spec };
  }, Number(index));
  assert.deepEqual(named, { chain: 'INPUT', line: 5, spec: TRICKY_SPEC });
  assert.equal(await page.textContent('#active-name'), 'This machine');

  await screenshot(page, 'rules-1280');
  await page.setViewportSize({ width: 375, height: 800 });
  await screenshot(page, 'rules-375');
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('replace pre-fills the fields from the listed rule', async () => {
  const cases = [
    { line: 3, want: { protocol: 'udp', target: 'ACCEPT', source: '', destination: '', port: '53' } },
    { line: 4, want: { protocol: 'tcp', target: 'DROP', source: '10.0.0.0/8', destination: '', port: '' } },
    // LOG is no action the dialog offers: the selector is left without a selection.
    { line: 6, want: { protocol: 'tcp', target: '', source: '', destination: '', port: '' } },
  ];
  const closers = ['.close-button', 'button.secondary[value="cancel"]', 'Escape'];
  const mark = watch.requests.length;
  for (const [i, { line, want }] of cases.entries()) {
    await rowButton(line, 'edit').click();
    await page.waitForSelector('#rule-dialog[open]');
    assert.deepEqual(await ruleFields(), want, `line ${line}`);
    assert.equal(await page.textContent('#rule-title'), `Replace rule ${line}`);
    assert.equal(await page.textContent('#save-rule'), 'Replace rule');
    assert.equal(await page.isDisabled('#chain-input'), true);
    assert.equal(await page.inputValue('#chain-input'), 'INPUT');
    assert.equal(await page.isVisible('#replace-warning'), true);
    if (i === 0) await screenshot(page, 'replace-dialog-1280');
    // Each way out closes at once and sends nothing.
    if (closers[i] === 'Escape') await page.keyboard.press('Escape');
    else await page.click(`#rule-dialog ${closers[i]}`);
    await page.waitForSelector('#rule-dialog', { state: 'hidden' });
  }
  assert.deepEqual(sent(watch, 'POST', '/api/rules/mutate', mark), []);
});

test('replacing a LOG rule sends no action and shows the refusal in the dialog', async () => {
  await rowButton(6, 'edit').click();
  await page.waitForSelector('#rule-dialog[open]');
  const question = answerConfirm(page, true);
  await page.click('#save-rule');
  assert.equal(await question, 'Replace rule #6 in INPUT (tcp → ) on local?\n\nThis change applies immediately.');
  await page.waitForSelector('#dialog-error:not(.hidden)');
  assert.equal(await page.textContent('#dialog-error'), 'target must be ACCEPT, DROP, or REJECT');
  assert.equal(await ruleDialogOpen(), true);
  const [mutation] = sent(watch, 'POST', '/api/rules/mutate').slice(-1);
  assert.equal(JSON.parse(mutation.body).rule.target, '');
  await page.keyboard.press('Escape');
});

test('add: declining sends nothing; accepting sends the rule and reloads the listing', async () => {
  await page.click('#add-rule');
  await page.waitForSelector('#rule-dialog[open]');
  assert.equal(await page.textContent('#rule-title'), 'Add a rule');
  assert.equal(await page.textContent('#save-rule'), 'Apply rule');
  assert.equal(await page.isDisabled('#chain-input'), false);
  assert.deepEqual(await page.$$eval('#chain-input option', (o) => o.map((x) => x.value)),
    ['INPUT', 'FORWARD', 'OUTPUT', 'BLOCKLIST', 'BULK']);
  assert.deepEqual(await ruleFields(), { protocol: 'tcp', target: 'ACCEPT', source: '', destination: '', port: '' });
  assert.equal(await page.isVisible('#replace-warning'), false);

  await page.fill('#source-input', ' 10.0.0.0/8 ');
  await page.fill('#port-input', '22');
  const expected = 'Add rule to INPUT (tcp/22 from 10.0.0.0/8 → ACCEPT) on local?\n\nThis change applies immediately.';

  // Enter in a field means the primary button, not the closing "×" that stands first.
  const mark = watch.requests.length;
  const declined = answerConfirm(page, false);
  await page.press('#port-input', 'Enter');
  assert.equal(await declined, expected);
  await page.waitForTimeout(200);
  assert.deepEqual(sent(watch, 'POST', '/api/rules/mutate', mark), []);
  assert.equal(await ruleDialogOpen(), true);

  const accepted = answerConfirm(page, true);
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await page.click('#save-rule');
  assert.equal(await accepted, expected);
  await listed;
  await page.waitForSelector('#rule-dialog', { state: 'hidden' });
  const [mutation] = sent(watch, 'POST', '/api/rules/mutate', mark);
  assert.equal(mutation.body, JSON.stringify({
    target: 'local',
    table: 'filter',
    operation: 'add',
    chain: 'INPUT',
    line: 0,
    expected_spec: '',
    rule: { protocol: 'tcp', source: '10.0.0.0/8', destination: '', destination_port: '22', target: 'ACCEPT' },
  }));
  await page.waitForSelector('#rules .chain-card');
  const input = (await readListing(page))[0].rows;
  assert.equal(input.length, INPUT_SPECS.length + 1);
  assert.equal(input.at(-1).line, '11');
  assert.match(input.at(-1).spec, /10\.0\.0\.0\/8/);
  await resetListing();
});

test('replace sends the listed text back; a rule changed meanwhile is refused in the dialog', async () => {
  await rowButton(3, 'edit').click();
  await page.waitForSelector('#rule-dialog[open]');
  await page.fill('#port-input', '5353');
  const question = answerConfirm(page, true);
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await page.click('#save-rule');
  assert.equal(await question, 'Replace rule #3 in INPUT (udp/5353 → ACCEPT) on local?\n\nThis change applies immediately.');
  await listed;
  await page.waitForSelector('#rule-dialog', { state: 'hidden' });
  const [mutation] = sent(watch, 'POST', '/api/rules/mutate').slice(-1);
  const body = JSON.parse(mutation.body);
  assert.deepEqual([body.operation, body.chain, body.line, body.expected_spec],
    ['replace', 'INPUT', 3, '-p udp -m udp --dport 53 -j ACCEPT']);
  await page.waitForSelector('#rules .chain-card');
  assert.match((await readListing(page))[0].rows[2].spec, /5353/);

  // Someone changes line 4 behind the page's back: the save is refused with 409.
  await rowButton(4, 'edit').click();
  await page.waitForSelector('#rule-dialog[open]');
  const changed = [...INPUT_SPECS];
  changed[3] = '-s 10.9.0.0/16 -j DROP';
  fw.writeTable('filter', filterTable(changed));
  const refused = answerConfirm(page, true);
  await page.click('#save-rule');
  await refused;
  await page.waitForSelector('#dialog-error:not(.hidden)');
  assert.equal(await page.textContent('#dialog-error'), 'rule changed since it was loaded; refresh and try again');
  assert.equal(await ruleDialogOpen(), true);
  await page.click('#rule-dialog .close-button');
  await resetListing();
});

test('delete: declining sends nothing; accepting sends the exact listed text', async () => {
  let mark = watch.requests.length;
  const declined = answerConfirm(page, false);
  await rowButton(5, 'delete').click();
  assert.equal(await declined, 'Delete rule #5 from INPUT on local?\n\nLine numbers may shift after deletion.');
  await page.waitForTimeout(200);
  assert.deepEqual(sent(watch, 'POST', '/api/rules/mutate', mark), []);

  const accepted = answerConfirm(page, true);
  const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/rules');
  await rowButton(5, 'delete').click();
  await accepted;
  await listed;
  const [mutation] = sent(watch, 'POST', '/api/rules/mutate', mark);
  assert.deepEqual(JSON.parse(mutation.body), {
    target: 'local', table: 'filter', operation: 'delete', chain: 'INPUT', line: 5, expected_spec: TRICKY_SPEC,
  });
  await page.waitForSelector('#rules .chain-card');
  const specs = (await readListing(page))[0].rows.map((r) => r.spec);
  assert.deepEqual(specs, INPUT_SPECS.filter((s) => s !== TRICKY_SPEC));

  // A delete refused by the service shows in the error box.
  fw.writeTable('filter', filterTable(['-p tcp -j ACCEPT']));
  mark = watch.requests.length;
  const again = answerConfirm(page, true);
  await rowButton(1, 'delete').click();
  await again;
  await page.waitForSelector('#error:not(.hidden)');
  assert.equal(await page.textContent('#error'), 'rule changed since it was loaded; refresh and try again');
  await resetListing();
});

test('listing failures, an empty table, and a late answer for an earlier table', async () => {
  // A failing iptables: its message in the error box, the list empty.
  fw.setKnob('fail', 'iptables: Permission denied (you must be root)\n');
  await page.click('#refresh');
  await page.waitForSelector('#error:not(.hidden)');
  assert.match(await page.textContent('#error'), /Permission denied \(you must be root\)/);
  assert.equal(await page.locator('#rules .chain-card').count(), 0);
  assert.equal(await page.isVisible('#loading'), false);
  fw.setKnob('fail');

  // A table without chains: the empty state, and no rule can be added to it.
  await page.selectOption('#table-select', 'nat');
  await page.waitForSelector('#empty:not(.hidden)');
  assert.equal(await page.textContent('#rule-count'), '0 rules');
  assert.equal(sent(watch, 'GET', '/api/rules').at(-1).query, '?target=local&table=nat');
  await page.click('#add-rule');
  await page.waitForSelector('#error:not(.hidden)');
  assert.equal(await page.textContent('#error'), 'No chains are available in this table.');
  assert.equal(await ruleDialogOpen(), false);

  // The answer for "nat" is held back until "filter" has been asked for and shown; when it
  // finally arrives it must not replace the newer listing.
  let releaseNat;
  const natHeld = new Promise((resolve) => { releaseNat = resolve; });
  await page.route((url) => url.pathname === '/api/rules' && url.searchParams.get('table') === 'nat', async (route) => {
    const response = await route.fetch();
    await natHeld;
    await route.fulfill({ response });
  });
  await page.selectOption('#table-select', 'filter');
  await page.waitForSelector('#rules .chain-card');
  await page.selectOption('#table-select', 'nat');
  await page.selectOption('#table-select', 'filter');
  await page.waitForSelector('#rules .chain-card');
  const lateNat = page.waitForResponse((r) => new URL(r.url()).searchParams.get('table') === 'nat');
  releaseNat();
  await lateNat;
  await page.waitForTimeout(200);
  assert.equal(await page.isVisible('#empty'), false);
  assert.equal((await readListing(page))[0].name, 'INPUT');
  assert.equal(await page.textContent('#rule-count'), `${INPUT_SPECS.length + 1 + BULK.length} rules`);
  await page.unroute('**/*');

  // Edit still acts on the listing on screen.
  await rowButton(4, 'edit').click();
  await page.waitForSelector('#rule-dialog[open]');
  assert.equal(await page.inputValue('#source-input'), '10.0.0.0/8');
  await page.keyboard.press('Escape');
});

test('no script error and no policy violation in any of the flows', () => {
  assertCleanRun(watch);
});
