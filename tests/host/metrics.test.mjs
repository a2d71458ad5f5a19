// The site's and the questionnaire service's metrics and health through the real host, on a Firebird server
// of this test's own: a scrape after a visitor of each kind shows them by kind, the statements they ran, the
// pool and the mail queue, all in Prometheus's text format; /health follows the database as it stops and
// starts again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { deploySite, freePort, SERVICE_BASE } from '../browser/support/site.mjs';
import { exchange, cookieOf, sequenceOf, sessionPathOf } from './flood.mjs';

const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const SITE = '/certificacao';

let serverDir;
let serverPort;
let site;

/** Runs the tests' Firebird server script; start sets the server's variables for what follows. */
function firebirdServer(action) {
  const exports = execFileSync('bash', [process.env.FIREBIRD_SERVER_SCRIPT, action, serverDir], {
    env: { ...process.env, FIREBIRD_TEST_PORT: String(serverPort) }
  }).toString();
  for (const [, name, value] of exports.matchAll(/export (\w+)=(\S+)/g)) process.env[name] = value;
}

before(async () => {
  serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'metrics-fbserver-'));
  serverPort = await freePort();
  firebirdServer('start');
  site = await deploySite({ name: 'metrics', onServer: true, withService: true,
    hostArguments: ['--metrics-port', '0'] });
});

after(async () => {
  await site?.stop();
  if (serverDir) {
    execFileSync('bash', [process.env.FIREBIRD_SERVER_SCRIPT, 'stop', serverDir]);
    fs.rmSync(serverDir, { recursive: true, force: true });
  }
});

function get(url) {
  return exchange(new http.Agent(), url);
}

/**
 * Checks the text as Prometheus reads its text format (0.0.4) and gives its samples by series
 * ('name{a="1",b="2"}' as written): every line a HELP, a TYPE or a sample; a family's TYPE once and
 * before its samples, which come together; no series twice; counters never negative; each histogram's
 * buckets ascending and cumulative, the +Inf one equal to its _count.
 */
