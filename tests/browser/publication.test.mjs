// A declaration's publication in Debian's Chromium, the site and the questionnaire service in one host:
// two companies declare a product each, the first through the service's questionnaire window; the
// secretariat reviews and authorises them; the first company renames its product and declares it
// again; a verifier, without an account, follows the public list and checks both of its numbers and
// the printed declaration's QR code, at each step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DECLARED, deploySite, launchBrowser, logInNewContext, screenshot, waitForTitle, waitFor, startSmtpPeer, ownLoopbackAddress,
  policyViolations, SERVICE_BASE } from './support/site.mjs';

const SMTP_ADDRESS = ownLoopbackAddress(81);

let site;
let browser;
let smtp;

before(async () => {
  smtp = await startSmtpPeer(SMTP_ADDRESS);
  site = await deploySite({
    name: 'publication', smtp: SMTP_ADDRESS, withService: true, prepare: `
      insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
        values (6, 1, 500, 'Clínica Soft', 'CLINSOFT', 'c1', 'contato@clinsoft.example', 'A');
      insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (500, 1, 6, 1);
      insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, CIDADE, UF, LOGIN, SENHA)
        values (500, 'Clínica Soft Ltda', 'Recife', 'PE', 'CLINSOFT', 'c1');
      insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, AMBIENTE) values (90, 500, 'Prontuário Alfa', '1.0', 'Web');
      insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
        values (6, 1, 510, 'Hospital Sistemas', 'HOSPSIS', 'h1', 'contato@hospsis.example', 'A');
      insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (510, 1, 6, 1);
      insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (510, 'Hospital Sistemas SA', 'HOSPSIS', 'h1');
      insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO) values (91, 510, 'Agenda Beta', '3.0');
      execute procedure GERA_QUESTIONARIO(91);
      update CERT_QUEST_PRODUTOS set RESPOSTA = '1' where PRODUTO = 91;`
  });
  browser = await launchBrowser({ popupBlocker: true });
});

after(async () => {
  await browser?.close();
  await site?.stop();
  smtp?.stop();
});

function logIn(login, password) {
  return logInNewContext(browser, site, login, password);
}

/**
 * Opens a page of the menu afresh. On that page already, the about page comes first: the title then
 * changes when the page is shown again, and nothing is done on the page it replaces.
 */
async function openPage(page, button, title) {
  if (await page.title() === title) {
    await page.click('#FramMenu1_IWImageFile10');
    await waitForTitle(page, 'Sobre o Site da Certificação TAVO-KEM');
  }
  await page.click(button);
  await waitForTitle(page, title);
}

async function openDeclarationPage({ page }, product, level) {
  await openPage(page, '#FramMenu1_IWImageFile3', 'Declaração de Conformidade');
  await page.selectOption('#ListaProdutos', { label: product });
  if (level) await page.selectOption('#NGS', level);
}

/** "Concluir a Declaração" with nothing pending. */
async function conclude(company, product, level) {
  await openDeclarationPage(company, product, level);
  const seen = company.dialogs.length;
  await company.page.click('#IWButton3');
  await waitFor(() => company.dialogs.slice(seen).includes(DECLARED), `the declaration of ${product}`);
}

/** "Emitir Declaração": the printed declaration's window, with its number and code. */
async function print(company, product) {
  await openDeclarationPage(company, product);
  const [window] = await Promise.all([company.context.waitForEvent('page'), company.page.click('#IWButton4')]);
  await window.waitForLoadState();
  const text = await window.textContent('main');
  const number = text.match(/Número\s*(\d+)/)[1];
  const code = text.match(/Código de autenticação\s*(\{[0-9A-F-]{36}\})/)[1];
  return { window, text, number, code };
}

/** The staff tick (or untick) "Autorizar publicação" of the product and save. */
async function review(staff, product, authorised) {
  await openStaffList(staff);
  await staff.page.click(`#GrdAssociado >> text="${product}"`);
  await staff.page.waitForSelector('#RegionDetalhe');
  await staff.page.setChecked('#IWDBCheckBox1', authorised);
  await staff.page.click('#IWButton1');
  await staff.page.waitForSelector('#RegionGrid');
}

