// The saved hosts end to end: the list, additions and removals written to the configuration
// file, and a failed write that changes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startPalisor, request, adminSession } from '../lib/palisor.mjs';

const local = { id: 'local', name: 'This machine', host: '', port: 0, user: '' };
let server;
let session;

before(async () => {
  server = await startPalisor({ fakes: true });
  session = await adminSession(server);
});
after(async () => { await server.stop(); });

const call = (method, p, body) => request(server, method, p, { ...session, body });
const savedConnections = () => JSON.parse(fs.readFileSync(server.configPath, 'utf8')).connections;

test('hosts are added with a server-assigned id and port 22, listed after the local entry, and removed', async () => {
  let res = await call('GET', '/api/targets');
  assert.deepEqual([res.status, res.text], [200, `{"targets":[${JSON.stringify(local)}]}\n`]);

  const added = [];
  for (const body of [
    { name: 'web', host: '10.0.0.5', user: 'ops' },
    { name: 'web', host: '10.0.0.5', user: 'ops', port: 0, id: '' },
    { name: 'db', host: 'db.example.net', port: 2222, user: 'root' },
  ]) {
    res = await call('POST', '/api/targets', body);
    assert.equal(res.status, 201, res.text);
    assert.match(res.json.id, /^[0-9a-f]{32}$/);
    assert.deepEqual(Object.keys(res.json), ['id', 'name', 'host', 'port', 'user']);
    assert.equal(res.json.port, body.port || 22);
    added.push(res.json);
  }
  assert.notEqual(added[0].id, added[1].id);
  assert.deepEqual((await call('GET', '/api/targets')).json.targets, [local, ...added]);
  assert.deepEqual(savedConnections(), added);

  res = await call('DELETE', `/api/targets/${added[1].id}`, {});
  assert.deepEqual([res.status, res.text], [204, '']);
  assert.deepEqual((await call('GET', '/api/targets')).json.targets, [local, added[0], added[2]]);
  assert.deepEqual(savedConnections(), [added[0], added[2]]);

  res = await call('DELETE', `/api/targets/${added[1].id}`, {});
  assert.deepEqual([res.status, res.text], [404, '404 page not found\n']);
});

test('refusals', async () => {
  const cases = [
    [{ name: 'x', host: '10.0.0.1', user: 'u', password: 'p' }, 'invalid JSON: json: unknown field "password"'],
    [{ id: 'abc', name: 'x', host: '10.0.0.1', user: 'u' }, 'id is assigned by the server'],
    [{ name: 'x', host: '10.0.0.1', user: 'u', port: 65536 }, undefined],
    [{ name: 'x', host: '2001:db8::1', user: 'u' }, 'host must be a hostname or IPv4 address (IPv6 is not supported yet)'],
  ];
  for (const [body, error] of cases) {
    const res = await call('POST', '/api/targets', body);
    assert.equal(res.status, 400, JSON.stringify(body));
    if (error) assert.deepEqual(res.json, { error });
    else assert.match(res.json.error, /^invalid JSON: /);
  }
  for (const [method, p, status] of [
    ['DELETE', '/api/targets/local', 404], ['DELETE', '/api/targets/', 404], ['DELETE', '/api/targets/a/b', 404],
    ['GET', '/api/targets/0123456789abcdef0123456789abcdef', 405], ['DELETE', '/api/targets', 405],
    ['PUT', '/api/targets', 405],
  ]) {
    const res = await call(method, p, method === 'GET' ? undefined : {});
    assert.equal(res.status, status, `${method} ${p}`);
    assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  }
});

test('a configuration file that cannot be replaced leaves the list as it was', async () => {
  const before = (await call('GET', '/api/targets')).json.targets;
  const keep = fs.readFileSync(server.configPath);
  // A directory where the file should be: the rename over it fails, even for root.
  fs.rmSync(server.configPath);
  fs.mkdirSync(server.configPath);
  fs.writeFileSync(`${server.configPath}/keep`, '');
  try {
    let res = await call('POST', '/api/targets', { name: 'late', host: '10.0.0.7', user: 'ops' });
    assert.equal(res.status, 500);
    assert.match(res.json.error, /^replace config: /);
    assert.deepEqual((await call('GET', '/api/targets')).json.targets, before);

    if (before.length > 1) {
      res = await call('DELETE', `/api/targets/${before[1].id}`, {});
      assert.equal(res.status, 500);
      assert.deepEqual((await call('GET', '/api/targets')).json.targets, before);
    }
  } finally {
    fs.rmSync(server.configPath, { recursive: true });
    fs.writeFileSync(server.configPath, keep, { mode: 0o600 });
  }
});
