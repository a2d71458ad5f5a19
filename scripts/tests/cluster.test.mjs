// run-cluster.sh as a visitor meets it: two hosts behind nginx, on free
// loopback ports, over HTTPS with the certificate made at set-up. The
// questionnaire service's public list answers, static files keep the host's
// caching headers, each session is served by the host whose node its id
// names, a host that is down is skipped for new visitors, who get the login
// page over HTTP/2 in a session of their own, a browser gets it whole through
// nginx's limits while a flood gets 429, and SIGTERM leaves nothing
// running; a second start on the same folder finds its data again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../../tests/browser/support/site.mjs';

const runCluster = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'run-cluster.sh');
const HOSTS = 2;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cluster-test-'));
// The Firebird server runs as its own user, inside.
fs.chmodSync(folder, 0o755);
let ports;
let cluster;
// Whether a session's id names the host that made it (NODE.HEX): nginx can only route sessions then.
let idsNameNodes;

/** A run of ports free on loopback: nginx's, the hosts', their metrics', the Firebird server's. */
async function freePorts(count) {
  const free = (port) => new Promise((resolve) => {
    const server = net.createServer().once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
  for (;;) {
    // Below Linux's ephemeral ports (32768 and up), which other tests' connections take meanwhile.
    const base = 20000 + Math.floor(Math.random() * 12000);
    const run = Array.from({ length: count }, (_, index) => base + index);
    if ((await Promise.all(run.map(free))).every(Boolean)) return run;
  }
}

/** Starts run-cluster.sh; resolves to { url, child, exited } once it prints its address. */
function startCluster() {
  const child = spawn('bash', [runCluster], {
    env: { ...process.env, NO_BUILD: '1', HOSTS: String(HOSTS), CLUSTER_DIR: folder, ADMIN_PASSWORD: 'admin123',
      PORT: String(ports.nginx), FIRST_HOST_PORT: String(ports.hosts[0]),
      FIRST_METRICS_PORT: String(ports.metrics[0]), FIREBIRD_PORT: String(ports.firebird) },
    stdio: ['ignore', 'pipe', 'pipe']
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the cluster did not start:\n' + output)), 90000);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/^Site em (https:\/\/\S+)$/m);
      if (match) {
        clearTimeout(timer);
        resolve({ url: match[1], child, exited });
      }
    });
    exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`run-cluster.sh exited ${code}:\n${output}`)); });
  });
}

/** SIGTERM to run-cluster.sh; resolves once it has exited. */
async function stopCluster() {
  if (!cluster || cluster.child.exitCode !== null) return;
  cluster.child.kill('SIGTERM');
  await cluster.exited;
}

/** GET through nginx over HTTP/2, the certificate checked against the one run-cluster.sh made. */
function get(address, headers = {}) {
  const url = new URL(address, cluster.url);
  return new Promise((resolve, reject) => {
    const session = http2.connect(url.origin, { ca: fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem')) });
    session.once('error', reject);
    const request = session.request({ ':path': url.pathname + url.search, ...headers });
    let body = '';
    let answer;
    request.on('response', (received) => { answer = received; });
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      resolve({ status: answer[':status'], headers: answer, body, protocol: session.alpnProtocol });
      session.close();
    });
    request.once('error', reject);
    request.end();
  });
}

/** GET straight from a host, past nginx. */
function getFromHost(port, address) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: address }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    }).once('error', reject);
  });
}

/** A new visitor: the start page, then its session's page with the browser's cookie. */
async function newSession() {
  const start = await get('/certificacao/');
  assert.equal(start.status, 200, start.body);
  assert.equal(start.protocol, 'h2');
  const cookie = [start.headers['set-cookie']].flat().find((line) => line.startsWith('wf_navegador='));
  assert.match(cookie, /; Secure/, 'the cookie of a site behind HTTPS is Secure');
  const address = start.body.match(/href="(\/certificacao\/s\/[^"]+)"/)[1];
  const page = await get(address, { cookie: cookie.split(';')[0] });
  return { id: address.slice('/certificacao/s/'.length), page };
}

/** The processes whose command line, working folder or environment mention the cluster's folder. */
function processesOfTheCluster() {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const seen = [fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'), fs.readFileSync(`/proc/${pid}/environ`, 'latin1'),
        fs.readlinkSync(`/proc/${pid}/cwd`)];
      if (seen.some((text) => text.includes(folder))) found.push(`${pid}: ${seen[0].replace(/\0/g, ' ')}`);
    } catch {
      // Gone meanwhile, or a kernel thread.
    }
  }
  return found;
}

function hostPid(node) {
  const settings = path.join(folder, `etc/host-${node}.conf`);
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).find((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').includes(settings); } catch { return false; }
  });
}

before(async () => {
  const run = await freePorts(2 * HOSTS + 2);
  ports = { nginx: run[0], hosts: run.slice(1, 1 + HOSTS), metrics: run.slice(1 + HOSTS, 1 + 2 * HOSTS),
    firebird: run[1 + 2 * HOSTS] };
  cluster = await startCluster();
  const start = await getFromHost(ports.hosts[0], '/certificacao/');
  idsNameNodes = /\/certificacao\/s\/n1\./.test(start.body);
});

