// The framework in Debian's Chromium, served by the real host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startSite, launchBrowser, answerDialogs } from '../../../../tests/browser/support/site.mjs';

let site;
let browser;

before(async () => {
  site = await startSite();
  browser = await launchBrowser({ popupBlocker: true });
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function openSite(context) {
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForURL(/\/s\/[0-9a-f]{32}$/);
  await page.waitForSelector('#Confirmar');
  return page;
}

test('each browser context gets its own session, named in the URL', async () => {
  const first = await browser.newContext();
  const second = await browser.newContext();
  const a = await openSite(first);
  const b = await openSite(second);
  assert.notEqual(a.url(), b.url());
  await first.close();
  await second.close();
});

test('a declined confirmation sends nothing; an accepted one runs the handler', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const declined = answerDialogs(page, { accept: false });
  await page.click('#Confirmar');
  await page.waitForTimeout(300);
  assert.deepEqual(declined, ['Confirma a operação ?']);
  assert.equal(await page.textContent('#Contador'), 'Confirmado: 0');
  page.removeAllListeners('dialog');
  answerDialogs(page, { accept: true });
  await page.click('#Confirmar');
  await page.waitForFunction(() => document.getElementById('Contador').textContent === 'Confirmado: 1');
  await context.close();
});

test('a handler error comes back as an alert and the page stays', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const seen = answerDialogs(page);
  await page.click('#Falhar');
  await page.waitForFunction(() => document.title === 'Demonstração');
  for (let i = 0; i < 50 && seen.length === 0; ++i) await page.waitForTimeout(50);
  assert.deepEqual(seen, ['Erro de teste: ação recusada']);
  assert.ok(await page.isVisible('#Confirmar'));
  await context.close();
});

test('a required box is checked in the browser, by its friendly name', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const seen = answerDialogs(page);
  await page.click('#Gravar');
  for (let i = 0; i < 50 && seen.length === 0; ++i) await page.waitForTimeout(50);
  assert.deepEqual(seen, ['O campo "Nome completo" é obrigatório.']);
  await page.fill('#Nome', 'Maria da Conceição');
  await page.click('#Gravar');
  await page.waitForFunction(() => document.getElementById('Gravado').textContent === 'Gravado: Maria da Conceição');
  await context.close();
});

test('a window opened by a queued script opens with the popup blocker on', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const popup = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#AbrirJanela');
  const opened = await popup;
  await opened.waitForLoadState();
  assert.match(opened.url(), /\/r\/webform\.css$/);
  await context.close();
});

test('the message window opens with the popup blocker on', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const popup = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#Mensagem');
  const opened = await popup;
  await opened.waitForFunction(() => document.body && document.body.textContent.includes('Help da Página'));
  await context.close();
});

test('a blocked message window shows the same text in the page', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  await page.evaluate(() => { window.open = () => null; });
  await page.click('#Mensagem');
  await page.waitForSelector('#wf-message-dialog[open]');
  assert.match(await page.textContent('#wf-message-dialog'), /Help da Página/);
  await context.close();
});

test('a named window is reused by name and cannot reach its opener', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const popup = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#JanelaNomeada');
  const opened = await popup;
  await opened.waitForLoadState();
  assert.equal(await opened.evaluate(() => window.opener), null);
  await page.click('#JanelaNomeada');
  await page.waitForTimeout(500);
  assert.equal(context.pages().length, 2);

  const manual = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#Manual');
  const manualWindow = await manual;
  await manualWindow.waitForLoadState();
  assert.match(manualWindow.url(), /\/r\/webform\.js$/);
  assert.equal(await manualWindow.evaluate(() => window.opener), null);
  await page.click('#Manual');
  await page.waitForTimeout(500);
  assert.equal(context.pages().length, 3);
  await context.close();
});

test('a file the session offers is downloaded and the page stays', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await openSite(context);
  const download = page.waitForEvent('download', { timeout: 10000 });
  await page.click('#Baixar');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'lista de produtos.csv');
  const content = fs.readFileSync(await file.path(), 'utf8');
  assert.equal(content, 'NOME;STATUS\nAlfa;1\n');
  assert.ok(await page.isVisible('#Confirmar'));
  await context.close();
});

test('a page that fails to render leaves the page shown and says why', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const seen = answerDialogs(page);
  await page.fill('#Nome', 'digitado antes');
  await page.click('#Quebrar');
  for (let i = 0; i < 50 && seen.length === 0; ++i) await page.waitForTimeout(50);
  assert.deepEqual(seen, ['Erro de teste: a página não pôde ser montada']);
  assert.equal(await page.inputValue('#Nome'), 'digitado antes');
  // The next click goes through on the page the browser kept.
  await page.click('#Gravar');
  await page.waitForFunction(() => document.getElementById('Gravado').textContent === 'Gravado: digitado antes');
  await context.close();
});

