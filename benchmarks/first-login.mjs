// The first log-in after the host starts, as a visitor makes it: the login page, a moment to type
// (THINK_MS, default 300), the log-in; ROUNDS (default 5) times, each on a fresh host and database.
// Prints the log-in's time each round. Run by benchmarks/first-login.sh.
import http from 'node:http';
import { deploySite } from '../tests/browser/support/site.mjs';
import { exchange, cookieOf, sequenceOf, sessionPathOf } from '../tests/host/flood.mjs';

const rounds = Number(process.env.ROUNDS || 5);
const thinkMs = Number(process.env.THINK_MS || 300);
const onServer = Boolean(process.env.FIREBIRD_TEST_SERVER);

for (let round = 1; round <= rounds; ++round) {
  const site = await deploySite({ name: 'first-login', onServer });
  const url = new URL(site.url);
  const agent = new http.Agent({ keepAlive: true, noDelay: true });
  const begun = await exchange(agent, url.href);
  const cookie = cookieOf(begun);
  const address = url.origin + sessionPathOf(begun.body);
  const page = await exchange(agent, address, { cookie });
  await new Promise((done) => setTimeout(done, thinkMs));
  const body = new URLSearchParams({ __seq: sequenceOf(page.body), __event: 'IWButton4', __kind: 'click', __arg: '',
    edtUsuario: 'admin', edtSenha: 'admin123' });
  const started = process.hrtime.bigint();
  const answer = await exchange(agent, address, { method: 'POST', cookie, body: body.toString(), fetchLike: true });
  const took = Number(process.hrtime.bigint() - started) / 1e6;
  const title = /<title>([^<]*)<\/title>/.exec(answer.body)?.[1];
  console.log(`round=${round} think_ms=${thinkMs} first_login_ms=${took.toFixed(2)} status=${answer.status} title="${title}"`);
  agent.destroy();
  await site.stop();
}
