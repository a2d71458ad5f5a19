// A database server that hangs (stopped with SIGSTOP), through the real host and the site library
// in Debian's Chromium: sessions waiting on it get the site's message once the statement's time limit
// has passed, and meanwhile static files, other sessions and a new session's login page are answered.
// The Firebird server is one of this test's own, on a port of its own, so no other test is frozen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { deploySite, freePort, launchBrowser, answerDialogs, waitForTitle } from './support/site.mjs';
import { exchange, cookieOf, sessionPathOf } from '../host/flood.mjs';

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const UNREACHABLE = 'Não foi possível acessar o banco de dados. Tente novamente em alguns instantes.';
const LIMIT_SECONDS = 2;
// Each opens its connection with an unknown login, and all come from one address: the address's free
// failures are set above them, as its look-ups are for the many sessions below.
const WAITING_SESSIONS = 8;
// As many as held up the whole host before statements had a time limit (more than its 64 threads).
const MANY_SESSIONS = 70;
// Sessions without a log-in are bounded per client address: the many come from two addresses.
const SOURCES = ['127.0.0.1', '127.0.0.2'];

let serverDir;
let serverPid;
let site;
let browser;

function signalServer(signal) {
  if (serverPid) process.kill(serverPid, signal);
}

before(async () => {
  serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'faults-fbserver-'));
  const exports = execFileSync('bash', [process.env.FIREBIRD_SERVER_SCRIPT, 'start', serverDir], {
    env: { ...process.env, FIREBIRD_TEST_PORT: String(await freePort()) }
  }).toString();
  for (const [, name, value] of exports.matchAll(/export (\w+)=(\S+)/g)) process.env[name] = value;
  serverPid = Number(fs.readFileSync(path.join(serverDir, 'firebird.pid'), 'utf8').trim());
  site = await deploySite({
    name: 'faults', onServer: true,
    settings: {
      TempoLimiteConsultaBD: String(LIMIT_SECONDS), TempoLimiteConexaoBD: String(LIMIT_SECONDS),
      FalhasLivresPorEndereco: '100', ConsultasPorHoraPorEndereco: '1000'
    }
  });
  browser = await launchBrowser();
});

after(async () => {
  signalServer('SIGCONT');
  await browser?.close();
  await site?.stop();
  if (serverDir) {
    execFileSync('bash', [process.env.FIREBIRD_SERVER_SCRIPT, 'stop', serverDir]);
    fs.rmSync(serverDir, { recursive: true, force: true });
  }
});

async function openLoginPage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForSelector('#IWButton4');
  return page;
}

async function logIn(page, password, login = 'admin') {
  await page.fill('#edtUsuario', login);
  await page.fill('#edtSenha', password);
  await page.click('#IWButton4');
}

/** A session driven over plain HTTP as the page script posts its events: cheaper than a browser each. */
class HttpSession {
  static async open(agent) {
    const session = new HttpSession();
    session.agent = agent;
    const start = await exchange(agent, site.url);
    session.cookie = cookieOf(start);
    session.address = new URL(sessionPathOf(start.body), site.url).href;
    session.take((await exchange(agent, session.address, { cookie: session.cookie })).body);
    return session;
  }

  take(html) {
    this.seq = html.match(/name="__seq" value="(\d+)"/)[1];
    this.title = html.match(/<title>([^<]*)<\/title>/)[1];
    this.alerts = JSON.parse(html.match(/id="wf-actions">([^<]*)<\/script>/)[1]).alerts;
  }

  async post(event, fields = {}) {
    const body = new URLSearchParams({ __seq: this.seq, __event: event, __kind: 'click', __arg: '', ...fields });
    const answer = await exchange(this.agent, this.address,
      { method: 'POST', cookie: this.cookie, body: body.toString(), fetchLike: true });
    this.take(answer.body);
  }
}

async function waitForDialog(seen, count, timeout) {
  const end = Date.now() + timeout;
  while (seen.length < count && Date.now() < end) await new Promise((done) => setTimeout(done, 20));
}

