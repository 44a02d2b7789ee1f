// The command lines the service starts, seen through the fake iptables, sudo and ssh: local
// with and without sudo, ssh with its nine arguments and a remote command that a real /bin/sh
// splits back into the original words; the runner's messages; a departed client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startPalisor, request, adminSession, tempDir, fakesDir } from '../lib/palisor.mjs';
import { fakeState, waitFor } from '../lib/fakes.mjs';

const remoteId = '0123456789abcdef0123456789abcdef';
const remote = { id: remoteId, name: 'web', host: '10.0.0.5', port: 2222, user: 'ops' };
const list = ['-w', '-t', 'filter', '-S'];

async function withServer(config, fn) {
  const fakes = fakeState();
  const server = await startPalisor({ fakes: true, env: fakes.env, config });
  try {
    const session = await adminSession(server);
    const get = (p) => request(server, 'GET', p, session);
    const post = (p, body) => request(server, 'POST', p, { ...session, body });
    await fn({ server, fakes, session, get, post });
  } finally {
    await server.stop();
    fakes.remove();
  }
}

test('local commands run iptables behind sudo -n -- by default, directly without local_sudo', async () => {
  await withServer({}, async ({ fakes, get }) => {
    const res = await get('/api/rules');
    assert.equal(res.status, 200, res.text);
    assert.deepEqual(fakes.calls(), [
      { prog: 'sudo', argv: ['-n', '--', 'iptables', ...list] },
      { prog: 'iptables', argv: list },
    ]);
    assert.deepEqual(res.json, {
      target: 'local',
      table: 'filter',
      chains: [{ name: 'INPUT', policy: 'ACCEPT' }, { name: 'FORWARD', policy: 'DROP' }, { name: 'OUTPUT', policy: 'ACCEPT' }],
      rules: [],
    });
  });
  await withServer({ local_sudo: false, default_table: 'nat' }, async ({ fakes, get }) => {
    assert.equal((await get('/api/rules')).status, 200);
    assert.deepEqual(fakes.calls(), [{ prog: 'iptables', argv: ['-w', '-t', 'nat', '-S'] }]);
  });
});

test('a saved connection is reached with ssh, and a real shell gets every word back unchanged', async () => {
  // A program path holding a quote and blanks reaches the remote sudo as one word.
  const odd = tempDir("palisor-it's here-");
  const binary = path.join(odd, 'ip tables');
  fs.symlinkSync(path.join(fakesDir, 'iptables'), binary);
  try {
    await withServer({ connections: [remote], iptables_binary: binary, sudo_binary: '/nonexistent/sudo' },
      async ({ fakes, get, post }) => {
        const res = await get(`/api/rules?target=${remoteId}&table=mangle`);
        assert.equal(res.status, 200, res.text);
        assert.equal(res.json.target, remoteId);
        const quoted = `'${binary.replaceAll("'", "'\\''")}'`;
        assert.deepEqual(fakes.calls(), [
          { prog: 'ssh', argv: ['-T', '-oBatchMode=yes', '-oStrictHostKeyChecking=yes', '-oConnectTimeout=10', '-p', '2222',
            '--', 'ops@10.0.0.5', `'sudo' '-n' ${quoted} '-w' '-t' 'mangle' '-S'`] },
          { prog: 'sudo', argv: ['-n', binary, '-w', '-t', 'mangle', '-S'] },
          { prog: 'iptables', argv: ['-w', '-t', 'mangle', '-S'] },
        ]);

        fakes.clearCalls();
        const add = await post('/api/rules/mutate', {
          target: remoteId, chain: 'INPUT', operation: 'add',
          rule: { protocol: 'udp', source: '198.51.100.0/24', destination_port: '1024:', target: 'reject' },
        });
        assert.equal(add.status, 200, add.text);
        const words = ['-w', '-t', 'filter', '-A', 'INPUT', '-p', 'udp', '-s', '198.51.100.0/24', '--dport', '1024:', '-j', 'REJECT'];
        const calls = fakes.calls();
        assert.equal(calls.length, 3);
        assert.equal(calls[0].prog, 'ssh');
        assert.equal(calls[0].argv[8], `'sudo' '-n' ${quoted} ${words.map((w) => `'${w}'`).join(' ')}`);
        assert.deepEqual(calls[1], { prog: 'sudo', argv: ['-n', binary, ...words] });
        assert.deepEqual(calls[2], { prog: 'iptables', argv: words });
      });
  } finally {
    fs.rmSync(odd, { recursive: true, force: true });
  }
});

test('runner messages: trimmed output, exit status, stderr-only success', async () => {
  await withServer({ local_sudo: false }, async ({ fakes, get }) => {
    fakes.setKnob('fail', '  something went wrong\n');
    let res = await get('/api/rules');
    assert.equal(res.status, 502);
    assert.equal(res.text, '{"error":"firewall command failed: something went wrong"}\n');

    fakes.setKnob('fail', '');
    res = await get('/api/rules');
    assert.deepEqual(res.json, { error: 'firewall command failed: exit status 1' });
    fakes.clearKnob('fail');

    // Standard error belongs to the output; a warning line there is skipped by the parser.
    fakes.setRules('filter', '');
    fakes.setKnob('warn', '# Warning: iptables-legacy tables present, use iptables-legacy to see them\n');
    res = await get('/api/rules');
    assert.equal(res.status, 200);
    assert.deepEqual(res.json, { target: 'local', table: 'filter', chains: [], rules: [] });
  });
  await withServer({ iptables_binary: 'palisor-missing-iptables', local_sudo: false }, async ({ get }) => {
    const res = await get('/api/rules');
    assert.equal(res.status, 502);
    assert.match(res.json.error, /^firewall command failed: .*palisor-missing-iptables/);
  });
});

test('nothing runs for an unsupported table or an unknown target', async () => {
  await withServer({ connections: [remote] }, async ({ fakes, get }) => {
    for (const [query, error] of [
      ['table=FILTER', 'unsupported table'],
      ['target=Local', 'saved connection not found'],
      [`target=${remoteId.toUpperCase()}`, 'saved connection not found'],
    ]) {
      const res = await get(`/api/rules?${query}`);
      assert.equal(res.status, 502, query);
      assert.deepEqual(res.json, { error }, query);
    }
    assert.deepEqual(fakes.calls(), []);
  });
});

test('a client that goes away while a command runs gets the program killed and reaped', async () => {
  await withServer({ local_sudo: false }, async ({ server, fakes, session, get }) => {
    fakes.setKnob('sleep', '60');
    const socket = net.connect({ host: server.host, port: server.port });
    await new Promise((r) => socket.on('connect', r));
    const cookie = session.cookie ? `Cookie: ${session.cookie}\r\n` : '';
    socket.write(`GET /api/rules HTTP/1.1\r\nHost: ${server.addr}\r\n${cookie}\r\n`);
    socket.on('error', () => {});
    const pidFile = path.join(fakes.dir, 'sleeping.pid');
    const pid = Number(await waitFor(() => fs.existsSync(pidFile) && fs.readFileSync(pidFile, 'utf8').trim(),
      { what: 'the fake iptables to start' }));
    assert.ok(fs.existsSync(`/proc/${pid}`));
    socket.destroy();
    // Gone from the process table altogether: killed and reaped by the service.
    await waitFor(() => !fs.existsSync(`/proc/${pid}`), { what: `process ${pid} to be reaped` });
    fakes.clearKnob('sleep');
    assert.equal((await get('/api/rules')).status, 200);
  });
});
