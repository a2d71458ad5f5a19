// Registration journeys in Debian's Chromium, through the real host and the
// site library: a company registers, leaves, logs in again and edits its row;
// an auditor and a consultant register and edit theirs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deploySite, launchBrowser, answerDialogs, screenshot, waitForTitle, policyViolations } from './support/site.mjs';

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const COMPANY_TITLE = 'Cadastro de Empresas/Instituições';
const UPDATED = 'Cadastro atualizado com sucesso !';
const EXIT_QUESTION = 'Deseja encerrar a sessão e retornar ao site ?';

let site;
let browser;

before(async () => {
  // No one listens on that loopback address: the welcome mail fails at once
  // and the registration goes on, as it must.
  site = await deploySite({ name: 'registration', smtp: '127.79.0.1' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

/** Waits until the dialog list holds count texts. */
async function waitForDialogs(seen, count) {
  for (let i = 0; i < 100 && seen.length < count; ++i) await new Promise((done) => setTimeout(done, 20));
}

async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1024, height: 900 } });
  const violations = policyViolations(context);
  return { context, violations, page: await context.newPage() };
}

test('a company registers, lands on the main menu, logs in again in small letters and edits its row', async () => {
  const { context, page, violations } = await newPage();
  const dialogs = answerDialogs(page);
  await page.goto(site.url);
  await page.waitForSelector('#IWButton5');
  await page.click('#IWButton5');
  await waitForTitle(page, COMPANY_TITLE);
  assert.equal(await page.textContent('#FramMenu1_titulopagina'), COMPANY_TITLE);
  assert.equal(await page.isVisible('#IWText1'), true);

  // An empty required box stops the click in the browser, named by its friendly name.
  await page.click('#IWButton1');
  await waitForDialogs(dialogs, 1);
  assert.deepEqual(dialogs, ['O campo "Razão Social" é obrigatório.']);
  assert.equal(await page.title(), COMPANY_TITLE);

  // Blanks alone pass the browser's check, two addresses in the e-mail box too: the server refuses
  // each by the box's name, and nothing is stored.
  await fill(page, {
    IWDBEdit1: '   ', IWDBEdit10: 'contato@clinsoft.com.br, diretoria@clinsoft.com.br', IWDBEdit13: '1',
    IWDBEdit16: 'clinsoft', IWDBEdit17: 'Senha1', ConfirmaSenha: 'Senha1'
  });
  await page.selectOption('#IWDBComboBox1', 'SP');
  await page.click('#IWButton1');
  await waitForDialogs(dialogs, 2);
  // The password boxes come back empty after every answer: they are typed again.
  await fill(page, { IWDBEdit1: 'Clínica Software Ltda', IWDBEdit17: 'Senha1', ConfirmaSenha: 'Senha1' });
  await page.click('#IWButton1');
  await waitForDialogs(dialogs, 3);
  assert.deepEqual(dialogs.slice(1), ['O campo "Razão Social" é obrigatório.', 'E-mail inválido, informe corretamente']);
  assert.equal(await page.title(), COMPANY_TITLE);
  assert.equal(await page.inputValue('#IWDBEdit1'), 'Clínica Software Ltda', 'the typed texts stay');

  await fill(page, {
    IWDBEdit1: 'Clínica Software Ltda', IWDBEdit2: 'ClinSoft', IWDBEdit3: 'Rua Augusta, 10', IWDBEdit5: 'Centro',
    IWDBEdit6: 'São Paulo', IWDBEdit7: '01000-000', IWDBEdit8: '11 5555-0000',
    IWDBEdit10: 'contato@clinsoft.com.br', IWDBEdit13: '12.345.678/0001-90', IWDBEdit12: 'Paula',
    IWDBEdit16: 'clinsoft', IWDBEdit17: 'Senha1', ConfirmaSenha: 'Senha1'
  });
  await page.selectOption('#IWDBComboBox1', 'SP');
  await page.check('#IWDBCheckBox1');
  await screenshot(page, 'registration-company.png');
  await page.click('#IWButton1');
  await waitForTitle(page, MENU_TITLE);
  assert.equal(dialogs.length, 3, 'no message on success');
  assert.match(await page.textContent('#Mensagem'), /^Passos para o registro na Fase 1 da Certificação TAVO-KEM :/);
  assert.equal(await page.textContent('#FramMenu1_RUsuario'), 'Usuário : CLINSOFT');
  assert.equal(await page.isVisible('#FramMenu1_IWImageFile5'), true, 'a company sees its products button');

  // Leaving the site starts a new visit on the login page.
  const sessionAddress = page.url();
  await page.click('#FramMenu1_IWImageFile8');
  await page.waitForURL((url) => url.href !== sessionAddress && /\/s\/[0-9a-f]{32}$/.test(url.pathname));
  await page.waitForSelector('#IWButton4');
  assert.equal(dialogs.at(-1), EXIT_QUESTION);
  assert.equal(await page.title(), LOGIN_TITLE);

  await page.fill('#edtUsuario', 'clinsoft');
  await page.fill('#edtSenha', 'Senha1');
  await page.click('#IWButton4');
  await waitForTitle(page, MENU_TITLE);
  assert.equal(await page.textContent('#FramMenu1_RUsuario'), 'Usuário : CLINSOFT');
  assert.match(await page.textContent('#Mensagem'), /^Passos para o registro/);

  // The own row, without the visitors' text and without the stored password.
  await page.click('#FramMenu1_IWImageFile6');
  await waitForTitle(page, COMPANY_TITLE);
  assert.equal(await page.isVisible('#IWText1'), false);
  assert.equal(await page.inputValue('#IWDBEdit1'), 'Clínica Software Ltda');
  assert.equal(await page.inputValue('#IWDBEdit16'), 'CLINSOFT');
  assert.equal(await page.inputValue('#IWDBEdit17'), '');
  assert.equal(await page.inputValue('#ConfirmaSenha'), '');
  assert.equal(await page.isChecked('#IWDBCheckBox1'), true);
  await screenshot(page, 'registration-company-edit.png');
  const before = dialogs.length;
  await page.fill('#IWDBEdit2', 'ClinSoft Saúde');
  await page.click('#IWButton1');
  await waitForDialogs(dialogs, before + 1);
  await page.fill('#IWDBEdit12', 'Paula Souza');
  await page.click('#IWButton1');
  await waitForDialogs(dialogs, before + 2);
  assert.deepEqual(dialogs.slice(before), [UPDATED, UPDATED]);
  assert.equal(await page.title(), COMPANY_TITLE);
  assert.equal(await page.inputValue('#IWDBEdit12'), 'Paula Souza');

  // The password kept by the empty boxes still opens the site.
  await page.click('#FramMenu1_IWImageFile8');
  await page.waitForSelector('#IWButton4');
  await page.fill('#edtUsuario', 'CLINSOFT');
  await page.fill('#edtSenha', 'Senha1');
  await page.click('#IWButton4');
  await waitForTitle(page, MENU_TITLE);
  assert.deepEqual(violations, [], 'the pages keep to their policy');
  await context.close();
});

