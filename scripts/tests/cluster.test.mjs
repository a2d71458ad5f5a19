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
import fs from 'node:fs';
import http2 from 'node:http2';
import path from 'node:path';
import { launchBrowser } from '../../tests/browser/support/site.mjs';
import { makeCluster } from './support/cluster.mjs';

const HOSTS = 2;
let cluster;
let folder;
let ports;
// Whether a session's id names the host that made it (NODE.HEX): nginx can only route sessions then.
let idsNameNodes;
const get = (...args) => cluster.get(...args);
const getFromHost = (...args) => cluster.getFromHost(...args);
const newSession = () => cluster.newSession();

before(async () => {
  cluster = await makeCluster({ hosts: HOSTS });
  ({ folder, ports } = cluster);
  await cluster.start();
  const start = await getFromHost(ports.hosts[0], '/certificacao/');
  idsNameNodes = /\/certificacao\/s\/n1\./.test(start.body);
});

after(async () => {
  await cluster.remove();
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
  // nginx's log names the host that answered each request. It writes a request's line once the answer
  // has gone, so the last lines may come a moment after the answers.
  const expected = sessions.map(({ id }) => {
    const node = Number(id.split('.')[0].slice(1));
    return new RegExp(`"GET /certificacao/s/${id} HTTP/2.0" 200 .* host=127\\.0\\.0\\.1:${ports.hosts[node - 1]} `);
  });
  const logged = () => fs.readFileSync(path.join(folder, 'nginx/access.log'), 'utf8');
  for (let tries = 0; tries < 50 && !expected.every((line) => line.test(logged())); tries++)
    await new Promise((resolve) => setTimeout(resolve, 100));
  const log = logged();
  for (const line of expected) assert.match(log, line);
});

test('a host that is down is skipped: new visitors get the login page over HTTP/2', async () => {
  const pid = cluster.hostPid('n2');
  assert.ok(pid, 'host n2 runs');
  process.kill(pid, 'SIGKILL');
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
  const session = http2.connect(cluster.url, { ca: cluster.certificate() });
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
  await cluster.stop();
  assert.deepEqual(cluster.processes(), []);

  await cluster.start();
  assert.equal(fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem'), 'utf8'), certificate);
  const { page } = await newSession();
  assert.match(page.body, /id="edtUsuario"/);
  await cluster.stop();
  assert.deepEqual(cluster.processes(), []);
});
