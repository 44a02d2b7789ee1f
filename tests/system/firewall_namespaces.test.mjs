// The real thing, inside two network namespaces made for this run: Palisor in the first, so
// "local" is that namespace's own iptables, and a real sshd in the second, reached over a veth
// pair with a known host key and a key-only root login that runs the real sudo and iptables.
// Everything made here (namespaces, processes, files) is removed at the end, also on failure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { binary, tempDir, sessionOf } from '../lib/palisor.mjs';
import {
  addNamespace, canRunNamespaces, homeOfRoot, inNs, linkNamespaces, nsRequest, removeNamespace, run,
  startProcess, systemPath,
} from './lib/netns.mjs';

const skip = canRunNamespaces();
const id = process.pid;
const nsA = `palisor-a-${id}`;
const nsB = `palisor-b-${id}`;
const addrA = '10.77.0.1';
const addrB = '10.77.0.2';
// A second address of the same sshd whose host key is not in known_hosts (ssh accepts a key
// recorded for the plain address on another port, so another port would not do).
const unknownA = '10.77.1.1';
const unknownB = '10.77.1.2';
const port = 8090;

let work;     // temporary files of this run
let sshd;
let palisor;
let session = {};

const call = (method, p, body) => nsRequest(nsA, port, method, p, { ...session, body });
const iptablesS = (ns, table = 'filter') => inNs(ns, 'iptables', ['-w', '-t', table, '-S']);

function writeFile(file, text, mode = 0o600) {
  fs.writeFileSync(file, text, { mode });
  fs.chmodSync(file, mode);
}