test('an auditor and a consultant register and edit their rows', async () => {
  const kinds = [
    { button: '#IWButton1', title: 'Cadastro de Auditor', name: 'Bruno Auditor', login: 'bruno', greeting: 'Prezado Auditor,' },
    { button: '#IWButton2', title: 'Cadastro de Consultor', name: 'Carla Consultora', login: 'carla', greeting: 'Prezado Consultor,' }
  ];
  for (const kind of kinds) {
    const { context, page, violations } = await newPage();
    const dialogs = answerDialogs(page);
    await page.goto(site.url);
    await page.waitForSelector(kind.button);

    // "Cancelar" needs no filled boxes.
    await page.click(kind.button);
    await waitForTitle(page, kind.title);
    await page.click('#IWButton2');
    await waitForTitle(page, LOGIN_TITLE);
    assert.deepEqual(dialogs, []);

    await page.click(kind.button);
    await waitForTitle(page, kind.title);
    assert.equal(await page.textContent('#IWLabel24'), '* Todos os campos são obrigatórios');
    await fill(page, {
      IWDBEdit1: kind.name, IWDBEdit3: 'Av. Brasil, 500', IWDBEdit5: 'Flamengo', IWDBEdit6: 'Rio de Janeiro',
      IWDBEdit7: '22000-000', IWDBEdit8: '21 3333-0000', IWDBEdit9: '21 99999-0000',
      IWDBEdit10: `${kind.login}@exemplo.com.br`, IWDBEdit17: kind.login, IWDBEdit2: 'pw2', ConfirmaSenha: 'pw2'
    });
    await page.selectOption('#IWDBComboBox1', 'RJ');
    if (kind.login === 'bruno') await screenshot(page, 'registration-auditor.png');
    await page.click('#IWButton1');
    await waitForTitle(page, MENU_TITLE);
    assert.match(await page.textContent('#Mensagem'), new RegExp(`^${kind.greeting}`));
    assert.equal(await page.textContent('#FramMenu1_RUsuario'), `Usuário : ${kind.login.toUpperCase()}`);

    await page.click('#FramMenu1_IWImageFile6');
    await waitForTitle(page, kind.title);
    assert.equal(await page.inputValue('#IWDBEdit1'), kind.name);
    await page.fill('#IWDBEdit1', `${kind.name} Silva`);
    await page.click('#IWButton1');
    await waitForDialogs(dialogs, 1);
    assert.deepEqual(dialogs, [UPDATED]);
    assert.equal(await page.inputValue('#IWDBEdit1'), `${kind.name} Silva`);
    assert.deepEqual(violations, [], 'the pages keep to their policy');
    await context.close();
  }
});