test('a read-only box does not stop a click as a required one would', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const seen = answerDialogs(page);
  await page.fill('#Nome', 'Ana');
  await page.click('#Gravar');
  await page.waitForFunction(() => document.getElementById('Gravado').textContent === 'Gravado: Ana');
  assert.deepEqual(seen, []);
  await context.close();
});

test('the policy admits the page script and queued scripts, and nothing injected', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const refused = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/.test(message.text())) refused.push(message.text());
  });
  const response = await page.request.get(page.url());
  const policy = response.headers()['content-security-policy'];
  assert.match(policy, /script-src 'self' 'nonce-[0-9a-f]{32}'/);
  assert.match(policy, /style-src 'self'/);
  assert.doesNotMatch(policy, /unsafe-eval|script-src[^;]*unsafe-inline/);
  // The nonce stays with the session: a page swapped in keeps the first document's policy.
  const again = await page.request.get(page.url());
  assert.equal(again.headers()['content-security-policy'], policy);

  // The site's own scripts run: a queued script opens its window, the message window closes on Ok.
  const popup = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#AbrirJanela');
  await (await popup).waitForLoadState();
  const message = context.waitForEvent('page', { timeout: 10000 });
  await page.click('#Mensagem');
  const window = await message;
  await window.waitForSelector('#wf-message-close');
  await Promise.all([window.waitForEvent('close'), window.click('#wf-message-close', { noWaitAfter: true }).catch((error) => {
    // The window may be gone before the click has ended: that is what the button does.
    if (!window.isClosed()) throw error;
  })]);
  assert.deepEqual(refused, []);

  // A script that was not the site's, put into the page, is refused.
  await page.evaluate(() => {
    const injected = document.createElement('script');
    injected.textContent = 'window.injectedRan = true;';
    document.body.appendChild(injected);
    const image = document.createElement('img');
    image.setAttribute('src', 'x');
    image.setAttribute('onerror', 'window.injectedRan = true;');
    document.body.appendChild(image);
  });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.injectedRan), undefined);
  assert.ok(refused.length >= 1, 'the browser reports the refused script');
  await context.close();
});

test('a sign-in moves the session to a new address in place, and the old address starts afresh', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const before = page.url();
  const [cookieBefore] = await context.cookies();
  const seen = answerDialogs(page);
  let loads = 0;
  page.on('load', () => ++loads);
  await page.click('#Entrar');
  await page.waitForFunction(() => document.getElementById('Situacao').textContent === 'Com login');
  for (let i = 0; i < 50 && seen.length === 0; ++i) await page.waitForTimeout(50);
  assert.deepEqual(seen, ['Bem-vindo']);
  assert.match(page.url(), /\/s\/[0-9a-f]{32}$/);
  assert.notEqual(page.url(), before);
  assert.equal(loads, 0, 'no page was loaded');
  const [cookieAfter] = await context.cookies();
  assert.equal(cookieAfter.name, cookieBefore.name);
  assert.notEqual(cookieAfter.value, cookieBefore.value);
  // The next click goes to the new address, with the new cookie.
  await page.click('#Confirmar');
  await page.waitForFunction(() => document.getElementById('Contador').textContent === 'Confirmado: 1');
  // The old address gives a new session on its first page.
  const old = await context.newPage();
  await old.goto(before);
  await old.waitForURL((url) => /\/s\/[0-9a-f]{32}$/.test(url.pathname) && url.href !== before);
  assert.notEqual(old.url(), page.url());
  assert.equal(await old.textContent('#Situacao'), 'Sem login');
  await context.close();
});

test('a sign-in sent as a plain form post is answered at the new address', async () => {
  const context = await browser.newContext();
  const page = await openSite(context);
  const before = page.url();
  const seen = answerDialogs(page);
  // Without an answer to its fetch, the page script posts the form itself.
  await page.evaluate(() => { window.fetch = () => Promise.reject(new Error('sem fetch')); });
  await page.click('#Entrar');
  await page.waitForURL((url) => url.href !== before && /\/s\/[0-9a-f]{32}$/.test(url.pathname));
  await page.waitForFunction(() => document.getElementById('Situacao')?.textContent === 'Com login');
  for (let i = 0; i < 50 && seen.length === 0; ++i) await page.waitForTimeout(50);
  assert.deepEqual(seen, ['Bem-vindo']);
  await context.close();
});
