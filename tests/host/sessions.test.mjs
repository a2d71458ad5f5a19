// Sessions without a log-in through the real host and site library, on a fresh copy of the template
// database: a flood of visitors that each open the company registration (one post, a page with data)
// keeps the host's memory bounded, while a signed-in user on another address goes on working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { deploySite } from '../browser/support/site.mjs';
import { exchange, cookieOf, sequenceOf, sessionPathOf, flood, residentKiB } from './flood.mjs';

const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const ABOUT_TITLE = 'Sobre o Site da Certificação TAVO-KEM';
const FLOOD_SESSIONS = 1500;
const FLOOD_ADDRESSES = 3;
// 64 sessions without a log-in per address stay: 192 here, each a page and a resting data module
// (about 130 KiB), beside the database engine's own memory. Before the bound, each such session held its
// database attachment too: 1.3 MB each, about 2 GB for this flood.
const BOUND_KIB = 200 * 1024;

let site;
let origin;
let start;

before(async () => {
  site = await deploySite({ name: 'sessions' });
  const url = new URL(site.url);
  origin = url.origin;
  start = url.pathname;
});

after(async () => {
  await site?.stop();
});

/** A user who signs in from an address of its own and then moves between the menu and the about page. */
class SignedInUser {
  constructor() {
    this.agent = new http.Agent({ keepAlive: true, localAddress: '127.0.0.1' });
    this.aboutTurn = true;
  }

  take(answer) {
    this.cookie = cookieOf(answer, this.cookie);
    this.path = sessionPathOf(answer.body) || this.path;
    this.sequence = sequenceOf(answer.body);
    this.title = (/<title>([^<]*)<\/title>/.exec(answer.body) || [])[1];
  }

  async post(event, fields = {}) {
    const body = new URLSearchParams({ __seq: this.sequence, __event: event, __kind: 'click', __arg: '', ...fields });
    this.take(await exchange(this.agent, origin + this.path,
      { method: 'POST', cookie: this.cookie, body: body.toString(), fetchLike: true }));
  }

  async signIn() {
    const begun = await exchange(this.agent, origin + start);
    this.cookie = cookieOf(begun);
    this.path = sessionPathOf(begun.body);
    this.take(await exchange(this.agent, origin + this.path, { cookie: this.cookie }));
    await this.post('IWButton4', { edtUsuario: 'admin', edtSenha: 'admin123' });
    assert.equal(this.title, MENU_TITLE);
  }

  async click() {
    await this.post(this.aboutTurn ? 'FramMenu1_IWImageFile10' : 'FramMenu1_IWImageFile1');
    assert.equal(this.title, this.aboutTurn ? ABOUT_TITLE : MENU_TITLE);
    this.aboutTurn = !this.aboutTurn;
  }
}

test('a flood of sessions that each open the company registration keeps memory bounded', async () => {
  const user = new SignedInUser();
  await user.signIn();
  // The first visitor of the flood, to click again once it has been dropped.
  const firstAgent = new http.Agent({ keepAlive: true, localAddress: '127.77.0.1' });
  const begun = await exchange(firstAgent, origin + start);
  const first = { cookie: cookieOf(begun), path: sessionPathOf(begun.body) };
  const firstPage = await exchange(firstAgent, origin + first.path, { cookie: first.cookie });

  let highest = 0;
  // One click of the user at a time, whichever visit's turn asks for it.
  let clicks = Promise.resolve();
  const failures = await flood(origin, start, {
    sessions: FLOOD_SESSIONS, addresses: FLOOD_ADDRESSES, button: 'IWButton5', first: 77,
    each: (index) => {
      if (index % 100 !== 0) return undefined;
      highest = Math.max(highest, residentKiB(site.pid));
      clicks = clicks.then(() => user.click());
      return clicks;
    }
  });
  highest = Math.max(highest, residentKiB(site.pid));
  console.log(`${FLOOD_SESSIONS} sessions from ${FLOOD_ADDRESSES} addresses: highest resident memory ` +
    `${Math.round(highest / 1024)} MiB (bound ${BOUND_KIB / 1024} MiB)`);
  assert.equal(failures, 0);
  if (process.env.SANITIZED !== '1') assert.ok(highest < BOUND_KIB, `resident memory reached ${highest} KiB`);

  // The user still works; the dropped visitor's next click is sent to a fresh login page.
  await user.click();
  await user.click();
  const body = new URLSearchParams({ __seq: sequenceOf(firstPage.body), __event: 'IWButton5', __kind: 'click', __arg: '' });
  const late = await exchange(firstAgent, origin + first.path,
    { method: 'POST', cookie: first.cookie, body: body.toString(), fetchLike: true });
  assert.equal(late.status, 200);
  assert.match(late.body, /"redirect":"\/certificacao\/"/);
  firstAgent.destroy();
  user.agent.destroy();
});
