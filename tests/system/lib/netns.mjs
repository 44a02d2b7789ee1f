// Network namespaces for system tests: creation, commands inside them, and removal. Every
// namespace and veth pair made here lives only inside the test's own namespaces.
import { execFileSync, execFile, spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export function canRunNamespaces() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return 'needs root';
  for (const tool of ['ip', 'iptables', 'sshd', 'ssh', 'ssh-keygen', 'sudo', 'unshare', 'mount']) {
    try {
      execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore', env: { PATH: systemPath } });
    } catch {
      return `${tool} is not installed`;
    }
  }
  try {
    execFileSync('ip', ['netns', 'list'], { stdio: 'ignore', env: { PATH: systemPath } });
  } catch {
    return '"ip netns" is not available';
  }
  return undefined;
}

export const systemPath = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin';

export function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: 'utf8', env: { PATH: systemPath }, stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

export function inNs(ns, command, args) {
  return run('ip', ['netns', 'exec', ns, command, ...args]);
}

export function addNamespace(ns) {
  run('ip', ['netns', 'add', ns]);
  inNs(ns, 'ip', ['link', 'set', 'lo', 'up']);
}

export function removeNamespace(ns) {
  try {
    run('ip', ['netns', 'del', ns]);
  } catch {
    // already gone
  }
}

// A veth pair created inside nsA with its peer moved straight into nsB: neither end ever
// exists in the machine's own namespace.
export function linkNamespaces(nsA, nsB, ifA, ifB, addrA, addrB) {
  inNs(nsA, 'ip', ['link', 'add', ifA, 'type', 'veth', 'peer', 'name', ifB, 'netns', nsB]);
  inNs(nsA, 'ip', ['addr', 'add', addrA, 'dev', ifA]);
  inNs(nsB, 'ip', ['addr', 'add', addrB, 'dev', ifB]);
  inNs(nsA, 'ip', ['link', 'set', ifA, 'up']);
  inNs(nsB, 'ip', ['link', 'set', ifB, 'up']);
}

// Starts a long-running process and resolves once its standard error shows `ready`.
export function startProcess(command, args, { env, ready, what, timeoutMs = 20000 }) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start:\n${stderr}`)), timeoutMs);
    const check = () => {
      if (ready.test(stderr)) {
        clearTimeout(timer);
        resolve();
      }
    };
    child.stderr.on('data', check);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited (${code ?? signal}):\n${stderr}`));
    });
  });
  return {
    child,
    started,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

// One HTTP request to 127.0.0.1:port inside `ns`, in the shape palisor.mjs's request() gives.
export function nsRequest(ns, port, method, urlPath, { headers = {}, body, cookie, csrf } = {}) {
  const h = { Host: `127.0.0.1:${port}`, ...headers };
  if (cookie) h.Cookie = cookie;
  if (csrf) h['X-CSRF-Token'] = csrf;
  let payload = body;
  if (payload !== undefined && typeof payload !== 'string') payload = JSON.stringify(payload);
  if (payload !== undefined) h['Content-Type'] = 'application/json';
  const spec = JSON.stringify({ port, method, path: urlPath, headers: h, body: payload });
  return new Promise((resolve, reject) => {
    execFile('ip', ['netns', 'exec', ns, process.execPath, path.join(here, 'ns_http.mjs'), spec],
      { env: { PATH: systemPath }, encoding: 'utf8' }, (err, stdout, stderr) => {
        if (err) return reject(new Error(`request failed: ${stderr || err.message}`));
        const res = JSON.parse(stdout);
        try { res.json = JSON.parse(res.text); } catch { res.json = undefined; }
        resolve(res);
      });
  });
}

export const homeOfRoot = () => os.userInfo().homedir;
