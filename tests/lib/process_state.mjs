// What a running process holds, read from /proc: its open descriptors, its zombie children, and
// processes that carry a marker in their environment (the descendants of a test's server).
import fs from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const descriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

// The count once it has held still for half a second (closes are seen asynchronously).
export async function steadyDescriptors(pid) {
  let last = descriptors(pid);
  for (let still = 0; still < 5;) {
    await sleep(100);
    const n = descriptors(pid);
    still = n === last ? still + 1 : 0;
    last = n;
  }
  return last;
}

// Waits up to `ms` for the count to come back to `expected`; gives the last count seen.
export async function descriptorsBackTo(pid, expected, ms = 10000) {
  const end = Date.now() + ms;
  let n = descriptors(pid);
  while (n !== expected && Date.now() < end) {
    await sleep(100);
    n = descriptors(pid);
  }
  return n;
}

function processIds() {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
}

// Processes other than `except` whose environment holds `mark`.
export function markedProcesses(mark, except) {
  const found = [];
  for (const pid of processIds()) {
    if (pid === except) continue;
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark)) found.push(pid);
    } catch { /* gone meanwhile */ }
  }
  return found;
}

export function zombieChildren(parent) {
  const zombies = [];
  for (const pid of processIds()) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (fields[0] === 'Z' && Number(fields[1]) === parent) zombies.push(pid);
    } catch { /* gone meanwhile */ }
  }
  return zombies;
}
