// Start-up seen from outside: flags, environment, configuration file creation, log lines and
// exit statuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import net from 'node:net';
import { runOnce, startPalisor, tempDir, freePort, request } from '../lib/palisor.mjs';

const logLine = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;

test('a first start creates the default file with private modes and logs the listening line', async () => {
  const home = tempDir();
  const port = await freePort();
  const server = await startPalisor({ home, port, configPath: undefined });
  try {
    const file = path.join(home, '.config', 'palisor', 'config.json');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.dirname(file)).mode & 0o777, 0o700);
    const cfg = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(cfg.listen_addr, `127.0.0.1:${port}`, 'the -addr override is saved with the setup token');
    const lines = server.stderr().trimEnd().split('\n');
    assert.ok(lines.every((l) => logLine.test(l)), server.stderr());
    assert.match(lines.at(-1), new RegExp(`palisor listening on http://127\\.0\\.0\\.1:${port}$`));
  } finally {
    await server.stop();
  }
});

test('the default file holds exactly the 11 default lines', async () => {
  // Exit after loading: an invalid -addr is refused after the file was created.
  const home = tempDir();
  const res = await runOnce(['-addr', '0.0.0.0:8090'], { home });
  assert.equal(res.code, 1);
  const text = fs.readFileSync(path.join(home, '.config', 'palisor', 'config.json'), 'utf8');
  assert.equal(text, [
    '{',
    '  "listen_addr": "127.0.0.1:8090",',
    '  "allowed_hosts": [],',
    '  "cookie_secure": false,',
    '  "iptables_binary": "iptables",',
    '  "sudo_binary": "sudo",',
    '  "ssh_binary": "ssh",',
    '  "local_sudo": true,',
    '  "default_table": "filter",',
    '  "connections": []',
    '}',
  ].join('\n'));
  assert.match(res.stderr, /listen_addr must use localhost or a specific interface IP; wildcard addresses are not allowed\n$/);
});

test('flags: help, undefined flags, missing values', async () => {
  for (const arg of ['-h', '-help', '--help']) {
    const res = await runOnce([arg]);
    assert.equal(res.code, 0, arg);
    assert.match(res.stderr, /^Usage of .*palisor:\n/);
    assert.match(res.stderr, /-addr string\n\s+HTTP listen address/);
    assert.match(res.stderr, /-config string\n\s+JSON configuration file \(default ".*config\.json"\)/);
  }
  for (const args of [['-nope'], ['--addr'], ['---addr=x'], ['-=x']]) {
    const res = await runOnce(args);
    assert.equal(res.code, 2, args.join(' '));
    assert.match(res.stderr, /Usage of /);
  }
});

test('the address comes from -addr, then PALISOR_ADDR, then the file', async () => {
  const envPort = await freePort();
  const flagPort = await freePort();
  const home = tempDir();
  const cfgPath = path.join(home, 'c.json');
  const run = async (args, env) => {
    const { spawn } = await import('node:child_process');
    const { binary } = await import('../lib/palisor.mjs');
    return new Promise((resolve) => {
      const child = spawn(binary, args, { env: { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0', ...env } });
      let err = '';
      child.stderr.on('data', (d) => {
        err += d;
        if (err.includes('listening on')) { child.kill('SIGKILL'); }
      });
      child.on('exit', () => resolve(err));
    });
  };
  assert.match(await run(['-config', cfgPath], { PALISOR_ADDR: `127.0.0.1:${envPort}` }), new RegExp(`http://127\\.0\\.0\\.1:${envPort}\\n`));
  assert.match(await run(['-config', cfgPath, '-addr', `127.0.0.1:${flagPort}`], { PALISOR_ADDR: `127.0.0.1:${envPort}` }), new RegExp(`http://127\\.0\\.0\\.1:${flagPort}\\n`));
  assert.match(await run(['-config', cfgPath, '--addr='], { PALISOR_ADDR: `127.0.0.1:${envPort}` }), /http:\/\/127\.0\.0\.1:8090\n|http:\/\/127\.0\.0\.1:\d+\n/);
});

test('arguments after the first non-flag are ignored', async () => {
  const home = tempDir();
  const res = await runOnce(['-addr', '0.0.0.0:1', 'extra', '-config', path.join(home, 'y')], { home });
  assert.equal(res.code, 1);
  assert.ok(fs.existsSync(path.join(home, '.config', 'palisor', 'config.json')), 'default path used');
  assert.ok(!fs.existsSync(path.join(home, 'y')));
});

test('-config creates missing directories with mode 0700', async () => {
  const home = tempDir();
  const file = path.join(home, 'x', 'y', 'conf.json');
  const res = await runOnce(['-config', file, '-addr', '0.0.0.0:1'], { home });
  assert.equal(res.code, 1);
  assert.equal(fs.statSync(path.join(home, 'x')).mode & 0o777, 0o700);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
});

test('start-up failures end with status 1 and the failing step\'s message', async () => {
  const home = tempDir();
  const write = (name, text) => { const p = path.join(home, name); fs.writeFileSync(p, text); return p; };
  const cases = [
    [['-config', write('empty.json', '')], /parse config: unexpected end of JSON input\n$/],
    [['-config', write('wild.json', '{"listen_addr":"0.0.0.0:8090"}'), '-addr', '127.0.0.1:8090'], /wildcard addresses are not allowed\n$/],
    [['-config', write('port.json', '{"connections":[{"port":70000}]}')], /^.*parse config: .*\n$/m],
  ];
  for (const [args, message] of cases) {
    const res = await runOnce(args, { home });
    assert.equal(res.code, 1, args.join(' '));
    assert.match(res.stderr, message);
    assert.match(res.stderr, logLine);
  }
  const noHome = await runOnce(['-config', path.join(home, 'z.json')], { env: { HOME: '' } });
  assert.equal(noHome.code, 1);
  assert.match(noHome.stderr, /resolve user config directory: neither \$XDG_CONFIG_HOME nor \$HOME are defined\n$/);
});

test('an address in use ends the process after the listening line', async () => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
  const port = blocker.address().port;
  try {
    const res = await runOnce(['-addr', `127.0.0.1:${port}`]);
    assert.equal(res.code, 1);
    const lines = res.stderr.trimEnd().split('\n');
    assert.match(lines.at(-2), /palisor listening on http:\/\//);
    assert.match(lines.at(-1), /address already in use$/);
  } finally {
    blocker.close();
  }
});

test('IPv6 loopback listen addresses work', async () => {
  const server = await startPalisor({ host: '::1' });
  try {
    assert.equal((await request(server, 'GET', '/api/health')).status, 200);
  } finally {
    await server.stop();
  }
});
