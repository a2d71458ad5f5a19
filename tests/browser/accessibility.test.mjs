// Every page of the site in Debian's Chromium, in each of its states, checked with axe-core (accessible
// names, landmarks, contrast) and html-validate (the markup as the server sent it); one line per page.
// Then a journey by keyboard alone: login, registration and the frame's buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import {
  deploySite, launchBrowser, answerDialogs, waitForTitle, requireTestPackage, testPackageFile, startSmtpPeer,
  ownLoopbackAddress, SERVICE_BASE
} from './support/site.mjs';

const { HtmlValidate } = requireTestPackage('html-validate');
const AXE_SOURCE = fs.readFileSync(testPackageFile('axe-core', 'axe.min.js'), 'utf8');

// The site's catalogue of pages, as their declarations build it: each of them must be among those checked,
// so a page that is added and not visited below fails this test.
const CATALOGUE = execFileSync(process.env.SITE_PAGES, { encoding: 'utf8' }).trim().split('\n').map((line) => {
  const [className, title, , button] = line.split('\t');
  return { className, title, button };
});
const checkedTitles = new Set();

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';

// The layout rules sit on each control, so inline styles stay; and the controls are drawn from native
// elements by choice, so that preference stays off too. Everything else of the recommended set holds.
const validator = new HtmlValidate({
  extends: ['html-validate:recommended'],
  rules: { 'no-inline-style': 'off', 'prefer-native-element': 'off' }
});

// Rules below "serious" that the pages keep all the same: one main part, the language, a first-level heading.
const ALSO_REQUIRED = new Set(['landmark-one-main', 'html-has-lang', 'page-has-heading-one']);

// Exceptions, each with its reason:
// - Contrast of white text on the colours the pages are specified with by their codes: the bars and
//   the current grid row on #0080C0 (4.1:1), the grid headers on #59C5FF (2.0:1) and the about box's
//   heading on #82D29C (1.9:1). The backgrounds are fixed by code and white is already the lightest
//   text there is. Colours the pages only name ("red") have accessible shades instead.
const SPECIFIED_BACKGROUNDS = new Set(['#0080c0', '#59c5ff', '#82d29c']);

function excepted(violation, node) {
  if (violation.id !== 'color-contrast') return false;
  const data = node.any.find((check) => check.id === 'color-contrast')?.data;
  return Boolean(data) && data.fgColor === '#ffffff' && SPECIFIED_BACKGROUNDS.has(data.bgColor);
}

const SEED = `
  insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
    values (6, 1, 500, 'Clínica Soft Ltda', 'CLINSOFT', 'c1', 'contato@clinsoft.com.br', 'A');
  insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (500, 1, 6, 1);
  insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA, EMAIL, UF, TAVO)
    values (500, 'Clínica Soft Ltda', 'CLINSOFT', 'c1', 'contato@clinsoft.com.br', 'SP', '1');
  insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (90, 500, 'Agenda Clínica');
  insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
    values (6, 1, 510, 'Ana Auditora', 'AUDITORA', 'a1', 'ana@auditoria.com.br', 'A');
  insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (510, 2, 6, 1);
  insert into CERT_AUDITORES (CODIGO, NOME, LOGIN, SENHA, EMAIL, UF, TAVO)
    values (510, 'Ana Auditora', 'AUDITORA', 'a1', 'ana@auditoria.com.br', 'RJ', '0');
  insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
    values (6, 1, 520, 'Caio Consultor', 'CONSULTOR', 'k1', 'caio@consultoria.com.br', 'A');
  insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (520, 3, 6, 1);
  insert into CERT_CONSULTORES (CODIGO, NOME, LOGIN, SENHA, EMAIL, UF, TAVO)
    values (520, 'Caio Consultor', 'CONSULTOR', 'k1', 'caio@consultoria.com.br', 'MG', '0');
  insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, NGS, STATUS, NUM_DECLARACAO, AUTENTICACAO,
      DATA_DECLARACAO, AUTORIZADO1)
    values (91, 500, 'Prontuário Clínico', '2.0', '1', '1', 1, '{0A1B2C3D-0000-4000-8000-00000000ABCD}',
      '2026-12-01 10:00:00', '1');
  insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, RAZAO_SOCIAL, NOME, VERSAO,
      RESPOSTAS, IMPRESSAO)
    values (1, 91, '{0A1B2C3D-0000-4000-8000-00000000ABCD}', '2026-12-01 10:00:00', '1', 'Clínica Soft Ltda',
      'Prontuário Clínico', '2.0',
      '1' || ascii_char(9) || '1' || ascii_char(9) || '1' || ascii_char(9) || '0' || ascii_char(9) || 'Identificação única' || ascii_char(10),
      '0000000000000000000000000000000000000000000000000000000000000000');
  insert into CERT_ACESSOS (ID, IP, USUARIO, TEMPO) values ('acesso-clinsoft', '10', 500, localtimestamp);
  insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 90, 'Todas as permissões');
  insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) select 6, 90, CODIGO, 1 from PERMISSOES where SISTEMA = 6;
  insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
    values (6, 1, 590, 'Varredura', 'VARREDURA', 'v1', 'varredura@tavorium.org.br', 'U');
  insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (590, 90, 6, 1);`;