function parseExposition(text) {
  assert.ok(text.endsWith('\n'), 'the text ends with a line break');
  const samples = new Map();
  const types = new Map();
  const finished = new Set();
  let current = null;
  const histograms = new Map();
  const familyOf = (name) => {
    for (const suffix of ['_bucket', '_sum', '_count']) {
      const base = name.slice(0, -suffix.length);
      if (name.endsWith(suffix) && types.get(base) === 'histogram') return base;
    }
    return name;
  };
  for (const line of text.slice(0, -1).split('\n')) {
    const comment = /^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*)$/.exec(line);
    if (comment) {
      const [, kind, name, rest] = comment;
      if (kind === 'TYPE') {
        assert.ok(['counter', 'gauge', 'histogram', 'summary', 'untyped'].includes(rest), line);
        assert.ok(!types.has(name), `TYPE of ${name} given twice`);
        assert.ok(!samples.has(name), `TYPE of ${name} after its samples`);
        types.set(name, rest);
      }
      continue;
    }
    const sample = /^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$/.exec(line);
    assert.ok(sample, `not a line of the format: ${line}`);
    const [, name, labelText = '', valueText] = sample;
    const labels = [];
    const labelPattern = /([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"(,|$)/y;
    for (let at = 0; at < labelText.length;) {
      labelPattern.lastIndex = at;
      const label = labelPattern.exec(labelText);
      assert.ok(label, `bad labels: ${line}`);
      labels.push([label[1], label[2]]);
      at = labelPattern.lastIndex;
    }
    assert.ok(/^([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|[-+]Inf|NaN)$/.test(valueText), `bad value: ${line}`);
    const value = Number(valueText.replace('Inf', 'Infinity'));
    const family = familyOf(name);
    if (family !== current) {
      assert.ok(!finished.has(family), `the samples of ${family} are not together`);
      if (current) finished.add(current);
      current = family;
    }
    const series = name + (labelText ? `{${labelText}}` : '');
    assert.ok(!samples.has(series), `${series} twice`);
    samples.set(series, value);
    const type = types.get(family);
    if (type === 'counter') assert.ok(value >= 0, `a counter below zero: ${line}`);
    if (type === 'histogram') {
      const own = labels.filter(([label]) => label !== 'le').map(([l, v]) => `${l}="${v}"`).join(',');
      const key = `${family}{${own}}`;
      const histogram = histograms.get(key) ?? { bounds: [], counts: [] };
      histograms.set(key, histogram);
      if (name.endsWith('_bucket')) {
        const bound = labels.find(([label]) => label === 'le');
        assert.ok(bound, `a bucket without le: ${line}`);
        histogram.bounds.push(Number(bound[1].replace('Inf', 'Infinity')));
        histogram.counts.push(value);
      } else if (name.endsWith('_count')) {
        histogram.count = value;
      }
    }
  }
  for (const [key, { bounds, counts, count }] of histograms) {
    assert.equal(bounds.at(-1), Infinity, `${key} ends with the +Inf bucket`);
    for (let i = 1; i < bounds.length; ++i) {
      assert.ok(bounds[i] > bounds[i - 1], `${key}: buckets ascending`);
      assert.ok(counts[i] >= counts[i - 1], `${key}: buckets cumulative`);
    }
    assert.equal(counts.at(-1), count, `${key}: the +Inf bucket is the count`);
  }
  return samples;
}

/** A visitor over plain HTTP as the page script posts its events. */
class Visitor {
  constructor() {
    this.agent = new http.Agent({ keepAlive: true });
  }

  async open() {
    const origin = new URL(site.url).origin;
    const begun = await exchange(this.agent, site.url);
    this.cookie = cookieOf(begun);
    this.address = origin + sessionPathOf(begun.body);
    this.take(await exchange(this.agent, this.address, { cookie: this.cookie }));
    return this;
  }

  take(answer) {
    this.cookie = cookieOf(answer, this.cookie);
    const moved = sessionPathOf(answer.body);
    if (moved) this.address = new URL(moved, this.address).href;
    this.sequence = sequenceOf(answer.body) || this.sequence;
    this.title = (/<title>([^<]*)<\/title>/.exec(answer.body) || [])[1];
  }

  async post(event, fields = {}) {
    const body = new URLSearchParams({ __seq: this.sequence, __event: event, __kind: 'click', __arg: '', ...fields });
    this.take(await exchange(this.agent, this.address,
      { method: 'POST', cookie: this.cookie, body: body.toString(), fetchLike: true }));
  }
}

async function scrape() {
  const answer = await get(site.metricsUrl);
  assert.equal(answer.status, 200);
  return parseExposition(answer.body);
}

test('a scrape shows the sessions by kind, the statements they ran, the pool and the mail queue', async () => {
  // A mail waiting after two failures, not due for a day (so the outbox leaves it), and one given up.
  const columns = 'CODIGO, CRIADO, PROXIMA_TENTATIVA, TENTATIVAS, SITUACAO, FORMATO, NOME_REMETENTE, ' +
    'EMAIL_DESTINATARIO, ASSUNTO';
  site.sql(`insert into FILA_EMAIL (${columns}) values (gen_id(GEN_FILA_EMAIL, 1), current_timestamp, ` +
    `dateadd(1 day to current_timestamp), 2, 'P', 'texto', 'Certificação', 'a@example.org', 'Espera');\n` +
    `insert into FILA_EMAIL (${columns}) values (gen_id(GEN_FILA_EMAIL, 1), current_timestamp, ` +
    `current_timestamp, 5, 'F', 'texto', 'Certificação', 'b@example.org', 'Desistido');`);
  const before = await scrape();
  const series = (name, labels) => `${name}{library="${SITE}"${labels ? ',' + labels : ''}}`;
  const value = (samples, name, labels) => samples.get(series(name, labels)) ?? 0;

  await new Visitor().open();
  const anonymous = await new Visitor().open();
  // The password e-mail page: a post, no log-in, a look-up in the database.
  await anonymous.post('IWLink4');
  const user = await new Visitor().open();
  await user.post('IWButton4', { edtUsuario: 'admin', edtSenha: 'admin123' });
  assert.equal(user.title, MENU_TITLE);

  const after = await scrape();
  for (const [kind, count] of [['untouched', 1], ['anonymous', 1], ['logged_in', 1], ['resting', 0]])
    assert.equal(after.get(series('webform_sessions', `kind="${kind}"`)), count, kind);
  assert.equal(value(after, 'webform_sessions_started_total') - value(before, 'webform_sessions_started_total'), 3);
  assert.equal(value(after, 'webform_sessions_ended_total', 'reason="timeout"'), 0);

  // The log-in ran queries, each timed.
  const ran = (samples, kind) => value(samples, 'database_statements_total', `kind="${kind}",result="ok"`) +
    value(samples, 'database_statements_total', `kind="${kind}",result="error"`);
  assert.ok(ran(after, 'query') - ran(before, 'query') >= 2, 'the log-in ran queries');
  // Every statement is timed; the background mail's may run while the text is made, the histogram after
  // the counters.
  for (const kind of ['query', 'command']) {
    const timed = value(after, 'database_statement_duration_seconds_count', `kind="${kind}"`);
    assert.ok(timed >= ran(after, kind) && timed <= ran(after, kind) + 5, `${kind}: ${timed} timed`);
  }
  assert.ok(value(after, 'database_statement_duration_seconds_sum', 'kind="query"') > 0);
  assert.equal(value(after, 'database_statement_timeouts_total'), 0);

  // Between requests every attachment is back in the pool (the background mail borrows one now and then).
  let pool = after;
  for (let i = 0; i < 50 && pool.get(series('database_pool_attachments', 'state="lent"')) !== 0; ++i) {
    await new Promise((done) => setTimeout(done, 100));
    pool = await scrape();
  }
  assert.equal(pool.get(series('database_pool_attachments', 'state="lent"')), 0);
  assert.ok(pool.get(series('database_pool_attachments', 'state="idle"')) >= 1);
  assert.equal(pool.get(series('database_pool_capacity')), 64);

  assert.equal(after.get(series('site_mail_queue_pending')), 1);
  assert.equal(after.get(series('site_mail_queue_retrying')), 1);
  assert.equal(after.get(series('site_mail_queue_failed')), 1);
});

test('health follows the database: unhealthy while its server is stopped, healthy once it is back', async () => {
  const healthUrl = site.metricsUrl.replace(/\/metrics$/, '/health');
  const healthy = await get(healthUrl);
  assert.equal(healthy.status, 200, healthy.body);
  assert.equal(healthy.body, `ok\n${SITE}: ok\n${SERVICE_BASE}: ok\n`);

  firebirdServer('stop');
  const started = Date.now();
  const down = await get(healthUrl);
  assert.equal(down.status, 503);
  // A short reason for each library, never the server's text or where the database lies.
  assert.equal(down.body,
    `indisponível\n${SITE}: banco de dados indisponível\n${SERVICE_BASE}: banco de dados indisponível\n`);
  assert.ok(Date.now() - started < 2500, `health took ${Date.now() - started} ms`);
  // The scrape still answers, the queue then unknown.
  const samples = await scrape();
  assert.ok(Number.isNaN(samples.get(`site_mail_queue_pending{library="${SITE}"}`)));

  // Back, with a fresh password for SYSDBA, which both libraries' configurations get.
  firebirdServer('start');
  for (const configuration of [path.join(site.folder, 'syst_conf_control.ini'),
    path.join(site.folder, 'velario', 'syst_conf_control.ini')]) {
    execFileSync(process.env.SCRAMBLE_PASSWORD, [configuration], { input: process.env.FIREBIRD_TEST_PASSWORD + '\n' });
  }
  let back;
  for (let i = 0; i < 50; ++i) {
    back = await get(healthUrl);
    if (back.status === 200) break;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.equal(back.status, 200, back.body);
});