function openStaffList(staff) {
  return openPage(staff.page, '#FramMenu1_IWImageFile5', 'Cadastro de Empresas e Produtos');
}

async function staffStatus(staff, product) {
  const row = staff.page.locator('#GrdAssociado tr', { hasText: product });
  return (await row.textContent()).replace(/\s+/g, ' ');
}

/** What the verifier reads of a declaration, from the service's page. */
async function verify(verifier, number, code) {
  const service = new URL(SERVICE_BASE, site.url).href;
  await verifier.goto(`${service}/verificar?numero=${number}&codigo=${encodeURIComponent(code)}`);
  return verifier.textContent('main');
}

/** The public list's lines, as the verifier sees them. */
async function publicList(verifier) {
  await verifier.goto(new URL(`${SERVICE_BASE}/listafase1`, site.url).href);
  return verifier.$$eval('tbody tr', (rows) => rows.map((row) =>
    Array.from(row.cells, (cell) => cell.textContent.trim()).join(' ')));
}

test('two companies declare, the secretariat reviews, one product changes and is declared again', async () => {
  const clinic = await logIn('CLINSOFT', 'c1');
  const hospital = await logIn('HOSPSIS', 'h1');
  const staff = await logIn('ADMIN', 'admin123');
  const verifierContext = await browser.newContext();
  const verifierViolations = policyViolations(verifierContext);
  const verifier = await verifierContext.newPage();

  // The clinic answers its questionnaire in the service's window; the print it then emits keeps that
  // window's token alive.
  await openDeclarationPage(clinic, 'Prontuário Alfa', 'NGS 2');
  const [questionnaire] = await Promise.all([clinic.context.waitForEvent('page'), clinic.page.click('#IWButton1')]);
  await questionnaire.waitForLoadState();
  const questions = await questionnaire.$$eval('tr[id^="q"]', (rows) => rows.map((row) => row.id.slice(1)));
  for (const question of questions) {
    await Promise.all([questionnaire.waitForNavigation(), questionnaire.click(`#q${question} button[value="1"]`)]);
  }
  await conclude(clinic, 'Prontuário Alfa', 'NGS 2');
  const first = await print(clinic, 'Prontuário Alfa');
  assert.match(first.text, /aguardando a análise da secretaria[\s\S]*Clínica Soft Ltda[\s\S]*Prontuário Alfa[\s\S]*NGS 2/);
  const qr = first.window.locator('svg[role="img"]');
  assert.match(await qr.getAttribute('aria-label'), new RegExp(`declaração nº ${first.number}$`));
  assert.ok((await qr.boundingBox()).width >= 100, 'the QR code is drawn');
  const verification = await first.window.getAttribute('main a[href*="verificar"]', 'href');
  assert.ok(decodeURIComponent(verification).endsWith(`numero=${first.number}&codigo=${first.code}`), verification);
  await screenshot(first.window, 'publication-declaration.png');
  await first.window.close();
  await questionnaire.reload();
  assert.match(await questionnaire.textContent('.progresso'), /21 de 21 requisitos respondidos/);
  await questionnaire.close();

  await conclude(hospital, 'Agenda Beta', 'NGS 1');
  const beta = await print(hospital, 'Agenda Beta');
  await beta.window.close();

  // Not reviewed yet: the secretariat sees it, the public does not.
  await openStaffList(staff);
  assert.match(await staffStatus(staff, 'Prontuário Alfa'), /Aguardando análise - Fase I/);
  assert.deepEqual(await publicList(verifier), []);
  assert.match(await verify(verifier, first.number, first.code), /aguardando a análise da secretaria/);
  const printedToAnyone = await verifier.goto(new URL(`${SERVICE_BASE}/declaracao?produto=90`, site.url).href);
  assert.equal(printedToAnyone.status(), 404);
  assert.doesNotMatch(await verifier.textContent('main'), new RegExp(first.code.slice(1, 9)));

  // Reviewed and authorised: published, and the company told.
  await review(staff, 'Prontuário Alfa', true);
  await review(staff, 'Agenda Beta', true);
  assert.match(await staffStatus(staff, 'Prontuário Alfa'), /Declarado conforme - Fase I/);
  const told = await waitFor(() => smtp.messages().find((m) => m.subject === 'Publicação autorizada - Declaração de Conformidade' &&
    m.rcpt_tos.includes('contato@clinsoft.example')), 'the company\'s mail');
  assert.match(told.body, new RegExp(`Declaração de Conformidade nº ${first.number}`));
  assert.deepEqual(await publicList(verifier), [
    `Clínica Soft Ltda Prontuário Alfa 1.0 NGS 2 ${first.number} ${first.text.match(/Data\s*(\d{2}\/\d{2}\/\d{4})/)[1]}`,
    `Hospital Sistemas SA Agenda Beta 3.0 NGS 1 ${beta.number} ${beta.text.match(/Data\s*(\d{2}\/\d{2}\/\d{4})/)[1]}`]);
  // Each entry leads to its verification.
  await verifier.click(`tbody a:text-is("${first.number}")`);
  assert.match(await verifier.textContent('main'), /Declaração de Conformidade válida\.[\s\S]*Prontuário Alfa/);

  // The clinic renames its product: the declaration stands as declared, and says the product changed.
  await openPage(clinic.page, '#FramMenu1_IWImageFile5', 'Cadastro de Produtos');
  await clinic.page.click('#IWDBNavigator1_edit');
  await clinic.page.waitForSelector('#RegionDetalhe');
  await clinic.page.fill('#TIWDBAdvEdit9', 'Prontuário Alfa Plus');
  await clinic.page.fill('#TIWDBAdvEdit1', '2.0');
  await clinic.page.click('#IWButton1');
  await clinic.page.waitForSelector('#RegionGrid');
  const renamed = await verify(verifier, first.number, first.code);
  assert.match(renamed, /Declaração de Conformidade válida\.[\s\S]*Prontuário Alfa[\s\S]*1\.0/);
  assert.match(renamed, /Os dados do produto ou da empresa foram alterados depois da declaração\./);
  assert.doesNotMatch(renamed, /Plus/);
  assert.match((await publicList(verifier))[0], /Prontuário Alfa 1\.0/);

  // Declared again: a new number, awaiting review; the first is replaced by it.
  await conclude(clinic, 'Prontuário Alfa Plus', 'NGS 1');
  const second = await print(clinic, 'Prontuário Alfa Plus');
  assert.notEqual(second.number, first.number);
  assert.match(second.text, /aguardando a análise[\s\S]*Prontuário Alfa Plus[\s\S]*2\.0[\s\S]*NGS 1/);
  await second.window.close();
  assert.match(await verify(verifier, first.number, first.code),
    new RegExp(`substituída pela declaração nº ${second.number}`));
  assert.match(await verify(verifier, second.number, second.code), /aguardando a análise da secretaria/);
  assert.deepEqual((await publicList(verifier)).map((line) => line.split(' ').slice(0, 3).join(' ')), ['Hospital Sistemas SA']);
  await openStaffList(staff);
  assert.match(await staffStatus(staff, 'Prontuário Alfa Plus'), /Aguardando análise - Fase I/);

  // Authorised again: the list shows the new declaration; the verifier checks both numbers.
  await review(staff, 'Prontuário Alfa Plus', true);
  const lines = await publicList(verifier);
  assert.match(lines[0], new RegExp(`^Clínica Soft Ltda Prontuário Alfa Plus 2\\.0 NGS 1 ${second.number} `));
  await verifier.click(`tbody a:text-is("${second.number}")`);
  assert.match(await verifier.textContent('main'), /Declaração de Conformidade válida\.[\s\S]*Prontuário Alfa Plus/);
  await screenshot(verifier, 'publication-verification.png');
  assert.match(await verify(verifier, first.number, first.code), new RegExp(`substituída pela declaração nº ${second.number}`));

  for (const who of [clinic, hospital, staff]) {
    assert.deepEqual(who.violations, [], 'the pages keep to their policy');
    await who.context.close();
  }
  assert.deepEqual(verifierViolations, [], 'the service\'s pages keep to their policy');
  await verifierContext.close();
});