const SMTP_ADDRESS = ownLoopbackAddress(79);

let site;
let browser;
let smtp;
const failures = [];

before(async () => {
  smtp = await startSmtpPeer(SMTP_ADDRESS);
  site = await deploySite({ name: 'accessibility', smtp: SMTP_ADDRESS, prepare: SEED, withService: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  smtp?.stop();
});

/** A browser of its own, with the last page the site sent kept for the validator. */
async function visit() {
  // The check's script goes in beside the page's own, whatever the page's script rules say.
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 }, bypassCSP: true });
  const page = await context.newPage();
  const dialogs = answerDialogs(page);
  const sent = { last: null };
  page.on('response', (response) => {
    if (response.url().startsWith(site.url.replace(/\/s\/.*$/, '')) &&
        (response.headers()['content-type'] || '').startsWith('text/html')) sent.last = response;
  });
  await page.goto(site.url);
  await waitForTitle(page, LOGIN_TITLE);
  return { context, page, dialogs, sent };
}

/** Runs both tools on what the browser shows now and prints the page's line. */
async function check(visitor, name, htmlSent) {
  const { page, sent } = visitor;
  const problems = [];

  const html = htmlSent ?? await sent.last.text();
  const report = await validator.validateString(html);
  for (const result of report.results)
    for (const message of result.messages)
      if (message.severity === 2) problems.push(`html ${message.ruleId}: ${message.message} (${message.selector})`);

  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE_SOURCE);
  const axe = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const headings = await page.$$eval('h1', (found) => found.map((heading) => heading.textContent));
  if (headings.length !== 1) problems.push(`one first-level heading expected: ${JSON.stringify(headings)}`);
  for (const violation of axe.violations) {
    if (!['serious', 'critical'].includes(violation.impact) && !ALSO_REQUIRED.has(violation.id)) continue;
    for (const node of violation.nodes)
      if (!excepted(violation, node)) problems.push(`axe ${violation.id}: ${node.target.join(' ')}`);
  }

  if (htmlSent === undefined) checkedTitles.add(await page.title());
  console.log(`a11y ${name}: ${problems.length === 0 ? 'ok' : problems.length + ' problems'}`);
  for (const problem of problems) console.log(`  ${problem}`);
  if (problems.length) failures.push(`${name}: ${problems.join('; ')}`);
}

/** The fill hints of the boxes. */
function hints(page, ids) {
  return page.evaluate((wanted) => Object.fromEntries(wanted.map((id) =>
    [id, document.getElementById(id)?.getAttribute('autocomplete') ?? null])), ids);
}

async function click(page, selector, title) {
  await page.click(selector);
  if (title) await waitForTitle(page, title);
}

