// Listing: in a network namespace of its own with 1,000, 10,000 and 50,000 real rules, the time
// of GET /api/rules against the time of the raw `iptables -w -t filter -S`, as a ratio. The
// namespace is made here and removed afterwards, also on failure; the measuring itself runs
// inside it (listing_inside.mjs), where the service's loopback and its iptables live.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runProgram } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export async function benchListing({ sizes = [1000, 10000, 50000] } = {}) {
  if (process.getuid() !== 0) throw new Error('the listing benchmark needs root for its network namespace');
  const ns = `palisor-bench-${process.pid}`;
  const add = await runProgram('ip', ['netns', 'add', ns]);
  if (add.code !== 0) throw new Error(`ip netns add: ${add.stderr}`);
  try {
    await runProgram('ip', ['netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up']);
    const { code, stdout, stderr } = await runProgram('ip', ['netns', 'exec', ns, process.execPath,
      path.join(here, 'listing_inside.mjs'), sizes.join(',')], { timeoutMs: 480000 });
    if (code !== 0) throw new Error(`listing benchmark failed:\n${stderr}${stdout}`);
    return JSON.parse(stdout.trim().split('\n').pop());
  } finally {
    await runProgram('ip', ['netns', 'del', ns]);
  }
}
