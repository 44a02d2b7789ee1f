// One HTTP request from inside a network namespace (run with "ip netns exec NS node ns_http.mjs
// JSON"). The argument holds {port, method, path, headers, body}; the answer is printed as JSON
// {status, headers, text}.
import http from 'node:http';

const req = JSON.parse(process.argv[2]);
const r = http.request({ host: '127.0.0.1', port: req.port, method: req.method, path: req.path, headers: req.headers || {}, agent: false }, (res) => {
  const chunks = [];
  res.on('data', (c) => chunks.push(c));
  res.on('end', () => {
    process.stdout.write(JSON.stringify({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
  });
});
r.on('error', (e) => {
  process.stderr.write(String(e));
  process.exit(1);
});
if (req.body !== undefined) r.write(req.body);
r.end();
