// The entry journey in Debian's Chromium, through the real host and the site
// library: login, main menu, about page, close, exit declined, exit accepted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deploySite, launchBrowser, answerDialogs, screenshot, policyViolations } from './support/site.mjs';

const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const ABOUT_TITLE = 'Sobre o Site da Certificação TAVO-KEM';
const EXIT_QUESTION = 'Deseja encerrar a sessão e retornar ao site ?';

let site;
let browser;

before(async () => {
  // What an earlier run-site.sh wrote with ADDRESS=0.0.0.0: an address no browser can use.
  site = await deploySite({ name: 'entry', smtp: '127.0.0.1', settings: { ServidorListaPublica: 'http://0.0.0.0:8080' } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

test('login, main menu, about, close, exit declined, exit accepted', async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 720 } });
  const violations = policyViolations(context);
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForSelector('#IWButton4');
  assert.equal(await page.title(), 'Login de Acesso ao Sistema');
  assert.equal(await page.isVisible('#Mensagem'), false);
  // The public list is the service's, on the host this page came from.
  assert.equal(await page.getAttribute('#IWURL2', 'href'),
    `${new URL(site.url).origin}/velario/scripts/info_velario.dll/listafase1`);
  await screenshot(page, 'entry-login.png');

  // Enter in the password box logs in.
  await page.fill('#edtUsuario', 'admin');
  await page.fill('#edtSenha', 'admin123');
  await page.press('#edtSenha', 'Enter');
  await page.waitForFunction((title) => document.title === title, MENU_TITLE);
  const sessionAddress = page.url();
  assert.equal(await page.textContent('#FramMenu1_RUsuario'), 'Usuário : ADMIN');
  assert.equal(await page.isVisible('#FramMenu1_titulopagina'), false);
  assert.equal(await page.isVisible('#FramMenu1_IWImageFile14'), true, 'staff see the users button');
  assert.equal(await page.isVisible('#FramMenu1_IWImageFile6'), false, 'staff lack the registration button');
  await screenshot(page, 'entry-menu.png');

  await page.click('#FramMenu1_IWImageFile10');
  await page.waitForFunction((title) => document.title === title, ABOUT_TITLE);
  assert.equal(await page.textContent('#FramMenu1_titulopagina'), ABOUT_TITLE);
  assert.match(await page.textContent('#IWHTMLLabel1'), /Site Certificação TAVO-KEM\s*Versão 1\.00b/);
  await screenshot(page, 'entry-about.png');

  await page.click('#FramMenu1_IWImageFile1');
  await page.waitForFunction((title) => document.title === title, MENU_TITLE);

  const declined = answerDialogs(page, { accept: false });
  await page.click('#FramMenu1_IWImageFile8');
  for (let i = 0; i < 50 && declined.length === 0; ++i) await page.waitForTimeout(20);
  await page.waitForTimeout(300);
  assert.deepEqual(declined, [EXIT_QUESTION]);
  assert.equal(await page.title(), MENU_TITLE);
  assert.equal(page.url(), sessionAddress);

  page.removeAllListeners('dialog');
  const accepted = answerDialogs(page, { accept: true });
  await page.click('#FramMenu1_IWImageFile8');
  await page.waitForURL((url) => url.href !== sessionAddress && /\/s\/[0-9a-f]{32}$/.test(url.pathname));
  await page.waitForSelector('#IWButton4');
  assert.deepEqual(accepted, [EXIT_QUESTION]);
  assert.equal(await page.title(), 'Login de Acesso ao Sistema');
  const ended = await page.request.get(sessionAddress);
  assert.equal(ended.status(), 404, 'the old session is gone');
  assert.deepEqual(violations, [], 'the pages keep to their policy');
  await context.close();
});