async function logIn(login, password) {
  const visitor = await visit();
  await visitor.page.fill('#edtUsuario', login);
  await visitor.page.fill('#edtSenha', password);
  await click(visitor.page, '#IWButton4', MENU_TITLE);
  return visitor;
}

test('every page passes axe-core and html-validate', async () => {
  const visitor = await visit();
  const { page } = visitor;
  await check(visitor, 'login');
  assert.deepEqual(await hints(page, ['edtUsuario', 'edtSenha']),
    { edtUsuario: 'username', edtSenha: 'current-password' });
  await click(page, '#IWLink3', 'Envio de Login e Senha');
  await check(visitor, 'password e-mail');
  // The login page again with the password page's red message.
  await page.fill('#IDVirtual2', 'clinsoft');
  await click(page, '#IWButton7', LOGIN_TITLE);
  await page.waitForSelector('#Mensagem');
  await check(visitor, 'login (with message)');
  for (const [button, title, name] of [
    ['#IWButton5', 'Cadastro de Empresas/Instituições', 'company registration (insert)'],
    ['#IWButton1', 'Cadastro de Auditor', 'auditor registration (insert)'],
    ['#IWButton2', 'Cadastro de Consultor', 'consultant registration (insert)']]) {
    await click(page, button, title);
    await check(visitor, name);
    const password = button === '#IWButton5' ? 'IWDBEdit17' : 'IWDBEdit2';
    assert.deepEqual(await hints(page, [password, 'ConfirmaSenha']),
      { [password]: 'new-password', ConfirmaSenha: 'new-password' });
    await click(page, '#FramMenu1_IWImageFile1', LOGIN_TITLE);
  }
  await visitor.context.close();

  const company = await logIn('CLINSOFT', 'c1');
  await check(company, 'main menu (company)');
  await click(company.page, '#FramMenu1_IWImageFile6', 'Cadastro de Empresas/Instituições');
  await check(company, 'company registration (edit)');
  await click(company.page, '#FramMenu1_IWImageFile5', 'Cadastro de Produtos');
  await check(company, 'products (list)');
  await company.page.click('#IWDBNavigator1_edit');
  await company.page.waitForSelector('#RegionDetalhe');
  await check(company, 'products (detail)');
  await company.page.click('#IWButton2');
  await company.page.waitForSelector('#RegionGrid');
  await click(company.page, '#FramMenu1_IWImageFile3', 'Declaração de Conformidade');
  await check(company, 'declaration');
  await click(company.page, '#FramMenu1_IWImageFile11', 'Mudança de Senha do Usuário');
  await check(company, 'password change');
  assert.deepEqual(await hints(company.page, ['EdtSenha', 'NovaSenha', 'ConfirmaSenha']),
    { EdtSenha: 'current-password', NovaSenha: 'new-password', ConfirmaSenha: 'new-password' });
  await click(company.page, '#FramMenu1_IWImageFile10', 'Sobre o Site da Certificação TAVO-KEM');
  await check(company, 'about');
  await company.context.close();

  for (const [login, password, title, kind] of [
    ['AUDITORA', 'a1', 'Cadastro de Auditor', 'auditor'], ['CONSULTOR', 'k1', 'Cadastro de Consultor', 'consultant']]) {
    const person = await logIn(login, password);
    await check(person, `main menu (${kind})`);
    await click(person.page, '#FramMenu1_IWImageFile6', title);
    await check(person, `${kind} registration (edit)`);
    await person.context.close();
  }

  const staff = await logIn('admin', 'admin123');
  await check(staff, 'main menu (staff)');
  await click(staff.page, '#FramMenu1_IWImageFile5', 'Cadastro de Empresas e Produtos');
  await check(staff, 'companies and products (list)');
  await staff.page.click('#IWDBNavigator4_edit');
  await staff.page.waitForSelector('#RegionDetalhe');
  await check(staff, 'companies and products (detail)');
  await staff.page.click('#IWButton2');
  await staff.page.waitForSelector('#RegionGrid');
  await click(staff.page, '#FramMenu1_IWImageFile14', 'Usuários do Sistema');
  await check(staff, 'users');
  await staff.page.click('#IWDBNavigator1_edit');
  await staff.page.waitForSelector('#GrdUsuarios_edit_1');
  await check(staff, 'users (row in edit)');
  await staff.page.click('#IWDBNavigator1_cancel');
  await staff.page.waitForSelector('#GrdUsuarios_edit_1', { state: 'detached' });
  await click(staff.page, '#FramMenu1_IWImageFile15', 'Grupos e Permissões do Sistema');
  await check(staff, 'permission groups');
  await staff.context.close();

  // A page of the menu the walk above does not name: opened from its button by a staff user who holds
  // every permission.
  const unvisited = CATALOGUE.filter((page) => page.button && !checkedTitles.has(page.title));
  if (unvisited.length > 0) {
    const sweeper = await logIn('VARREDURA', 'v1');
    for (const page of unvisited) {
      const button = `#FramMenu1_${page.button}`;
      if (!(await sweeper.page.$(button))) continue;
      await click(sweeper.page, button, page.title);
      await check(sweeper, `${page.className} (from its button)`);
    }
    await sweeper.context.close();
  }

  assert.deepEqual(failures, []);
  assert.deepEqual(CATALOGUE.filter((page) => !checkedTitles.has(page.title)).map((page) => page.className), [],
    'every page of the catalogue is checked');
});

