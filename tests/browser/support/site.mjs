// Starts the web host with a library and launches Debian's Chromium for tests.
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'noop.js'));
/** A package of tests/browser/package.json (NODE_PATH names its folder under CTest). */
export function requireTestPackage(name) {
  return require(process.env.NODE_PATH ? path.join(process.env.NODE_PATH, name) : name);
}
/** The path of a file inside such a package. */
export function testPackageFile(name, file) {
  return require.resolve(path.join(process.env.NODE_PATH ? path.join(process.env.NODE_PATH, name) : name, file));
}
export const { chromium } = requireTestPackage('playwright-core');

/** Starts webhost on a free port; resolves to { url, pid, stop }, and metricsUrl with --metrics-port. */
export function startSite({ host = process.env.WEBHOST, library = process.env.SITE_LIBRARY, base = '/certificacao',
  env = {}, extraArguments = [] } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(host, ['--port', '0', '--library', library, '--url-base', base, ...extraArguments], {
      env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe']
    });
    let output = '';
    const timer = setTimeout(() => reject(new Error('site did not start: ' + output)), 15000);
    const withMetrics = extraArguments.includes('--metrics-port');
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Site em (http:\/\/\S+)/);
      const metrics = output.match(/Métricas em (http:\/\/\S+)/);
      if (match && (metrics || !withMetrics)) {
        clearTimeout(timer);
        resolve({
          url: match[1],
          metricsUrl: metrics ? metrics[1] : undefined,
          pid: child.pid,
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

/** Resolves once the page shows the title: a page swapped in sets it when the network is idle. */
export function waitForTitle(page, title) {
  return page.waitForFunction((wanted) => document.title === wanted, title);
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

/**
 * Deploys the site library into a folder of its own (the library reads the
 * configuration file of its folder) with a copy of the template database,
 * starts the host on it and resolves to { url, pid, folder, stop }. The society's
 * home page, where leaving the site goes, is the site's own address: a new visit.
 * settings are further keys of section Config. prepare is SQL run on the embedded copy before the
 * site opens it (the embedded engine lets one process at a time hold the file). hostArguments go to the
 * host's command line (with --metrics-port, the result has metricsUrl).
 */
export async function deploySite({ name, smtp = '127.0.0.1', onServer = false, settings = {}, withService = false,
  prepare = '', hostArguments = [] }) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `${name}-site-`));
  const database = onServer ? serverCopyOfTemplate(name) : { location: path.join(folder, 'certificacao.fdb') };
  if (!onServer) fs.copyFileSync(process.env.TEMPLATE_DATABASE, database.location);
  if (prepare && !onServer) {
    execFileSync('isql-fb', ['-q', '-b', '-ch', 'UTF8', '-user', 'SYSDBA', database.location],
      { input: prepare + '\ncommit;\n' });
  }
  const configuration = path.join(folder, 'syst_conf_control.ini');
  const writeConfiguration = (homePage) => {
    fs.writeFileSync(configuration, [
      '[Config]',
      `BD=${database.location}`,
      'Usuario=SYSDBA',
      'Password=',
      `smtp=${smtp}`,
      'EmailPrincipal=certificacao@tavorium.org.br',
      `SiteSociedade=${homePage}`,
      ...Object.entries(settings).map(([key, value]) => `${key}=${value}`),
      ''
    ].join('\n'));
    if (onServer) {
      execFileSync(process.env.SCRAMBLE_PASSWORD, [configuration], { input: process.env.FIREBIRD_TEST_PASSWORD + '\n' });
    }
  };
  const library = path.join(folder, path.basename(process.env.SITE_LIBRARY));
  fs.copyFileSync(process.env.SITE_LIBRARY, library);
  // The questionnaire service beside the site, in a folder of its own with its own configuration, on the
  // same database, at the base the site's links name.
  const extraArguments = [...hostArguments];
  if (withService) {
    const serviceFolder = path.join(folder, 'velario');
    fs.mkdirSync(serviceFolder);
    const service = path.join(serviceFolder, path.basename(process.env.SERVICE_LIBRARY));
    fs.copyFileSync(process.env.SERVICE_LIBRARY, service);
    const serviceConfiguration = path.join(serviceFolder, 'syst_conf_control.ini');
    fs.writeFileSync(serviceConfiguration, ['[Config]', `BD=${database.location}`, 'Usuario=SYSDBA', 'Password=', ''].join('\n'));
    if (onServer) {
      execFileSync(process.env.SCRAMBLE_PASSWORD, [serviceConfiguration], { input: process.env.FIREBIRD_TEST_PASSWORD + '\n' });
    }
    extraArguments.push('--library', service, '--url-base', SERVICE_BASE);
  }
  writeConfiguration('about:blank');
  const site = await startSite({ library, extraArguments });
  writeConfiguration(site.url);
  return {
    url: site.url,
    metricsUrl: site.metricsUrl,
    pid: site.pid,
    folder,
    sql: database.sql,
    stop: async () => {
      await site.stop();
      fs.rmSync(folder, { recursive: true, force: true });
      if (database.file) fs.rmSync(database.file, { force: true });
    }
  };
}

/**
 * Logs a user in on the site in a browser context of its own, its dialogs answered and what it refuses by
 * the pages' Content-Security-Policy collected: resolves to { context, page, dialogs, violations }.
 */
export async function logInNewContext(browser, site, login, password) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const violations = policyViolations(context);
  const page = await context.newPage();
  const dialogs = answerDialogs(page);
  await page.goto(site.url);
  await page.fill('#edtUsuario', login);
  await page.fill('#edtSenha', password);
  await page.click('#IWButton4');
  await waitForTitle(page, 'Certificação TAVO-KEM - Menu Principal');
  return { context, page, dialogs, violations };
}

