// Starts the web host with a library and launches Debian's Chromium for tests.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'noop.js'));
const playwrightPath = process.env.NODE_PATH
  ? path.join(process.env.NODE_PATH, 'playwright-core')
  : 'playwright-core';
export const { chromium } = require(playwrightPath);

/** Starts webhost on a free port; resolves to { url, stop }. */
export function startSite({ host = process.env.WEBHOST, library = process.env.SITE_LIBRARY, base = '/certificacao',
  env = {}, extraArguments = [] } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(host, ['--port', '0', '--library', library, '--url-base', base, ...extraArguments], {
      env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe']
    });
    let output = '';
    const timer = setTimeout(() => reject(new Error('site did not start: ' + output)), 15000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Site em (http:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: match[1],
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once('exit', () => done());
            child.kill('SIGTERM');
          })
        });
      }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error('site exited ' + code + ': ' + output)); });
  });
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
}

/** Debian's Chromium, headless; with popupBlocker the browser blocks windows as a user's would. */
export function launchBrowser({ popupBlocker = false } = {}) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
    ignoreDefaultArgs: popupBlocker ? ['--disable-popup-blocking'] : []
  });
}

/** Collects dialog texts, answering confirmations as told. */
export function answerDialogs(page, { accept = true } = {}) {
  const seen = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    return dialog.type() === 'confirm' && !accept ? dialog.dismiss() : dialog.accept();
  });
  return seen;
}
