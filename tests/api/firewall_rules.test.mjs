// Listing and changing rules end to end against the fake iptables' rule state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPalisor, request, adminSession } from '../lib/palisor.mjs';
import { fakeState } from '../lib/fakes.mjs';

const remoteId = 'fedcba9876543210fedcba9876543210';
let server;
let fakes;
let session;

before(async () => {
  fakes = fakeState();
  server = await startPalisor({
    fakes: true,
    env: fakes.env,
    config: { local_sudo: false, connections: [{ id: remoteId, name: 'edge', host: '10.0.0.9', port: 22, user: 'root' }] },
  });
  session = await adminSession(server);
});
after(async () => {
  await server.stop();
  fakes.remove();
});

const get = (p) => request(server, 'GET', p, session);
const mutate = (body, p = '/api/rules/mutate', method = 'POST') => request(server, method, p, { ...session, body });
const listed = async (query = '') => (await get(`/api/rules${query}`)).json;

test('add, replace and delete change the listed rules; a stale replace changes nothing', async () => {
  fakes.setRules('filter', '-P INPUT ACCEPT\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-N web_in\n-A INPUT -i lo -j ACCEPT\n');

  let res = await mutate({ chain: 'INPUT', operation: 'add', rule: { protocol: 'TCP', destination_port: '22', target: 'accept' } });
  assert.deepEqual([res.status, res.text], [200, '{"status":"applied"}\n']);
  res = await mutate({ chain: 'web_in', operation: 'add', rule: { protocol: 'all', source: '203.0.113.0/24', target: 'DROP' } });
  assert.equal(res.status, 200);

  let table = await listed();
  assert.deepEqual(table.chains.map((c) => [c.name, c.policy]),
    [['INPUT', 'ACCEPT'], ['FORWARD', 'DROP'], ['OUTPUT', 'ACCEPT'], ['web_in', undefined]]);
  assert.deepEqual(table.rules, [
    { chain: 'INPUT', line: 1, spec: '-i lo -j ACCEPT' },
    { chain: 'INPUT', line: 2, spec: '-p tcp --dport 22 -j ACCEPT' },
    { chain: 'web_in', line: 1, spec: '-p all -s 203.0.113.0/24 -j DROP' },
  ]);

  const before = fakes.rules();
  fakes.clearCalls();
  res = await mutate({ chain: 'INPUT', operation: 'replace', line: 2, expected_spec: '-p tcp --dport 22 -j ACCEPT ',
    rule: { protocol: 'udp', target: 'DROP' } });
  assert.equal(res.status, 409);
  assert.deepEqual(res.json, { error: 'rule changed since it was loaded; refresh and try again' });
  assert.equal(fakes.rules(), before);
  assert.deepEqual(fakes.calls().map((c) => c.argv), [['-w', '-t', 'filter', '-S']]);

  res = await mutate({ chain: 'INPUT', operation: 'replace', line: 2, expected_spec: '-p tcp --dport 22 -j ACCEPT',
    rule: { protocol: 'udp', destination: '198.51.100.7', destination_port: '53', target: 'reject' } });
  assert.equal(res.status, 200, res.text);
  res = await mutate({ chain: 'INPUT', operation: 'delete', line: 1, expected_spec: '-i lo -j ACCEPT' });
  assert.equal(res.status, 200, res.text);
  res = await mutate({ chain: 'INPUT', operation: 'delete', line: 5, expected_spec: '-j DROP' });
  assert.equal(res.status, 409);

  table = await listed();
  assert.deepEqual(table.rules, [
    { chain: 'INPUT', line: 1, spec: '-p udp -d 198.51.100.7 --dport 53 -j REJECT' },
    { chain: 'web_in', line: 1, spec: '-p all -s 203.0.113.0/24 -j DROP' },
  ]);
});

test('the remote target works on its own table through ssh', async () => {
  fakes.clearCalls();
  const res = await mutate({ target: remoteId, table: 'nat', chain: 'POSTROUTING', operation: 'add',
    rule: { protocol: 'icmp', target: 'ACCEPT' } });
  assert.equal(res.status, 200, res.text);
  assert.deepEqual(fakes.calls().map((c) => c.prog), ['ssh', 'sudo', 'iptables']);
  const table = await listed(`?target=${remoteId}&table=nat`);
  assert.equal(table.target, remoteId);
  assert.deepEqual(table.rules, [{ chain: 'POSTROUTING', line: 1, spec: '-p icmp -j ACCEPT' }]);
});

test('refusals: 400 before anything runs, 404 for an unknown target, plain-text paths and methods', async () => {
  fakes.clearCalls();
  const cases = [
    [{ table: 'FILTER', chain: 'INPUT', operation: 'add' }, 400, 'unsupported table'],
    [{ chain: 'INPUT; iptables -F', operation: 'add' }, 400, 'chain contains unsupported characters'],
    [{ chain: 'INPUT', operation: 'add', rule: { protocol: 'tcp', source: '$(reboot)', target: 'DROP' } }, 400,
      '-s must be an IP address or CIDR range'],
    [{ chain: 'INPUT', operation: 'add', rule: { protocol: 'tcp', destination_port: '22 -j LOG', target: 'DROP' } }, 400,
      'destination port must be 1-65535 or a valid range'],
    [{ chain: 'INPUT', operation: 'add', line: '1' }, 400, undefined],
    [{ target: 'ffffffffffffffffffffffffffffffff', chain: 'INPUT', operation: 'delete', line: 1, expected_spec: '-j DROP' },
      404, 'saved connection not found'],
  ];
  for (const [body, status, error] of cases) {
    const res = await mutate(body);
    assert.equal(res.status, status, JSON.stringify(body));
    if (error) assert.deepEqual(res.json, { error });
    else assert.match(res.json.error, /^invalid JSON: /);
  }
  assert.deepEqual(fakes.calls(), []);

  for (const p of ['/api/rules/mutate/', '/api/rules/other']) {
    const res = await mutate({}, p);
    assert.deepEqual([res.status, res.text], [404, '404 page not found\n'], p);
  }
  let res = await get('/api/rules/mutate');
  assert.equal(res.status, 405);
  assert.equal(res.headers.allow, 'GET, POST, DELETE');
  res = await mutate({}, '/api/rules');
  assert.equal(res.status, 405);
  res = await get('/api/rules?target=ffffffffffffffffffffffffffffffff');
  assert.deepEqual([res.status, res.json], [502, { error: 'saved connection not found' }]);
});
