// Memory: the resident set of the service idle after start-up, and the extra resident memory
// per idle keep-alive connection with many of them open (each has served one request).
import { closeAll, openIdleConnections } from '../tests/lib/idle_connections.mjs';
import { rssKiB, sleep, startPalisor } from './lib.mjs';

export async function benchMemory({ connections = 5000 } = {}) {
  const server = await startPalisor();
  try {
    await sleep(1000);
    const idle = rssKiB(server.child.pid);
    const { sockets, failures } = await openIdleConnections(server, connections);
    if (failures) throw new Error(`${failures} of ${connections} connections got no answer`);
    await sleep(1000);
    const loaded = rssKiB(server.child.pid);
    await closeAll(sockets);
    return { idleKiB: idle, loadedKiB: loaded, connections, perConnectionKiB: (loaded - idle) / connections };
  } finally {
    await server.stop();
  }
}
