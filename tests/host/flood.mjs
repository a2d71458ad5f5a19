// Visitors of the site over HTTP, as a flood would send them: each starts a session of its own (a fresh
// browser, no cookie), loads its login page and posts one event; each address keeps a few connections
// of its own. Shared by the host's tests and the benchmarks.
import http from 'node:http';
import fs from 'node:fs';

/** The resident memory of a process in KiB (VmRSS). */
export function residentKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

/** A loopback source address of its own for visitor address number index. */
export function loopbackAddress(index, first = 77) {
  return `127.${first}.${Math.floor(index / 250)}.${1 + (index % 250)}`;
}

/** One HTTP exchange; resolves to { status, headers, body }. */
export function exchange(agent, url, { method = 'GET', cookie = '', body = '', fetchLike = false } = {}) {
  return new Promise((resolve, reject) => {
    const headers = {};
    if (cookie) headers.Cookie = cookie;
    if (fetchLike) headers['X-Webform'] = 'fetch';
    if (method === 'POST') {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      headers['Content-Length'] = Buffer.byteLength(body);
    }
    const request = http.request(url, { method, agent, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
        status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('utf8')
      }));
      response.on('error', reject);
    });
    request.on('error', reject);
    request.end(body);
  });
}

/** The browser cookie an answer sets, as a Cookie header carries it; empty for none. */
export function cookieOf(answer, previous = '') {
  const set = answer.headers['set-cookie'];
  return set && set.length ? set[0].split(';')[0] : previous;
}

/** The sequence number of a rendered page. */
export function sequenceOf(html) {
  const match = /name="__seq" value="(\d+)"/.exec(html);
  return match ? match[1] : '';
}

/** The session's address of a page's form, or of the start page's refresh. */
export function sessionPathOf(html) {
  const match = /(?:action|url)=["]?([^"]*\/s\/[^"]+)"/.exec(html);
  return match ? match[1].replace(/&amp;/g, '&') : '';
}

/**
 * A new visitor at origin: starts a session, loads its page and posts the click of button (fields are
 * further values). Resolves to { cookie, path, sequence, html, status } after the post.
 */
export async function visit(agent, origin, start, { button, fields = {} }) {
  const begun = await exchange(agent, origin + start);
  const cookie = cookieOf(begun);
  const path = sessionPathOf(begun.body);
  const page = await exchange(agent, origin + path, { cookie });
  const body = new URLSearchParams({ __seq: sequenceOf(page.body), __event: button, __kind: 'click', __arg: '', ...fields });
  const answer = await exchange(agent, origin + path, { method: 'POST', cookie, body: body.toString(), fetchLike: true });
  return { cookie: cookieOf(answer, cookie), path: sessionPathOf(answer.body) || path, sequence: sequenceOf(answer.body),
    html: answer.body, status: answer.status };
}

/**
 * sessions visitors spread over addresses source addresses, at most parallel at once, each posting
 * the click of button; each() runs after every visit. Resolves to the number of visits that did not
 * answer 200.
 */
export async function flood(origin, start, { sessions, addresses, button, parallel = 16, first = 77, each = () => {} }) {
  const agents = Array.from({ length: addresses }, (_, index) => new http.Agent({
    keepAlive: true, maxSockets: Math.max(1, Math.ceil(parallel / addresses)), localAddress: loopbackAddress(index, first)
  }));
  let next = 0;
  let failures = 0;
  const worker = async () => {
    while (next < sessions) {
      const index = next++;
      try {
        const answer = await visit(agents[index % addresses], origin, start, { button });
        if (answer.status !== 200) ++failures;
      } catch {
        ++failures;
      }
      await each(index);
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  for (const agent of agents) agent.destroy();
  return failures;
}
