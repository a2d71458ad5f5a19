// The road of a company's declaration in Debian's Chromium, with the popup
// blocker on as a visitor's browser has it: a company adds a product, opens
// the questionnaire, concludes with pending lines and then without, and emits
// the declaration; a staff user finds the product, authorises it and deletes
// another. The questionnaire's answers are written into the database as the
// questionnaire service would, so the site runs on the tests' Firebird server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DECLARED, deploySite, launchBrowser, logInNewContext, screenshot, serverAvailable, waitForTitle, waitFor, startSmtpPeer, ownLoopbackAddress } from './support/site.mjs';

const SMTP_ADDRESS = ownLoopbackAddress(77);

let site;
let browser;
let smtp;

before(async () => {
  if (!serverAvailable()) return;
  smtp = await startSmtpPeer(SMTP_ADDRESS);
  site = await deploySite({ name: 'products', smtp: SMTP_ADDRESS, onServer: true });
  browser = await launchBrowser({ popupBlocker: true });
  site.sql(`
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) values (6, 1, 500, 'Clínica Soft', 'CLINSOFT', 'c1', 'A');
    insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (500, 1, 6, 1);
    insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (500, 'Clínica Soft Ltda', 'CLINSOFT', 'c1');
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) values (6, 1, 501, 'Secretaria', 'SECRETARIA', 's1', 'U');
    insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (501, 4, 6, 1);
    insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (90, 500, 'Agenda Antiga');`);
});

after(async () => {
  await browser?.close();
  await site?.stop();
  smtp?.stop();
});

function logIn(login, password) {
  return logInNewContext(browser, site, login, password);
}

/** The value of one column of a product row. */
function productColumn(code, column) {
  const output = site.sql(`set list on; select ${column} as V from CERT_PRODUTOS where CODIGO=${code};`);
  const match = output.match(/^V\s+(.*)$/m);
  return match ? match[1].trim() : null;
}

