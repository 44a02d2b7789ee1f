// Opens many keep-alive connections to a server, each used for one request and then left idle,
// for the memory benchmark and the load tests. Bounded: every step has a deadline.
import net from 'node:net';

// Opens `count` connections in batches; each sends GET `path` and waits for the whole answer.
// Resolves {sockets, failures}; failures counts connections that did not get an answer.
export async function openIdleConnections(server, count, { path = '/api/health', batch = 250, timeoutMs = 10000 } = {}) {
  const sockets = [];
  let failures = 0;
  const requestText = `GET ${path} HTTP/1.1\r\nHost: ${server.addr}\r\n\r\n`;
  for (let done = 0; done < count; done += batch) {
    const n = Math.min(batch, count - done);
    const opened = await Promise.all(Array.from({ length: n }, () => oneConnection(server, requestText, timeoutMs)));
    for (const s of opened) {
      if (s) sockets.push(s);
      else failures++;
    }
  }
  return { sockets, failures };
}

function oneConnection(server, requestText, timeoutMs) {
  return new Promise((resolve) => {
    const s = net.connect({ host: server.host, port: server.port });
    let data = '';
    const timer = setTimeout(() => { s.destroy(); resolve(null); }, timeoutMs);
    s.on('error', () => { clearTimeout(timer); resolve(null); });
    s.on('connect', () => s.write(requestText));
    s.on('data', function onData(d) {
      data += d.toString('latin1');
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number((/content-length:\s*(\d+)/i.exec(data.slice(0, end)) || [])[1] || 0);
      if (data.length >= end + 4 + length) {
        clearTimeout(timer);
        s.off('data', onData);
        // Keep reading so that a close by the server is noticed.
        s.on('data', () => {});
        resolve(s);
      }
    });
  });
}

// Closes every socket and waits until all are closed.
export async function closeAll(sockets) {
  await Promise.all(sockets.map((s) => new Promise((resolve) => {
    if (s.destroyed) return resolve();
    s.once('close', resolve);
    s.destroy();
  })));
}

// How many of the sockets the server has closed meanwhile.
export function closedByServer(sockets) {
  return sockets.filter((s) => s.destroyed || s.readableEnded).length;
}
