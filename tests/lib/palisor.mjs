// Starts the real binary for black-box tests: a fresh HOME and configuration, a free loopback
// port, and optional fake programs first on PATH. Shared by the api, system and browser layers.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const fakesDir = path.join(repoRoot, 'tests', 'fakes');
export const binary = process.env.PALISOR_BIN || path.join(repoRoot, 'build-asan', 'palisor');

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export function tempDir(prefix = 'palisor-test-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs the binary to completion (for flag and start-up failures); resolves {code, stderr}.
export function runOnce(args, { env = {}, home, timeoutMs = 15000 } = {}) {
  const h = home || tempDir();
  return new Promise((resolve) => {
    const child = spawn(binary, args, {
      env: { ...baseEnv(h), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    let stdout = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.on('data', (d) => { stdout += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr, stdout, home: h });
    });
  });
}

function baseEnv(home) {
  const env = { ...process.env, HOME: home };
  delete env.XDG_CONFIG_HOME;
  delete env.PALISOR_ADDR;
  delete env.PALISOR_CONFIG;
  // Leak reports of a killed server are noise; the sanitizers still stop on real faults.
  env.ASAN_OPTIONS = env.ASAN_OPTIONS || 'detect_leaks=0';
  return env;
}

// Starts a server and waits for its listening line.
// options: config (object written as the config file, or a string written verbatim),
//          fakes (true: tests/fakes first on PATH), env, args (extra), home.
export async function startPalisor(options = {}) {
  const home = options.home || tempDir();
  const configPath = options.configPath || path.join(home, '.config', 'palisor', 'config.json');
  if (options.config !== undefined) {
    fs.mkdirSync(path.dirname(configPath), { recursive: true, mode: 0o700 });
    const text = typeof options.config === 'string' ? options.config : JSON.stringify(options.config, null, 2);
    fs.writeFileSync(configPath, text, { mode: 0o600 });
  }
  const port = options.port || (await freePort());
  const host = options.host || '127.0.0.1';
  const addr = host.includes(':') ? `[${host}]:${port}` : `${host}:${port}`;
  const env = { ...baseEnv(home), ...(options.env || {}) };
  if (options.fakes) {
    // A missing fake would let the real iptables of this machine run: refuse to start.
    for (const name of ['iptables', 'sudo', 'ssh']) {
      fs.accessSync(path.join(fakesDir, name), fs.constants.X_OK);
    }
    env.PATH = `${fakesDir}:${env.PATH}`;
  }
  const args = ['-addr', addr, '-config', configPath, ...(options.args || [])];
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: false });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    const deadline = setTimeout(() => reject(new Error(`server did not start:\n${stderr}`)), 20000);
    const check = () => {
      if (stderr.includes('palisor listening on')) {
        clearTimeout(deadline);
        // The line is written before the listener opens: wait until it accepts.
        waitForPort(host, port).then(resolve, reject);
        return true;
      }
      return false;
    };
    child.stderr.on('data', check);
    exited.then(({ code }) => { clearTimeout(deadline); reject(new Error(`server exited ${code}:\n${stderr}`)); });
  });
  const setupToken = (stderr.match(/Initial administrator setup token: (\S+)/) || [])[1];
  return {
    home, configPath, port, host, addr, child, exited, setupToken,
    url: `http://${addr}`,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

async function waitForPort(host, port) {
  for (let i = 0; i < 200; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect({ host, port }, () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`port ${port} never opened`);
}

// One HTTP request with full control of the headers (Host included). Resolves
// {status, headers, rawHeaders, body, text, json}.
export function request(server, method, urlPath, { headers = {}, body, cookie, csrf } = {}) {
  const h = { Host: server.addr, ...headers };
  if (cookie) h.Cookie = cookie;
  if (csrf) h['X-CSRF-Token'] = csrf;
  let payload = body;
  if (payload !== undefined && typeof payload !== 'string' && !Buffer.isBuffer(payload)) {
    payload = JSON.stringify(payload);
  }
  if (payload !== undefined && h['Content-Type'] === undefined && h['content-type'] === undefined) {
    h['Content-Type'] = 'application/json';
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: server.host, port: server.port, method, path: urlPath, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, rawHeaders: res.rawHeaders, text, json });
      });
    });
    req.on('error', reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

// Creates the administrator with the logged setup token and returns {cookie, csrf}.
export async function setupAdmin(server, { username = 'admin', password = 'correct horse battery' } = {}) {
  const res = await request(server, 'POST', '/api/auth/setup', {
    body: { username, password, setup_token: server.setupToken },
  });
  if (res.status !== 201) throw new Error(`setup failed: ${res.status} ${res.text}`);
  return sessionOf(res);
}

export function sessionOf(res) {
  const set = [].concat(res.headers['set-cookie'] || []);
  const cookie = set.map((c) => c.split(';')[0]).find((c) => c.startsWith('palisor_session='));
  return { cookie, csrf: res.json && res.json.csrf_token, username: res.json && res.json.username };
}

// Sends raw bytes on a socket and collects everything until the server closes or `waitMs` passes.
export function rawExchange(server, bytes, { waitMs = 2000 } = {}) {
  return new Promise((resolve) => {
    const s = net.connect({ host: server.host, port: server.port });
    let data = '';
    let closed = false;
    s.on('data', (d) => { data += d.toString('latin1'); });
    s.on('close', () => { closed = true; clearTimeout(timer); resolve({ data, closed }); });
    s.on('error', () => {});
    const timer = setTimeout(() => { s.destroy(); resolve({ data, closed }); }, waitMs);
    s.write(bytes);
  });
}

// A signed-in session for tests of the gated endpoints: creates the administrator with the
// logged setup token. While the account endpoints are not built yet (501), gives an empty
// session, which the pass-through gate accepts.
export async function adminSession(server) {
  const probe = await request(server, 'GET', '/api/auth/status');
  if (probe.status === 501) return { cookie: undefined, csrf: undefined };
  return setupAdmin(server);
}