test('the questionnaire service\'s pages pass too', async () => {
  const visitor = await visit();
  const service = new URL(SERVICE_BASE, site.url).href;
  for (const [path, name] of [
    ['/questionario?produto=91&ID=acesso-clinsoft', 'questionnaire'],
    ['/questionario?produto=91', 'questionnaire (refused)'],
    ['/declaracao?produto=91', 'declaration (printable)'],
    ['/declaracao?produto=90', 'declaration (not declared)'],
    ['/listafase1', 'public list'],
    ['/verificar', 'verification'],
    ['/verificar?numero=1&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D', 'verification (valid)'],
    ['/', 'service index']]) {
    const response = await visitor.page.goto(service + path);
    await check(visitor, `service ${name}`, await response.text());
  }
  await visitor.context.close();
  assert.deepEqual(failures, []);
});

const activeId = (page) => page.evaluate(() => document.activeElement?.id || '');

/** Presses Tab until the control has the focus; returns the ids passed on the way. */
async function tabTo(page, id) {
  const passed = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const now = await activeId(page);
    passed.push(now);
    if (now === id) {
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
      });
      assert.ok(ring, `${id} shows a ring where the focus is`);
      return passed;
    }
  }
  throw new Error(`Tab never reached ${id}: ${passed.join(', ')}`);
}

