// Rights that can be taken away, in Debian's Chromium through the real host and the site library: an
// administrator takes a colleague's right while the colleague's page is open; the colleague's next click
// no longer reaches it, and the audit trail shows the change. And the requirements manual's window, on the
// society's site, is found by its name again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deploySite, launchBrowser, answerDialogs, screenshot, waitForTitle, waitFor, policyViolations }
  from './support/site.mjs';

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const USERS_TITLE = 'Usuários do Sistema';
const AUDIT_TITLE = 'Trilha de Auditoria';
// Another site: no such server answers, so the window shows the browser's own error page (another site too).
const MANUAL = 'http://127.0.0.2:9/manual.pdf';

let site;
let browser;

before(async () => {
  site = await deploySite({
    name: 'rights',
    settings: { SenhaInicialUsuarios: 'Inicial7', ManualRequisitos: MANUAL },
    // A colleague of the secretariat, beside ADMIN.
    prepare: `insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMPRESAPADRAO, TIPO)
                values (6, 1, 310, 'Lúcia Prado', 'LUCIA', 'lucia1', 0, 'U');
              insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (310, 4, 6, 1);`
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function logIn(context, login, password) {
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForSelector('#IWButton4');
  await page.fill('#edtUsuario', login);
  await page.fill('#edtSenha', password);
  await page.click('#IWButton4');
  await waitForTitle(page, MENU_TITLE);
  return page;
}

test('a right taken while the colleague\'s page is open: her next click does not reach it; the audit shows it',
  async () => {
    const adminContext = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    const colleagueContext = await browser.newContext({ viewport: { width: 1024, height: 800 } });
    const violations = policyViolations(adminContext);
    const colleague = await logIn(colleagueContext, 'lucia', 'lucia1');
    const colleagueDialogs = answerDialogs(colleague);
    await colleague.click('#FramMenu1_IWImageFile14');
    await waitForTitle(colleague, USERS_TITLE);

    const admin = await logIn(adminContext, 'admin', 'admin123');
    answerDialogs(admin);
    await admin.click('#FramMenu1_IWImageFile14');
    await waitForTitle(admin, USERS_TITLE);
    await admin.click('.wf-dbgrid-link:text("Lúcia Prado")');
    await admin.waitForFunction(() => document.querySelector('.wf-dbgrid-current')?.textContent.includes('LUCIA'));
    await admin.selectOption('#LstUsuPermissoes', { label: 'Secretaria' });
    await admin.click('#BtnEsquerda');
    await admin.waitForFunction(() => document.querySelectorAll('#LstUsuPermissoes option').length === 0);

    // Her page still shows the lists and their buttons; the click goes nowhere, and she is told why.
    await colleague.selectOption('#LstPermissoes', { label: 'Auditores' });
    await colleague.click('#Btndireita');
    await waitForTitle(colleague, MENU_TITLE);
    await waitFor(() => colleagueDialogs.length > 0, 'the message');
    assert.deepEqual(colleagueDialogs, ['O seu acesso à página "Usuários do Sistema" foi retirado.']);
    assert.equal(await colleague.isVisible('#FramMenu1_IWImageFile14'), false, 'no users button');
    assert.equal(await colleague.isVisible('#FramMenu1_IWImageFile15'), false, 'no groups button');
    await screenshot(colleague, 'rights-withdrawn.png');

    await admin.click('#FramMenu1_IWImageFile16');
    await waitForTitle(admin, AUDIT_TITLE);
    const newest = await admin.$$eval('#GrdAuditoria_row_1 td', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(newest.slice(1), ['ADMIN', '127.0.0.1', 'Grupo retirado do usuário', 'usuário 310 (LUCIA)',
      'grupo 4 (Secretaria)', '']);
    await screenshot(admin, 'rights-audit.png');
    assert.deepEqual(violations, [], 'the pages keep to their policy');
    await adminContext.close();
    await colleagueContext.close();
  });

test('the requirements manual opens in one window named "manual", found again by the next click', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForSelector('#IWURL1');
  assert.equal(await page.title(), LOGIN_TITLE);
  const opened = context.waitForEvent('page');
  await page.click('#IWURL1');
  const manual = await opened;
  await manual.waitForLoadState();
  for (const link of ['#IWURL3', '#IWURL1']) {
    await page.click(link);
    await page.waitForTimeout(500);
  }
  assert.equal(context.pages().length, 2, 'the page and one window for the manual');
  await context.close();
});