after(async () => {
  await stopCluster();
  fs.rmSync(folder, { recursive: true, force: true });
});

test("the questionnaire service's public list answers", async () => {
  const list = await get('/velario/scripts/info_velario.dll/listafase1');
  assert.equal(list.status, 200);
  assert.equal(list.protocol, 'h2');
  assert.match(list.body, /Sistemas declarados em conformidade/);
});

test("static files come with the host's caching headers", async () => {
  for (const file of ['/certificacao/r/webform.js', '/velario/scripts/info_velario.dll/estilo.css']) {
    const direct = await getFromHost(ports.hosts[0], file);
    const proxied = await get(file);
    assert.equal(proxied.status, 200, file);
    for (const header of ['cache-control', 'etag', 'last-modified', 'expires', 'content-type']) {
      assert.equal(proxied.headers[header], direct.headers[header], `${file}: ${header}`);
    }
    if (direct.headers.etag) {
      const again = await get(file, { 'if-none-match': direct.headers.etag });
      assert.equal(again.status, 304, `${file}: a copy the browser has is not sent again`);
    }
  }
});

test('each session is served by the host its id names', async (t) => {
  if (!idsNameNodes) return t.skip('session ids do not name their host yet; the next test has one host serve them');
  // Each of nginx's workers keeps its own round robin, and a new connection may meet a worker that has
  // served nobody yet: new visitors reach both hosts, though not in turn.
  const sessions = [];
  const nodes = () => [...new Set(sessions.map(({ id }) => id.split('.')[0]))].sort();
  while (sessions.length < 60 && nodes().length < 2) sessions.push(await newSession());
  for (const { id, page } of sessions) assert.match(page.body, /id="edtUsuario"/, id);
  assert.deepEqual(nodes(), ['n1', 'n2']);
  // nginx's log names the host that answered each request.
  const log = fs.readFileSync(path.join(folder, 'nginx/access.log'), 'utf8');
  for (const { id } of sessions) {
    const node = Number(id.split('.')[0].slice(1));
    assert.match(log, new RegExp(`"GET /certificacao/s/${id} HTTP/2.0" 200 .* host=127\\.0\\.0\\.1:${ports.hosts[node - 1]} `));
  }
});

test('a host that is down is skipped: new visitors get the login page over HTTP/2', async () => {
  const pid = hostPid('n2');
  assert.ok(pid, 'host n2 runs');
  process.kill(Number(pid), 'SIGKILL');
  for (let round = 0; round < 4; ++round) {
    const { page } = await newSession();
    assert.equal(page.status, 200, `visitor ${round}`);
    assert.match(page.body, /id="edtUsuario"/);
  }
  assert.ok(cluster.child.exitCode === null, 'run-cluster.sh goes on with one host');
});

test("a browser's login page comes whole through nginx's limits, over TLS 1.2 or later", async () => {
  const browser = await launchBrowser();
  try {
    // The certificate was checked above; here it is the page and its resources that matter.
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const answers = [];
    context.on('response', (response) => answers.push(response.securityDetails()
      .then((details) => ({ url: response.url(), status: response.status(), tls: details?.protocol }))));
    // A visitor who comes back a few times in a row, each time a new session with its page's files.
    for (let visit = 0; visit < 5; ++visit) {
      const page = await context.newPage();
      await page.goto(cluster.url);
      await page.waitForSelector('#edtUsuario');
      await page.waitForLoadState('networkidle');
      await Promise.all(answers);
      await page.close();
    }
    const seen = await Promise.all(answers);
    const images = seen.filter(({ url }) => /\.(gif|jpg|png)$/.test(new URL(url).pathname));
    assert.ok(images.length >= 5, `only ${images.length} images`);
    for (const { url, status, tls } of seen) {
      assert.ok(status < 400, `${url}: ${status}`);
      assert.match(tls ?? '', /^TLS 1\.[23]$/, url);
    }
  } finally {
    await browser.close();
  }
});

test('a flood from one address is refused by nginx with 429', async () => {
  const session = http2.connect(cluster.url, { ca: fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem')) });
  const statuses = await Promise.all(Array.from({ length: 400 }, () => new Promise((resolve, reject) => {
    const request = session.request({ ':path': '/certificacao/r/webform.js' });
    request.on('response', (headers) => resolve(headers[':status']));
    request.once('error', reject);
    request.resume();
    request.end();
  })));
  // nginx may reset the connection it refused so much on; the answers are in.
  session.on('error', () => {});
  await new Promise((resolve) => session.close(resolve));
  const count = (status) => statuses.filter((value) => value === status).length;
  assert.ok(count(200) >= 100, `${count(200)} answered`);
  assert.ok(count(429) >= 100, `${count(429)} refused`);
  assert.equal(count(200) + count(429), statuses.length);
});

test('SIGTERM stops everything it started, and a second start finds its data', async () => {
  const certificate = fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem'), 'utf8');
  await stopCluster();
  assert.deepEqual(processesOfTheCluster(), []);

  cluster = await startCluster();
  assert.equal(fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem'), 'utf8'), certificate);
  const { page } = await newSession();
  assert.match(page.body, /id="edtUsuario"/);
  await stopCluster();
  assert.deepEqual(processesOfTheCluster(), []);
});