test('by keyboard alone: login, a registration and the frame\'s buttons', async () => {
  const { context, page, dialogs } = await visit();

  // The login box has the focus; Tab follows the page's order; a click on a label focuses its box.
  assert.equal(await activeId(page), 'edtUsuario');
  assert.deepEqual(await tabTo(page, 'IWURL2'), ['edtSenha', 'IWButton4', 'IWButton3', 'IWLink3', 'IWLink4',
    'IWButton5', 'IWButton1', 'IWButton2', 'IWURL1', 'IWURL3', 'IWURL2']);
  await page.click('#IWLabel8');
  assert.equal(await activeId(page), 'edtSenha');

  // The password page's box has the focus; its Cancelar by Space.
  await page.focus('#IWLink4');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Envio de Login e Senha');
  assert.equal(await activeId(page), 'IDVirtual2');
  await tabTo(page, 'IWButton8');
  await page.keyboard.press('Space');
  await waitForTitle(page, LOGIN_TITLE);

  // A company registers, typing box after box in the rows' order.
  assert.equal(await activeId(page), 'edtUsuario');
  await tabTo(page, 'IWButton5');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Cadastro de Empresas/Instituições');
  assert.equal(await activeId(page), 'IWDBEdit1');
  const rows = [['IWDBEdit1', 'Teclado Sistemas Ltda'], ['IWDBEdit2', 'Teclado'], ['IWDBEdit3', 'Rua das Teclas, 1'],
    ['IWDBEdit4', ''], ['IWDBEdit5', 'Centro'], ['IWDBEdit6', 'Recife'], ['IWDBComboBox1', 'PE'],
    ['IWDBEdit7', '50000-000'], ['IWDBEdit8', '81 5555-0101'], ['IWDBEdit9', ''],
    ['IWDBEdit10', 'contato@teclado.com.br'], ['IWDBEdit11', ''], ['IWDBEdit13', '11.222.333/0001-44'],
    ['IWDBEdit12', 'Rui'], ['IWDBEdit16', 'teclado'], ['IWDBEdit17', 'Tecla1'], ['ConfirmaSenha', 'Tecla1']];
  for (const [index, [id, text]] of rows.entries()) {
    if (index > 0) await page.keyboard.press('Tab');
    assert.equal(await activeId(page), id);
    await page.keyboard.type(text);
  }
  assert.equal(await page.inputValue('#IWDBComboBox1'), 'PE', 'a list takes its item by typing');
  await page.keyboard.press('Tab');
  assert.equal(await activeId(page), 'IWDBCheckBox1');
  await page.keyboard.press('Space');
  assert.equal(await page.isChecked('#IWDBCheckBox1'), true);
  await page.keyboard.press('Tab');
  assert.equal(await activeId(page), 'IWButton1');
  await page.keyboard.press('Enter');
  await waitForTitle(page, MENU_TITLE);
  assert.equal(await page.textContent('#FramMenu1_RUsuario'), 'Usuário : TECLADO');

  // The frame's buttons, in their order, by Enter and Space.
  assert.deepEqual(await tabTo(page, 'FramMenu1_IWImageFile8'), ['FramMenu1_IWImageFile6', 'FramMenu1_IWImageFile5',
    'FramMenu1_IWImageFile3', 'FramMenu1_IWImageFile11', 'FramMenu1_IWImageFile10', 'FramMenu1_IWImageFile8']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await activeId(page), 'FramMenu1_IWImageFile10');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Sobre o Site da Certificação TAVO-KEM');
  await tabTo(page, 'FramMenu1_IWImageFile1');
  await page.keyboard.press('Space');
  await waitForTitle(page, MENU_TITLE);
  await tabTo(page, 'FramMenu1_IWImageFile11');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Mudança de Senha do Usuário');
  assert.equal(await activeId(page), 'EdtSenha');
  await tabTo(page, 'IWButton1');
  await page.keyboard.press('Space');
  await waitForTitle(page, MENU_TITLE);
  await tabTo(page, 'FramMenu1_IWImageFile5');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Cadastro de Produtos');

  // A new product: the calendar opens on a day, a day is taken by Enter, Escape goes back to the box.
  await tabTo(page, 'IWDBNavigator1_insert');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#RegionDetalhe');
  await tabTo(page, 'TIWDBAdvEdit9');
  await page.keyboard.type('Agenda por Teclado');
  await page.keyboard.press('Tab');
  assert.equal(await activeId(page), 'TIWDBDatePicker1');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#wf-calendar') !== null), true);
  await page.keyboard.press('Enter');
  assert.equal(await activeId(page), 'TIWDBDatePicker1');
  assert.match(await page.inputValue('#TIWDBDatePicker1'), /^01\/\d{2}\/\d{4}$/);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#wf-calendar'), null);
  assert.equal(await activeId(page), 'TIWDBDatePicker1');
  await tabTo(page, 'IWButton1');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#RegionGrid');
  assert.match(await page.textContent('#GrdAssociado'), /Agenda por Teclado/);

  await tabTo(page, 'FramMenu1_IWImageFile8');
  await page.keyboard.press('Enter');
  await waitForTitle(page, LOGIN_TITLE);
  assert.equal(dialogs.at(-1), 'Deseja encerrar a sessão e retornar ao site ?');
  await context.close();
});