test('a hung database holds up only the sessions waiting on it, and only up to its time limit', async () => {
  // Sessions with their database connections open, as after a first (failed) login.
  const waiting = [];
  for (let i = 0; i < WAITING_SESSIONS; ++i) {
    const page = await openLoginPage();
    const seen = answerDialogs(page);
    await logIn(page, 'x', `ninguem${i}`);
    await waitForDialog(seen, 1, 10000);
    assert.deepEqual(seen, ['Nome de Acesso de Usuário Inválido']);
    waiting.push({ page, seen });
  }

  signalServer('SIGSTOP');
  try {
    const started = Date.now();
    for (const { page } of waiting) await logIn(page, 'admin123');

    // Meanwhile: a static file, and the login page of a new session.
    const fileStart = Date.now();
    const file = await fetch(`${site.url.replace(/\/$/, '')}/r/webform.js`);
    assert.equal(file.status, 200);
    await file.text();
    const fileTook = Date.now() - fileStart;
    const pageStart = Date.now();
    const fresh = await openLoginPage();
    assert.equal(await fresh.title(), LOGIN_TITLE);
    const pageTook = Date.now() - pageStart;
    console.log(`while ${WAITING_SESSIONS} sessions wait on the hung database: static file ${fileTook} ms, ` +
      `new session's login page ${pageTook} ms`);
    assert.ok(fileTook < 1000, `static file took ${fileTook} ms`);
    assert.ok(pageTook < 3000, `login page took ${pageTook} ms`);

    // Each waiting session gets the site's message once its statement's time is up (cancel, then cut).
    for (const { seen } of waiting) await waitForDialog(seen, 2, 30000);
    const answeredAfter = Date.now() - started;
    console.log(`the ${WAITING_SESSIONS} waiting sessions were answered after ${answeredAfter} ms ` +
      `(limit ${LIMIT_SECONDS} s)`);
    for (const { page, seen } of waiting) {
      assert.deepEqual(seen, ['Nome de Acesso de Usuário Inválido', UNREACHABLE]);
      assert.equal(await page.title(), LOGIN_TITLE);
    }
    assert.ok(answeredAfter < 20000, `answered after ${answeredAfter} ms`);
  } finally {
    signalServer('SIGCONT');
  }

  // The server is back: the same session logs in.
  const { page } = waiting[0];
  await logIn(page, 'admin123');
  await waitForTitle(page, MENU_TITLE);
});

test('the staff list that cannot reach the database says so, and the menu stays', async () => {
  const page = await openLoginPage();
  const seen = answerDialogs(page);
  await logIn(page, 'admin123');
  await waitForTitle(page, MENU_TITLE);

  signalServer('SIGSTOP');
  try {
    await page.click('#FramMenu1_IWImageFile5');
    await waitForDialog(seen, 1, 30000);
    assert.deepEqual(seen, [UNREACHABLE]);
    assert.equal(await page.title(), MENU_TITLE);
  } finally {
    signalServer('SIGCONT');
  }
  // The server is back: the same button opens the list.
  await page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(page, 'Cadastro de Empresas e Produtos');
  assert.deepEqual(seen, [UNREACHABLE]);
  await page.context().close();
});

test(`${MANY_SESSIONS} sessions waiting on a hung database are all answered once their time is up`, async () => {
  // Each opens its connection with a lookup on the password e-mail page, which counts as no failed login.
  const sessions = [];
  const agents = SOURCES.map((localAddress) => new http.Agent({ keepAlive: true, localAddress }));
  for (let i = 0; i < MANY_SESSIONS; ++i) {
    const session = await HttpSession.open(agents[i % agents.length]);
    await session.post('IWLink4');
    await session.post('IWButton7', { IDVirtual2: `ninguem${i}`, EdtEmail: '' });
    assert.deepEqual(session.alerts, ['Login não encontrado']);
    sessions.push(session);
  }

  signalServer('SIGSTOP');
  try {
    const started = Date.now();
    const answered = sessions.map((session) =>
      session.post('IWButton7', { IDVirtual2: 'admin', EdtEmail: '' }).then(() => Date.now() - started));
    await new Promise((done) => setTimeout(done, 500));
    const fileStart = Date.now();
    const file = await fetch(`${site.url.replace(/\/$/, '')}/r/webform.js`);
    await file.text();
    const fileTook = Date.now() - fileStart;
    const times = await Promise.all(answered);
    const last = Math.max(...times);
    console.log(`with ${MANY_SESSIONS} sessions waiting on the hung database: static file ${fileTook} ms; ` +
      `every session answered within ${last} ms (limit ${LIMIT_SECONDS} s)`);
    for (const session of sessions) assert.deepEqual(session.alerts, [UNREACHABLE]);
    assert.equal(file.status, 200);
    // More sessions wait than the host has workers to start with: it starts more for the rest.
    assert.ok(fileTook < 1000, `static file took ${fileTook} ms`);
    assert.ok(last < 30000, `the last session was answered after ${last} ms`);
  } finally {
    signalServer('SIGCONT');
  }
  await sessions[0].post('IWButton7', { IDVirtual2: 'ninguem', EdtEmail: '' });
  assert.deepEqual(sessions[0].alerts, ['Login não encontrado']);
  for (const agent of agents) agent.destroy();
});