async function setUp() {
  work = tempDir('palisor-system-');
  const home = path.join(work, 'home');
  const sshDir = path.join(home, '.ssh');
  const serverDir = path.join(work, 'sshd');
  fs.mkdirSync(sshDir, { recursive: true, mode: 0o700 });
  fs.mkdirSync(serverDir, { mode: 0o700 });

  addNamespace(nsA);
  addNamespace(nsB);
  const ifA = `pla${id}`.slice(0, 15);
  const ifB = `plb${id}`.slice(0, 15);
  linkNamespaces(nsA, nsB, ifA, ifB, `${addrA}/30`, `${addrB}/30`);
  inNs(nsA, 'ip', ['addr', 'add', `${unknownA}/30`, 'dev', ifA]);
  inNs(nsB, 'ip', ['addr', 'add', `${unknownB}/30`, 'dev', ifB]);

  // Keys: the client's, and sshd's host key, which goes into known_hosts for port 22 only.
  run('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(sshDir, 'id_ed25519')]);
  run('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(serverDir, 'host_ed25519')]);
  const hostKey = fs.readFileSync(path.join(serverDir, 'host_ed25519.pub'), 'utf8').trim().split(' ').slice(0, 2).join(' ');
  writeFile(path.join(sshDir, 'known_hosts'), `${addrB} ${hostKey}\n`);
  writeFile(path.join(serverDir, 'authorized_keys'), fs.readFileSync(path.join(sshDir, 'id_ed25519.pub')));
  writeFile(path.join(sshDir, 'config'), [
    'Host *',
    `  UserKnownHostsFile ${path.join(sshDir, 'known_hosts')}`,
    '  GlobalKnownHostsFile /dev/null',
    `  IdentityFile ${path.join(sshDir, 'id_ed25519')}`,
    '  IdentitiesOnly yes',
    '',
  ].join('\n'));
  writeFile(path.join(serverDir, 'sshd_config'), [
    `ListenAddress ${addrB}:22`,
    `ListenAddress ${unknownB}:22`,
    `HostKey ${path.join(serverDir, 'host_ed25519')}`,
    `AuthorizedKeysFile ${path.join(serverDir, 'authorized_keys')}`,
    'PidFile none',
    'PermitRootLogin prohibit-password',
    'PubkeyAuthentication yes',
    'PasswordAuthentication no',
    'KbdInteractiveAuthentication no',
    'UsePAM no',
    'StrictModes no',
    '',
  ].join('\n'));

  // sshd gets a private /run (its privilege separation folder lives there), so nothing is
  // created in the machine's own /run, and its own PID namespace, where it is the first
  // process: it reaps every session process, and all of them end when it is killed.
  sshd = startProcess('ip', ['netns', 'exec', nsB, 'unshare', '--mount', '--propagation', 'private',
    '--pid', '--fork', '--kill-child', '--mount-proc', '--',
    '/bin/sh', '-c', 'mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/sshd && exec /usr/sbin/sshd -D -e -f "$0"',
    path.join(serverDir, 'sshd_config')],
  { env: { PATH: systemPath }, ready: /Server listening on 10\.77\.1\.2 port 22/, what: 'sshd' });
  await sshd.started;

  // ssh reads ~/.ssh of the account's home directory, not $HOME: in Palisor's own mount
  // namespace the test home is mounted over it.
  const configPath = path.join(work, 'config.json');
  writeFile(configPath, JSON.stringify({ listen_addr: `127.0.0.1:${port}`, local_sudo: false }));
  palisor = startProcess('ip', ['netns', 'exec', nsA, 'unshare', '--mount', '--propagation', 'private', '--',
    '/bin/sh', '-c', 'mount --bind "$0" "$1" && exec "$2" -config "$3"', home, homeOfRoot(), binary, configPath],
  { env: { PATH: systemPath, HOME: home, ASAN_OPTIONS: 'detect_leaks=0' }, ready: /palisor listening on/, what: 'palisor' });
  await palisor.started;

  // Signs in when the sign-in gate is there; works without it otherwise.
  const probe = await call('GET', '/api/auth/status');
  if (probe.status !== 501) {
    const token = (palisor.stderr().match(/Initial administrator setup token: (\S+)/) || [])[1];
    const res = await call('POST', '/api/auth/setup', { username: 'admin', password: 'correct horse battery', setup_token: token });
    assert.equal(res.status, 201, res.text);
    session = sessionOf(res);
  }
}

async function tearDown() {
  if (palisor) await palisor.stop();
  if (sshd) await sshd.stop();
  removeNamespace(nsA);
  removeNamespace(nsB);
  if (work) fs.rmSync(work, { recursive: true, force: true });
}

before(async () => {
  if (skip) return;
  try {
    await setUp();
  } catch (err) {
    await tearDown();
    throw err;
  }
});
after(async () => {
  if (!skip) await tearDown();
});

// Lists, adds, replaces (once stale, once current) and deletes on one target, checking the
// kernel's own view after every change.
async function exerciseTarget(target, ns, otherNs) {
  const otherBefore = iptablesS(otherNs);
  let res = await call('GET', `/api/rules?target=${target}`);
  assert.equal(res.status, 200, res.text);
  assert.deepEqual(res.json.chains, [
    { name: 'INPUT', policy: 'ACCEPT' }, { name: 'FORWARD', policy: 'ACCEPT' }, { name: 'OUTPUT', policy: 'ACCEPT' },
  ]);
  assert.deepEqual(res.json.rules, []);

  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'add',
    rule: { protocol: 'TCP', source: '203.0.113.0/24', destination_port: '8080', target: 'accept' } });
  assert.equal(res.status, 200, res.text);
  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'add',
    rule: { protocol: 'icmp', destination: '198.51.100.9', target: 'drop' } });
  assert.equal(res.status, 200, res.text);
  assert.match(iptablesS(ns), /^-A INPUT -s 203\.0\.113\.0\/24 -p tcp -m tcp --dport 8080 -j ACCEPT\n-A INPUT -d 198\.51\.100\.9\/32 -p icmp -j DROP$/m);

  res = await call('GET', `/api/rules?target=${target}`);
  assert.deepEqual(res.json.rules, [
    { chain: 'INPUT', line: 1, spec: '-s 203.0.113.0/24 -p tcp -m tcp --dport 8080 -j ACCEPT' },
    { chain: 'INPUT', line: 2, spec: '-d 198.51.100.9/32 -p icmp -j DROP' },
  ]);

  const before = iptablesS(ns);
  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'replace', line: 2,
    expected_spec: '-s 203.0.113.0/24 -p tcp -m tcp --dport 8080 -j ACCEPT', rule: { protocol: 'udp', target: 'REJECT' } });
  assert.equal(res.status, 409, res.text);
  assert.equal(iptablesS(ns), before);

  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'replace', line: 2,
    expected_spec: '-d 198.51.100.9/32 -p icmp -j DROP',
    rule: { protocol: 'udp', destination_port: '5000:5010', target: 'REJECT' } });
  assert.equal(res.status, 200, res.text);
  assert.match(iptablesS(ns), /^-A INPUT -p udp -m udp --dport 5000:5010 -j REJECT --reject-with icmp-port-unreachable$/m);

  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'delete', line: 1,
    expected_spec: '-s 203.0.113.0/24 -p tcp -m tcp --dport 8080 -j ACCEPT' });
  assert.equal(res.status, 200, res.text);
  res = await call('GET', `/api/rules?target=${target}`);
  assert.deepEqual(res.json.rules, [
    { chain: 'INPUT', line: 1, spec: '-p udp -m udp --dport 5000:5010 -j REJECT --reject-with icmp-port-unreachable' },
  ]);
  assert.equal(iptablesS(otherNs), otherBefore, 'the other namespace was touched');

  res = await call('POST', '/api/rules/mutate', { target, chain: 'INPUT', operation: 'delete', line: 1,
    expected_spec: '-p udp -m udp --dport 5000:5010 -j REJECT --reject-with icmp-port-unreachable' });
  assert.equal(res.status, 200, res.text);
  assert.doesNotMatch(iptablesS(ns), /^-A /m);
}

test('rules of the namespace Palisor runs in, through its real iptables', { skip, timeout: 120000 }, async () => {
  await exerciseTarget('local', nsA, nsB);
});

test('rules of a saved host, through real ssh, sudo and iptables', { skip, timeout: 120000 }, async () => {
  const res = await call('POST', '/api/targets', { name: 'namespace b', host: addrB, port: 22, user: 'root' });
  assert.equal(res.status, 201, res.text);
  await exerciseTarget(res.json.id, nsB, nsA);
});

test('a host whose key is not known is refused with ssh\'s own message', { skip, timeout: 120000 }, async () => {
  let res = await call('POST', '/api/targets', { name: 'unknown key', host: unknownB, port: 22, user: 'root' });
  assert.equal(res.status, 201, res.text);
  const before = iptablesS(nsB);
  res = await call('GET', `/api/rules?target=${res.json.id}`);
  assert.equal(res.status, 502);
  assert.match(res.json.error, /^firewall command failed: .*Host key verification failed\.$/s);
  assert.match(res.json.error, /No ED25519 host key is known for 10\.77\.1\.2 /);
  assert.equal(iptablesS(nsB), before);
});
