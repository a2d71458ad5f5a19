// The administration journey in Debian's Chromium, through the real host and
// the site library: a staff user creates an account and puts it in the staff
// group, creates a group and grants it a permission; the new account logs in
// with the initial password, changes it and logs in again with the new one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deploySite, launchBrowser, answerDialogs, screenshot, waitForTitle, policyViolations } from './support/site.mjs';

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const USERS_TITLE = 'Usuários do Sistema';
const GROUPS_TITLE = 'Grupos e Permissões do Sistema';
const PASSWORD_TITLE = 'Mudança de Senha do Usuário';
const INITIAL_PASSWORD = 'Inicial7';

let site;
let browser;

before(async () => {
  site = await deploySite({ name: 'administration', settings: { SenhaInicialUsuarios: INITIAL_PASSWORD } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

/** Waits until a list shows an option with that text. */
function waitForOption(page, list, text) {
  return page.waitForFunction(([id, wanted]) =>
    [...document.querySelectorAll(`#${id} option`)].some((option) => option.textContent === wanted), [list, text]);
}

async function optionTexts(page, list) {
  return page.$$eval(`#${list} option`, (options) => options.map((option) => option.textContent));
}

async function logIn(page, login, password) {
  await page.goto(site.url);
  await page.waitForSelector('#IWButton4');
  await page.fill('#edtUsuario', login);
  await page.fill('#edtSenha', password);
  await page.click('#IWButton4');
}

async function leave(page) {
  await page.click('#FramMenu1_IWImageFile8');
  await waitForTitle(page, LOGIN_TITLE);
}

/** Inserts a row with the navigator, types into the grid's editors and posts it. */
async function insertRow(page, grid, cells) {
  await page.click('#IWDBNavigator1_insert');
  await page.waitForSelector(`#${grid}_edit_1`);
  for (const [column, text] of Object.entries(cells)) await page.fill(`#${grid}_edit_${column}`, text);
  await page.click('#IWDBNavigator1_post');
  await page.waitForSelector(`#${grid}_edit_1`, { state: 'detached' });
}

test('staff create an account and a group; the account changes its initial password', async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 900 } });
  const violations = policyViolations(context);
  const page = await context.newPage();
  const dialogs = answerDialogs(page);

  await logIn(page, 'admin', 'admin123');
  await waitForTitle(page, MENU_TITLE);
  await page.click('#FramMenu1_IWImageFile14');
  await waitForTitle(page, USERS_TITLE);
  assert.equal(await page.textContent('#GrdUsuarios_pages'), '1 de 1', 'the pager shows for one page too');

  // The login editor forces capitals while typed and when stored.
  await insertRow(page, 'GrdUsuarios', { 1: 'Marina Alves', 2: 'marina', 3: 'marina@tavorium.org.br' });
  assert.deepEqual(dialogs, ['Confirma Salvar ?']);
  assert.equal(await page.textContent('.wf-dbgrid-current td:nth-child(3)'), 'MARINA');
  assert.deepEqual(await optionTexts(page, 'LstUsuPermissoes'), []);

  await page.selectOption('#LstPermissoes', { label: 'Secretaria' });
  await page.click('#Btndireita');
  await waitForOption(page, 'LstUsuPermissoes', 'Secretaria');
  assert.deepEqual(await optionTexts(page, 'LstPermissoes'), ['Auditores', 'Consultores', 'Empresas']);
  await screenshot(page, 'administration-users.png');

  await page.click('#FramMenu1_IWImageFile15');
  await waitForTitle(page, GROUPS_TITLE);
  await insertRow(page, 'GrdGrupos', { 1: 'Auditoria Interna', 2: 'auditoria@tavorium.org.br' });
  assert.match(await page.textContent('.wf-dbgrid-current'), /Auditoria Interna/);
  assert.deepEqual(await optionTexts(page, 'LstGrpPermissoes'), []);
  await page.selectOption('#LstPermissoes', [{ label: 'Cadastro de produtos' }, { label: 'Administração de usuários' }]);
  await page.click('#Btndireita');
  await waitForOption(page, 'LstGrpPermissoes', 'Cadastro de produtos');
  assert.deepEqual(await optionTexts(page, 'LstGrpPermissoes'), ['Administração de usuários', 'Cadastro de produtos']);
  await screenshot(page, 'administration-groups.png');
  await leave(page);

  // The new account: the initial password, then its own.
  await logIn(page, 'marina', INITIAL_PASSWORD);
  await waitForTitle(page, MENU_TITLE);
  assert.equal(await page.textContent('#FramMenu1_RUsuario'), 'Usuário : MARINA');
  assert.equal(await page.isVisible('#FramMenu1_IWImageFile14'), true, 'the staff group administers users');
  await page.click('#FramMenu1_IWImageFile11');
  await waitForTitle(page, PASSWORD_TITLE);
  assert.equal(await page.inputValue('#EdtUsuario'), 'MARINA');
  await page.fill('#EdtSenha', INITIAL_PASSWORD);
  await page.fill('#NovaSenha', 'Minha9');
  await page.fill('#ConfirmaSenha', 'Minha9');
  const before = dialogs.length;
  await page.click('#IWButton2');
  for (let i = 0; i < 100 && dialogs.length < before + 2; ++i) await page.waitForTimeout(20);
  assert.deepEqual(dialogs.slice(before), ['Confirma a mudança de senha', 'Senha alterada com sucesso']);
  await screenshot(page, 'administration-password.png');
  await leave(page);

  const refused = dialogs.length;
  await logIn(page, 'marina', INITIAL_PASSWORD);
  for (let i = 0; i < 100 && dialogs.length === refused; ++i) await page.waitForTimeout(20);
  assert.equal(dialogs.length, refused + 1, 'the login is refused with a message');
  assert.equal(await page.title(), LOGIN_TITLE, 'the initial password no longer opens the account');
  await logIn(page, 'marina', 'Minha9');
  await waitForTitle(page, MENU_TITLE);
  assert.deepEqual(violations, [], 'the pages keep to their policy');
  await context.close();
});