/** Resolves to what condition() gives once it gives something (it is asked every 20 ms, for 20 s). */
export async function waitFor(condition, what) {
  for (let i = 0; i < 1000; ++i) {
    const value = await condition();
    if (value) return value;
    await new Promise((done) => setTimeout(done, 20));
  }
  throw new Error('timed out waiting for ' + what);
}

/** Where the questionnaire service is served beside the site. */
/** A port free on loopback at this moment. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** The alert of a conclusion that declares (the browser gives its line breaks as \n). */
export const DECLARED = 'O Questionário NÃO apresenta inconsistências. \n\nDeclaração de Conformidade gerada.';

export const SERVICE_BASE = '/velario/scripts/info_velario.dll';

/** A loopback address of this run's own (127.<first>.x.y): other runs may have peers on port 25 too. */
export function ownLoopbackAddress(first) {
  return `127.${first}.${process.pid % 250}.${1 + (Math.floor(process.pid / 250) % 250)}`;
}

/** The tests' SMTP peer on port 25 of address; resolves to { messages(), stop() }. */
export function startSmtpPeer(address) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'site-mail-'));
  const peer = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../support/smtp_peer.py');
  const child = spawn('/usr/bin/python3', [peer, '--host', address, '--port', '25', '--capture-dir', folder,
    '--stop-on-stdin-eof'], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error('smtp peer exited ' + code)));
    child.stdout.once('data', () => resolve({
      messages: () => fs.readdirSync(folder).filter((name) => name.endsWith('.json')).sort()
        .map((name) => JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8'))),
      stop: () => { child.stdin.end(); child.kill('SIGTERM'); fs.rmSync(folder, { recursive: true, force: true }); }
    }));
  });
}

/** True when the tests' Firebird server is there (FIREBIRD_TEST_SERVER, FIREBIRD_TEST_PASSWORD). */
export function serverAvailable() {
  return Boolean(process.env.FIREBIRD_TEST_SERVER && process.env.FIREBIRD_TEST_PASSWORD);
}

// A copy of the template database in the test server's folder, and a way to run SQL on it while the
// site has it open (the embedded engine would hold the file for itself).
function serverCopyOfTemplate(name) {
  const server = process.env.FIREBIRD_TEST_SERVER;
  const colon = server.indexOf(':');
  const file = path.join(server.slice(colon + 1), `${name}-${process.pid}-${Date.now()}.fdb`);
  fs.copyFileSync(process.env.TEMPLATE_DATABASE, file);
  const ids = (flag) => Number(execFileSync('id', [flag, 'firebird']).toString().trim());
  fs.chownSync(file, ids('-u'), ids('-g'));
  fs.chmodSync(file, 0o660);
  const location = `${server.slice(0, colon)}:${file}`;
  const sql = (statements) => execFileSync('isql-fb', ['-q', '-b', '-ch', 'UTF8', '-user', 'SYSDBA', location], {
    input: statements + '\ncommit;\n', env: { ...process.env, ISC_PASSWORD: process.env.FIREBIRD_TEST_PASSWORD }
  }).toString();
  return { location, file, sql };
}

/** Saves a full-page screenshot among the test artefacts and prints its path. */
export async function screenshot(page, name) {
  const folder = process.env.ARTIFACTS_DIR || path.join(os.tmpdir(), 'site-test-artifacts');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, name);
  await page.screenshot({ path: file, fullPage: true });
  console.log(`screenshot: ${file}`);
}

/** Collects what the browser refused by the page's Content-Security-Policy, for this page and its windows. */
export function policyViolations(context) {
  const seen = [];
  const watch = (page) => page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/.test(message.text())) seen.push(message.text());
  });
  context.pages().forEach(watch);
  context.on('page', watch);
  return seen;
}
