// Guessing one account's password through the real host: GUESSERS sessions (default 600), each from a
// loopback address of its own (ADDRESSES, default as many as guessers), post wrong passwords for the
// account for SECONDS (default 30), each back to back or one every INTERVAL_MS (default 0: back to back). Meanwhile a static file is fetched every 100 ms and
// another user logs in every second from an address of its own; the host's threads are sampled.
// Prints one line of figures: the guesses that reached the password check per second, the answers
// per second, the host's threads, and the latencies of the static file and of the other user's log-in
// with and without the guessers. Run by benchmarks/login-guessing.sh; a benchmark, never a test.
import http from 'node:http';
import fs from 'node:fs';
import { deploySite } from '../tests/browser/support/site.mjs';
import { exchange, cookieOf, sessionPathOf, loopbackAddress } from '../tests/host/flood.mjs';

const guessers = Number(process.env.GUESSERS || 600);
const addresses = Number(process.env.ADDRESSES || guessers);
const seconds = Number(process.env.SECONDS || 30);
const interval = Number(process.env.INTERVAL_MS || 0);
const serverCpus = process.env.SERVER_CPUS || '';

const WRONG = 'Senha Inválida';
const WAIT = /^Aguarde \d+ segundos e tente novamente\.$/;

function threadsOf(pid) {
  return Number(/Threads:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

function percentile(values, share) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}

/** A session driven as the page script posts its events. */
class Visitor {
  static async open(agent, url) {
    const visitor = new Visitor();
    visitor.agent = agent;
    const start = await exchange(agent, url);
    visitor.cookie = cookieOf(start);
    visitor.address = new URL(sessionPathOf(start.body), url).href;
    visitor.take((await exchange(agent, visitor.address, { cookie: visitor.cookie })).body);
    return visitor;
  }

  take(html) {
    this.seq = /name="__seq" value="(\d+)"/.exec(html)[1];
    this.title = /<title>([^<]*)<\/title>/.exec(html)[1];
    this.alerts = JSON.parse(/id="wf-actions">([^<]*)<\/script>/.exec(html)[1]).alerts;
  }

  async logIn(login, password) {
    const body = new URLSearchParams({ __seq: this.seq, __event: 'IWButton4', __kind: 'click', __arg: '',
      edtUsuario: login, edtSenha: password });
    const answer = await exchange(this.agent, this.address,
      { method: 'POST', cookie: this.cookie, body: body.toString(), fetchLike: true });
    this.cookie = cookieOf(answer, this.cookie);
    this.take(answer.body);
    return this.alerts;
  }
}

/** Static file and log-in latencies, and the host's threads, while `running()` holds. */
async function watch(site, running) {
  const file = `${site.url.replace(/\/$/, '')}/r/webform.js`;
  const fileAgent = new http.Agent({ keepAlive: true, localAddress: '127.0.0.1' });
  const logInAgent = new http.Agent({ keepAlive: true, localAddress: '127.0.0.2' });
  const figures = { file: [], logIn: [], logInFailures: 0, threads: threadsOf(site.pid) };
  const fetchFile = async () => {
    while (running()) {
      const started = process.hrtime.bigint();
      await exchange(fileAgent, file);
      figures.file.push(Number(process.hrtime.bigint() - started) / 1e6);
      await new Promise((done) => setTimeout(done, 100));
    }
  };
  const logInOften = async () => {
    while (running()) {
      const started = process.hrtime.bigint();
      const visitor = await Visitor.open(logInAgent, site.url);
      await visitor.logIn('maria', 'Segredo1');
      figures.logIn.push(Number(process.hrtime.bigint() - started) / 1e6);
      if (!visitor.title.includes('Menu Principal')) ++figures.logInFailures;
      await new Promise((done) => setTimeout(done, 1000));
    }
  };
  const sampleThreads = async () => {
    while (running()) {
      figures.threads = Math.max(figures.threads, threadsOf(site.pid));
      await new Promise((done) => setTimeout(done, 200));
    }
  };
  await Promise.all([fetchFile(), logInOften(), sampleThreads()]);
  fileAgent.destroy();
  logInAgent.destroy();
  return figures;
}

const site = await deploySite({
  name: 'guessing',
  prepare: "insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO) " +
    "values (6, 1, 900, 'Maria', 'MARIA', 'Segredo1', 'maria@example.com', 'A');"
});
try {
  if (serverCpus) {
    const { execFileSync } = await import('node:child_process');
    execFileSync('taskset', ['-apc', serverCpus, String(site.pid)], { stdio: 'ignore' });
  }
  // Without guessers first.
  let quietUntil = Date.now() + 5000;
  const quiet = await watch(site, () => Date.now() < quietUntil);

  const agents = Array.from({ length: addresses }, (_, index) =>
    new http.Agent({ keepAlive: true, localAddress: loopbackAddress(index) }));
  const sessions = [];
  for (let i = 0; i < guessers; i += 50) {
    sessions.push(...await Promise.all(Array.from({ length: Math.min(50, guessers - i) },
      (_, j) => Visitor.open(agents[(i + j) % addresses], site.url))));
  }
  const counts = { checked: 0, refused: 0, other: 0, errors: 0 };
  const end = Date.now() + seconds * 1000;
  const guess = async (visitor, index) => {
    let attempt = 0;
    while (Date.now() < end) {
      try {
        const alerts = await visitor.logIn('admin', `errada${index}-${++attempt}`);
        if (alerts.length === 1 && alerts[0] === WRONG) ++counts.checked;
        else if (alerts.length === 1 && WAIT.test(alerts[0])) ++counts.refused;
        else ++counts.other;
      } catch {
        ++counts.errors;
      }
      if (interval > 0) await new Promise((done) => setTimeout(done, interval));
    }
  };
  const started = Date.now();
  const [busy] = await Promise.all([watch(site, () => Date.now() < end), ...sessions.map(guess)]);
  const took = (Date.now() - started) / 1000;
  for (const agent of agents) agent.destroy();

  const ms = (value) => value.toFixed(1);
  console.log(`guessers=${guessers} addresses=${addresses} interval_ms=${interval} seconds=${took.toFixed(1)} ` +
    `guesses_checked_per_second=${(counts.checked / took).toFixed(2)} checked=${counts.checked} ` +
    `answers_per_second=${Math.round((counts.checked + counts.refused + counts.other) / took)} ` +
    `refused_to_wait=${counts.refused} other_answers=${counts.other} errors=${counts.errors} ` +
    `host_threads_quiet=${quiet.threads} host_threads_highest=${busy.threads} ` +
    `static_ms_quiet_p50=${ms(percentile(quiet.file, 0.5))} static_ms_p50=${ms(percentile(busy.file, 0.5))} ` +
    `static_ms_p99=${ms(percentile(busy.file, 0.99))} static_ms_max=${ms(Math.max(...busy.file))} ` +
    `other_login_ms_quiet=${ms(percentile(quiet.logIn, 0.5))} other_login_ms_p50=${ms(percentile(busy.logIn, 0.5))} ` +
    `other_login_ms_max=${ms(Math.max(...busy.logIn))} other_login_failures=${busy.logInFailures}`);
} finally {
  await site.stop();
}