test('a company declares a product and the staff authorise it', { skip: !serverAvailable() && 'no Firebird server for tests' }, async () => {
  const company = await logIn('CLINSOFT', 'c1');
  const { page, dialogs } = company;

  // A new product, its dates picked in the calendar.
  await page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(page, 'Cadastro de Produtos');
  await page.click('#IWDBNavigator1_insert');
  await page.waitForSelector('#RegionDetalhe');
  await page.fill('#TIWDBAdvEdit9', 'Prontuário Eletrônico');
  await page.fill('#TIWDBAdvEdit1', '3.2');
  await page.click('#TIWDBDatePicker1 + .wf-calendar-button');
  await page.click('#wf-calendar button[title="Previous Month"]');
  const month = await page.textContent('.wf-calendar-title');
  assert.match(month, /^(January|February|March|April|May|June|July|August|September|October|November|December) \d{4}$/);
  await page.click('#wf-calendar td button >> text="15"');
  assert.match(await page.inputValue('#TIWDBDatePicker1'), /^15\/\d{2}\/\d{4}$/);
  await page.fill('#TIWDBDatePicker2', '01/02/2026');
  await page.selectOption('#IWDBComboBox1', 'Web');
  await page.fill('#TIWDBAdvEdit11', 'Ana Responsável');
  await screenshot(page, 'products-detail.png');
  await page.click('#IWButton1');
  await page.waitForSelector('#RegionGrid');
  assert.match(await page.textContent('#GrdAssociado'), /Prontuário Eletrônico\s*Cadastrado/);
  const code = Number(site.sql("set list on; select CODIGO as V from CERT_PRODUTOS where NOME='Prontuário Eletrônico';")
    .match(/^V\s+(\d+)/m)[1]);
  assert.equal(productColumn(code, 'AMBIENTE'), 'Web');

  // The questionnaire opens in its window, with the product and a token the service can check.
  await page.click('#FramMenu1_IWImageFile3');
  await waitForTitle(page, 'Declaração de Conformidade');
  await page.selectOption('#ListaProdutos', { label: 'Prontuário Eletrônico' });
  await page.selectOption('#NGS', 'NGS 1');
  await screenshot(page, 'products-declaration.png');
  const [questionnaire] = await Promise.all([company.context.waitForEvent('page'), page.click('#IWButton1')]);
  const address = new URL(questionnaire.url());
  assert.equal(address.pathname, '/velario/scripts/info_velario.dll/questionario');
  assert.equal(address.searchParams.get('produto'), String(code));
  const token = address.searchParams.get('ID');
  assert.match(site.sql(`select USUARIO from CERT_ACESSOS where ID='${token}';`), /\b500\b/);
  await questionnaire.close();

  // The service stores the answers: all met but the first mandatory requirement.
  site.sql(`update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=${code} and QUESTAO<>1;`);
  const [pending] = await Promise.all([company.context.waitForEvent('page'), page.click('#IWButton3')]);
  await pending.waitForLoadState();
  assert.match(await pending.textContent('body'), /O questionário apresenta as seguintes pendências:\s*Identificação e autenticação: cada usuário tem identificação única/);
  // The window's own button closes it.
  await Promise.all([pending.waitForEvent('close'), pending.click('text=Ok', { noWaitAfter: true }).catch((error) => {
    // The window may be gone before the click has ended: that is what the button does.
    if (!/closed/i.test(String(error))) throw error;
  })]);
  assert.equal(productColumn(code, 'STATUS'), 'Q');

  site.sql(`update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=${code};`);
  await page.click('#IWButton3');
  await waitFor(() => dialogs.includes(DECLARED), 'the declaration alert');
  assert.equal(productColumn(code, 'STATUS'), '1');
  assert.equal(productColumn(code, 'NUM_DECLARACAO'), '1');
  assert.match(productColumn(code, 'AUTENTICACAO'), /^\{[0-9A-F-]{36}\}$/);
  const mail = await waitFor(() => smtp.messages()[0], 'the notification');
  assert.equal(mail.subject, 'Nova Declaração de Conformidade');
  assert.match(mail.body, /A empresa Clínica Soft concluiu o preenchimento do questionário\./);

  // The print is the company's own until it is published: its link carries the questionnaire's token, still live.
  const [declaration] = await Promise.all([company.context.waitForEvent('page'), page.click('#IWButton4')]);
  assert.equal(new URL(declaration.url()).search, `?produto=${code}&ID=${token}`);
  assert.deepEqual(company.violations, [], 'the pages keep to their policy');
  await company.context.close();

  // The staff find the product, authorise it and delete another.
  const staff = await logIn('SECRETARIA', 's1');
  await staff.page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(staff.page, 'Cadastro de Empresas e Produtos');
  assert.equal(await staff.page.textContent('#LPesq'), 'Pesquisar por Produto');
  await staff.page.fill('#EdtPesq', 'PRONT');
  await staff.page.press('#EdtPesq', 'Enter');
  await staff.page.waitForFunction(() => document.querySelector('.wf-dbgrid-row.wf-current, tr[aria-current]') !== null ||
    /Prontuário/.test(document.body.textContent));
  await staff.page.click('#IWDBNavigator4_edit');
  await staff.page.waitForSelector('#RegionDetalhe');
  assert.equal(await staff.page.inputValue('#TIWDBAdvEdit9'), 'Prontuário Eletrônico');
  await staff.page.check('#IWDBCheckBox1');
  await staff.page.click('#IWButton1');
  await staff.page.waitForSelector('#RegionGrid');
  assert.equal(productColumn(code, 'AUTORIZADO1'), '1');
  await screenshot(staff.page, 'products-staff-list.png');
  assert.equal(await staff.page.isChecked(`#GrdAssociado_cell_2_4 input`), true);

  await staff.page.click('#IWDBNavigator4_first');
  await staff.page.waitForFunction(() => true);
  await staff.page.click('#IWDBNavigator4_delete');
  await waitFor(() => productColumn(90, 'CODIGO') === null, 'the deleted product');
  assert.equal(productColumn(code, 'CODIGO'), String(code));
  assert.ok(staff.dialogs.includes('Confirma a exclusão ?'));
  assert.deepEqual(staff.violations, [], 'the pages keep to their policy');
  await staff.context.close();
});

test('the staff list pager shows its find button at the height of its text', { skip: !serverAvailable() && 'no Firebird server for tests' }, async () => {
  // More products than a page holds, so the pager bar is shown.
  let products = `insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (520, 'Paginada Ltda', 'PAGINADA', 'p1');\n`;
  for (let i = 0; i < 12; ++i)
    products += `insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (${600 + i}, 520, 'Pagina ${String(i).padStart(2, '0')}');\n`;
  site.sql(products);
  const staff = await logIn('SECRETARIA', 's1');
  await staff.page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(staff.page, 'Cadastro de Empresas e Produtos');
  const find = staff.page.locator('#GrdAssociado_find');
  assert.equal(await find.textContent(), 'Procurar');
  const box = await find.boundingBox();
  const next = await staff.page.locator('#GrdAssociado_next').boundingBox();
  assert.ok(box && box.height >= 10, `the find button is ${box?.height} px tall`);
  assert.ok(box.width >= 30, `the find button is ${box.width} px wide`);
  // In the bar beside the image buttons, not below or above it.
  assert.ok(box.y < next.y + next.height && next.y < box.y + box.height, 'on the line of the pager bar');
  await staff.context.close();
});
