// The whole road of a certification in Debian's Chromium, with the popup
// blocker on and no database shortcut: a company registers, adds a product,
// answers the questionnaire in the service's window, concludes with pending
// lines, answers the rest, concludes, and emits its declaration; the staff
// authorise the product; the public list shows it and the verification
// confirms the declaration's number and code. The site and the questionnaire
// service run in one host on the embedded database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DECLARED, deploySite, launchBrowser, answerDialogs, screenshot, waitForTitle, waitFor, startSmtpPeer, ownLoopbackAddress,
  SERVICE_BASE } from './support/site.mjs';

const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const SMTP_ADDRESS = ownLoopbackAddress(78);

let site;
let browser;
let smtp;

before(async () => {
  smtp = await startSmtpPeer(SMTP_ADDRESS);
  site = await deploySite({ name: 'certification', smtp: SMTP_ADDRESS, withService: true });
  browser = await launchBrowser({ popupBlocker: true });
});

after(async () => {
  await browser?.close();
  await site?.stop();
  smtp?.stop();
});

/** Gives one answer in the questionnaire window; the page comes back on the same requirement. */
async function answer(window, question, met) {
  await Promise.all([window.waitForNavigation(),
    window.click(`#q${question} button[value="${met ? '1' : '0'}"]`)]);
}

test('a company goes from registration to a verified declaration', async () => {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const dialogs = answerDialogs(page);

  // Registration.
  await page.goto(site.url);
  await page.click('#IWButton5');
  await waitForTitle(page, 'Cadastro de Empresas/Instituições');
  const fields = {
    IWDBEdit1: 'Saúde Digital Ltda', IWDBEdit6: 'Curitiba', IWDBEdit10: 'contato@saudedigital.com.br',
    IWDBEdit13: '98.765.432/0001-10', IWDBEdit16: 'saudedigital', IWDBEdit17: 'Senha9', ConfirmaSenha: 'Senha9'
  };
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
  await page.selectOption('#IWDBComboBox1', 'PR');
  await page.click('#IWButton1');
  await waitForTitle(page, MENU_TITLE);

  // A product.
  await page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(page, 'Cadastro de Produtos');
  await page.click('#IWDBNavigator1_insert');
  await page.waitForSelector('#RegionDetalhe');
  await page.fill('#TIWDBAdvEdit9', 'Registro Clínico');
  await page.fill('#TIWDBAdvEdit1', '5.1');
  await page.selectOption('#IWDBComboBox1', 'Linux');
  await page.click('#IWButton1');
  await page.waitForSelector('#RegionGrid');

  // The questionnaire, in the service's window: all met but the first requirement.
  await page.click('#FramMenu1_IWImageFile3');
  await waitForTitle(page, 'Declaração de Conformidade');
  await page.selectOption('#ListaProdutos', { label: 'Registro Clínico' });
  await page.selectOption('#NGS', 'NGS 1');
  const [questionnaire] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton1')]);
  await questionnaire.waitForLoadState();
  assert.match(await questionnaire.textContent('main'), /Saúde Digital Ltda[\s\S]*Registro Clínico[\s\S]*NGS 1/);
  const questions = await questionnaire.$$eval('tr[id^="q"]', (rows) => rows.map((row) => row.id.slice(1)));
  assert.equal(questions.length, 21);
  await answer(questionnaire, questions[0], false);
  for (const question of questions.slice(1)) await answer(questionnaire, question, true);
  assert.match(await questionnaire.textContent('.progresso'), /21 de 21 requisitos respondidos; 1 pendente\(s\)/);
  await screenshot(questionnaire, 'certification-questionnaire.png');

  // Pending: the site lists the requirement the window left unmet.
  const [pending] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton3')]);
  await pending.waitForLoadState();
  assert.match(await pending.textContent('body'), /O questionário apresenta as seguintes pendências:/);
  await Promise.all([pending.waitForEvent('close'), pending.click('text=Ok', { noWaitAfter: true }).catch((error) => {
    // The window may be gone before the click has ended: that is what the button does.
    if (!/closed/i.test(String(error))) throw error;
  })]);

  // The rest answered in the same window, then the declaration.
  await answer(questionnaire, questions[0], true);
  assert.match(await questionnaire.textContent('.progresso'), /0 pendente\(s\)/);
  await questionnaire.close();
  await page.click('#IWButton3');
  await waitFor(() => dialogs.includes(DECLARED), 'the declaration alert');
  const mail = await waitFor(() => smtp.messages().find((m) => m.subject === 'Nova Declaração de Conformidade'),
    'the notification');
  assert.match(mail.body, /concluiu o preenchimento do questionário/);

  const [declaration] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton4')]);
  await declaration.waitForLoadState();
  const printed = await declaration.textContent('main');
  assert.match(printed, /Declaração de Conformidade - Fase I/);
  const number = printed.match(/Número\s*(\d+)/)[1];
  const code = printed.match(/Código de autenticação\s*(\{[0-9A-F-]{36}\})/)[1];
  await screenshot(declaration, 'certification-declaration.png');
  const verification = await declaration.getAttribute('main a[href*="verificar"]', 'href');
  assert.ok(decodeURIComponent(verification).endsWith(`numero=${number}&codigo=${code}`), verification);
  await context.close();

  // The staff authorise the product.
  const staffContext = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const staff = await staffContext.newPage();
  answerDialogs(staff);
  await staff.goto(site.url);
  await staff.fill('#edtUsuario', 'ADMIN');
  await staff.fill('#edtSenha', 'admin123');
  await staff.click('#IWButton4');
  await waitForTitle(staff, MENU_TITLE);
  await staff.click('#FramMenu1_IWImageFile5');
  await waitForTitle(staff, 'Cadastro de Empresas e Produtos');
  await staff.click('#IWDBNavigator4_edit');
  await staff.waitForSelector('#RegionDetalhe');
  await staff.check('#IWDBCheckBox1');
  await staff.click('#IWButton1');
  await staff.waitForSelector('#RegionGrid');

  // The public list from the login page's link, and the verification of the printed pair.
  await staff.click('#FramMenu1_IWImageFile8');
  await staff.waitForSelector('#IWURL2');
  const [list] = await Promise.all([staffContext.waitForEvent('page'), staff.click('#IWURL2')]);
  await list.waitForLoadState();
  assert.equal(new URL(list.url()).pathname, `${SERVICE_BASE}/listafase1`);
  assert.match(await list.textContent('tbody'), new RegExp(`Saúde Digital Ltda\\s*Registro Clínico\\s*5\\.1\\s*NGS 1\\s*${number}`));
  await screenshot(list, 'certification-public-list.png');
  await list.goto(verification);
  assert.match(await list.textContent('main'), /Declaração de Conformidade válida\.[\s\S]*Registro Clínico/);
  // The same number with a code one character off.
  await list.goto(verification + '0');
  assert.match(await list.textContent('main'), /Declaração não encontrada\./);
  await staffContext.close();
});
