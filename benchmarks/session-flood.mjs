// The host's memory under a flood of sessions without a log-in: each visitor starts a session and posts
// once, opening the company registration (a page with data). For each case a fresh host on a fresh copy
// of the template database; prints one line of figures per case. Run by benchmarks/session-flood.sh.
import { deploySite } from '../tests/browser/support/site.mjs';
import { flood, residentKiB } from '../tests/host/flood.mjs';

const sessions = Number(process.env.SESSIONS || 3000);
const cases = (process.env.ADDRESSES || '1,24').split(',').map(Number);

for (const addresses of cases) {
  const site = await deploySite({ name: 'flood' });
  const url = new URL(site.url);
  const before = residentKiB(site.pid);
  let highest = before;
  const started = Date.now();
  const failures = await flood(url.origin, url.pathname, {
    sessions, addresses, button: 'IWButton5', parallel: 16,
    each: (index) => { if (index % 50 === 0) highest = Math.max(highest, residentKiB(site.pid)); }
  });
  const seconds = (Date.now() - started) / 1000;
  const after = residentKiB(site.pid);
  highest = Math.max(highest, after);
  console.log(`sessions=${sessions} addresses=${addresses} failures=${failures} seconds=${seconds.toFixed(1)} ` +
    `sessions_per_second=${Math.round(sessions / seconds)} rss_start_mib=${(before / 1024).toFixed(0)} ` +
    `rss_highest_mib=${(highest / 1024).toFixed(0)} rss_end_mib=${(after / 1024).toFixed(0)}`);
  await site.stop();
}
