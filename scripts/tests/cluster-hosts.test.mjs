// What must hold across the hosts of run-cluster.sh, in Debian's Chromium through nginx over HTTPS, each
// browser's session pinned to a host by its id: a company registers on one host; two companies
// concluding at the same moment on two hosts get distinct numbers and each notification is mailed once (a real SMTP peer counts them); a
// questionnaire token made on one host answers on another; a right taken on one host is gone at the next
// click of a session on another; log-in guessing on one account is limited on every host; a host killed
// mid-session leaves the others' sessions going and its own with a fresh login page; SIGTERM lets a
// request in flight finish and the host exits within its drain bound.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { DECLARED, launchBrowser, answerDialogs, waitForTitle, waitFor, startSmtpPeer, ownLoopbackAddress, SERVICE_BASE }
  from '../../tests/browser/support/site.mjs';
import { makeCluster } from './support/cluster.mjs';

const LOGIN_TITLE = 'Login de Acesso ao Sistema';
const MENU_TITLE = 'Certificação TAVO-KEM - Menu Principal';
const DECLARATION_TITLE = 'Declaração de Conformidade';
const NOTIFICATION = 'Nova Declaração de Conformidade';
const SMTP_ADDRESS = ownLoopbackAddress(83);
// make-deploy-config.sh's default, which run-cluster.sh keeps.
const DRAIN_SECONDS = 20;
// The wait after the guessing of one account has used its free failures: long enough to be told apart.
const FIRST_WAIT_SECONDS = 30;

let cluster;
let smtp;
let browser;

before(async () => {
  smtp = await startSmtpPeer(SMTP_ADDRESS);
  cluster = await makeCluster({
    hosts: 3,
    settings: { EmailPrincipal: 'certificacao@localhost', SenhaInicialUsuarios: 'Inicial7', smtp: SMTP_ADDRESS,
      EsperaInicialPorLogin: String(FIRST_WAIT_SECONDS) }
  });
  await cluster.start();
  cluster.sql(`
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) values (6, 1, 500, 'Clínica Alfa', 'ALFA', 'alfa1', 'A');
    insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (500, 1, 6, 1);
    insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (500, 'Clínica Alfa Ltda', 'ALFA', 'alfa1');
    insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (90, 500, 'Agenda Alfa');
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMPRESAPADRAO, TIPO) values (6, 1, 310, 'Lúcia Prado', 'LUCIA', 'lucia1', 0, 'U');
    insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (310, 4, 6, 1);
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) values (6, 1, 320, 'Tentado', 'TENTADO', 'certa1', 'U');
    insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) values (6, 1, 330, 'Drenado', 'DRENADO', 'certa1', 'U');
    insert into FALHAS_LOGIN (SISTEMA, EMPRESA, USUARIO, FALHAS, ULTIMA) values (6, 1, 330, 1, current_timestamp);`);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await cluster?.remove();
  smtp?.stop();
});

/** A new visitor whose session lives on that node: resolves to { context, page, dialogs }. */
async function visitOn(node) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1200, height: 900 } });
  // The start page alone names the session's host: the browser loads the page of the first one on it.
  for (let start = 0; start < 60; ++start) {
    const answer = await context.request.get(new URL('/certificacao/', cluster.url).href);
    const address = (await answer.text()).match(/href="(\/certificacao\/s\/[^"]+)"/)?.[1];
    if (!address?.startsWith(`/certificacao/s/${node}.`)) continue;
    const page = await context.newPage();
    const dialogs = answerDialogs(page);
    await page.goto(new URL(address, cluster.url).href);
    await page.waitForSelector('#edtUsuario');
    return { context, page, dialogs };
  }
  throw new Error(`no new session on ${node}`);
}

async function tryLogIn(visit, login, password) {
  const before = visit.dialogs.length;
  await visit.page.fill('#edtUsuario', login);
  await visit.page.fill('#edtSenha', password);
  await visit.page.click('#IWButton4');
  return waitFor(() => visit.dialogs.length > before && visit.dialogs[before], `the answer to ${login}'s log-in`);
}

async function logInOn(node, login, password) {
  const visit = await visitOn(node);
  await visit.page.fill('#edtUsuario', login);
  await visit.page.fill('#edtSenha', password);
  await visit.page.click('#IWButton4');
  await waitForTitle(visit.page, MENU_TITLE);
  return visit;
}

const portOf = (node) => cluster.ports.hosts[Number(node.slice(1)) - 1];

/** The first column of the rows a select gives (isql's list form, the column named V). */
function column(select) {
  return [...cluster.sql(`set list on; ${select};`).matchAll(/^V\s+(.*)$/gm)].map((match) => match[1].trim());
}

/** A company registers on the site in a session of that node's and lands on the main menu, logged in. */
async function registerOn(node, fields) {
  const visit = await visitOn(node);
  await visit.page.click('#IWButton5');
  await waitForTitle(visit.page, 'Cadastro de Empresas/Instituições');
  for (const [id, value] of Object.entries(fields)) await visit.page.fill(`#${id}`, value);
  await visit.page.selectOption('#IWDBComboBox1', 'PR');
  await visit.page.click('#IWButton1');
  await waitForTitle(visit.page, MENU_TITLE);
  return visit;
}

test('a company registers; two hosts conclude at once: distinct numbers, each notification mailed once; tokens answer on any host', async () => {
  const beta = await registerOn('n2', { IWDBEdit1: 'Clínica Beta Ltda', IWDBEdit6: 'Curitiba',
    IWDBEdit10: 'contato@beta.com.br', IWDBEdit13: '98.765.432/0001-10', IWDBEdit16: 'beta', IWDBEdit17: 'Beta12',
    ConfirmaSenha: 'Beta12' });
  const [betaCode] = column("select CODIGO as V from CERT_EMPRESAS where LOGIN='BETA'");
  assert.ok(betaCode, 'the registration is stored');
  cluster.sql(`insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (91, ${betaCode}, 'Agenda Beta');`);
  const companies = [
    { node: 'n1', other: 'n2', login: 'ALFA', password: 'alfa1', product: 90, name: 'Agenda Alfa' },
    { node: 'n2', other: 'n3', product: 91, name: 'Agenda Beta', ...beta }
  ];
  for (const company of companies) {
    if (!company.page) Object.assign(company, await logInOn(company.node, company.login, company.password));
    const { page, context } = company;
    await page.click('#FramMenu1_IWImageFile3');
    await waitForTitle(page, DECLARATION_TITLE);
    await page.selectOption('#ListaProdutos', { label: company.name });
    await page.selectOption('#NGS', 'NGS 1');
    const [questionnaire] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton1')]);
    const address = new URL(questionnaire.url());
    await questionnaire.close();
    assert.equal(address.pathname, `${SERVICE_BASE}/questionario`);
    // The token the site's host made, checked by another host's questionnaire service.
    const elsewhere = await cluster.getFromHost(portOf(company.other), address.pathname + address.search);
    assert.equal(elsewhere.status, 200, `${company.login} on ${company.other}: ${elsewhere.body}`);
    assert.match(elsewhere.body, new RegExp(company.name));
  }
  // The service stores the answers: all met.
  cluster.sql('update CERT_QUEST_PRODUTOS set RESPOSTA=\'1\' where PRODUTO in (90, 91);');

  await Promise.all(companies.map(({ page }) => page.click('#IWButton3')));
  for (const { dialogs, login } of companies) await waitFor(() => dialogs.includes(DECLARED), `${login}'s declaration`);
  const numbers = column('select NUM_DECLARACAO as V from CERT_DECLARACOES where PRODUTO in (90, 91)');
  assert.equal(numbers.length, 2);
  assert.notEqual(numbers[0], numbers[1]);

  // Each host queued one; every host's outbox reads the table.
  const notifications = () => smtp.messages().filter((message) => message.subject === NOTIFICATION);
  await waitFor(() => notifications().length >= 2, 'the two notifications');
  // A mail sent twice would come in meanwhile.
  await new Promise((done) => setTimeout(done, 2000));
  assert.deepEqual(notifications().map(({ body }) => body.match(/A empresa (.*) concluiu/)[1]).sort(),
    column("select NOME as V from USUARIOS where LOGIN in ('ALFA', 'BETA') order by NOME"));
  for (const { context } of companies) await context.close();
});

test("a right taken on one host is gone at the next click of a session on another", async () => {
  const colleague = await logInOn('n2', 'LUCIA', 'lucia1');
  await colleague.page.click('#FramMenu1_IWImageFile14');
  await waitForTitle(colleague.page, 'Usuários do Sistema');

  const admin = await logInOn('n1', 'ADMIN', 'admin123');
  await admin.page.click('#FramMenu1_IWImageFile14');
  await waitForTitle(admin.page, 'Usuários do Sistema');
  await admin.page.click('.wf-dbgrid-link:text("Lúcia Prado")');
  await admin.page.waitForFunction(() => document.querySelector('.wf-dbgrid-current')?.textContent.includes('LUCIA'));
  await admin.page.selectOption('#LstUsuPermissoes', { label: 'Secretaria' });
  await admin.page.click('#BtnEsquerda');
  await admin.page.waitForFunction(() => document.querySelectorAll('#LstUsuPermissoes option').length === 0);

  await colleague.page.selectOption('#LstPermissoes', { label: 'Auditores' });
  await colleague.page.click('#Btndireita');
  await waitForTitle(colleague.page, MENU_TITLE);
  await waitFor(() => colleague.dialogs.length > 0, 'the message');
  assert.deepEqual(colleague.dialogs, ['O seu acesso à página "Usuários do Sistema" foi retirado.']);
  await admin.context.close();
  await colleague.context.close();
});

test('log-in guessing on one account is limited on every host', async () => {
  const guesser = await visitOn('n1');
  const answers = [];
  while (answers.length < 8 && !/^Aguarde/.test(answers.at(-1) ?? '')) answers.push(await tryLogIn(guesser, 'TENTADO', 'errada'));
  assert.equal(answers.at(-1), `Aguarde ${FIRST_WAIT_SECONDS} segundos e tente novamente.`, answers.join(' | '));
  assert.ok(answers.slice(0, -1).every((answer) => answer === 'Senha Inválida'), answers.join(' | '));
  // Another host, another browser: even the right password waits, as the database counts the account's failures.
  const elsewhere = await visitOn('n2');
  const answer = await tryLogIn(elsewhere, 'TENTADO', 'certa1');
  const seconds = Number(answer.match(/^Aguarde (\d+) segundos e tente novamente\.$/)?.[1]);
  assert.ok(seconds > FIRST_WAIT_SECONDS - 10 && seconds <= FIRST_WAIT_SECONDS, answer);
  assert.equal(await elsewhere.page.title(), LOGIN_TITLE);
  await guesser.context.close();
  await elsewhere.context.close();
});

test("a host killed mid-session: the others' sessions go on, its own get a fresh login page", async () => {
  const survivor = await logInOn('n1', 'BETA', 'Beta12');
  const orphan = await logInOn('n3', 'ALFA', 'alfa1');
  process.kill(cluster.hostPid('n3'), 'SIGKILL');
  await waitFor(() => !cluster.hostPid('n3'), 'host n3 gone');

  await survivor.page.click('#FramMenu1_IWImageFile3');
  await waitForTitle(survivor.page, DECLARATION_TITLE);
  await orphan.page.click('#FramMenu1_IWImageFile3');
  await waitForTitle(orphan.page, LOGIN_TITLE);
  await orphan.page.waitForSelector('#edtUsuario');
  assert.doesNotMatch(new URL(orphan.page.url()).pathname, /\/s\/n3\./);
  assert.deepEqual(orphan.dialogs, [], 'no error');
  for (let visitor = 0; visitor < 4; ++visitor) {
    const { id, page } = await cluster.newSession();
    assert.equal(page.status, 200);
    assert.match(page.body, /id="edtUsuario"/);
    assert.doesNotMatch(id, /^n3\./);
  }
  await survivor.context.close();
  await orphan.context.close();
});

test('SIGTERM: the request in flight finishes, new visitors go elsewhere, the host exits within its bound', async () => {
  const visit = await visitOn('n2');
  // The account's row of failed log-ins held by another transaction: the log-in below waits for it.
  const holder = spawn('isql-fb', ['-q', '-user', 'SYSDBA', cluster.databaseLocation()],
    { env: { ...process.env, ISC_PASSWORD: cluster.databasePassword() }, stdio: ['pipe', 'pipe', 'inherit'] });
  let held = '';
  holder.stdout.on('data', (chunk) => { held += chunk; });
  holder.stdin.write("update FALHAS_LOGIN set FALHAS=FALHAS where USUARIO=330; select 'held' from rdb$database;\n");
  await waitFor(() => held.includes('held'), 'the row held');

  await visit.page.fill('#edtUsuario', 'DRENADO');
  await visit.page.fill('#edtSenha', 'errada');
  await visit.page.click('#IWButton4');
  // The log-in's count of the failure waits on the server (this query's own text does not hold what it looks for).
  await waitFor(() => /^V\s+1$/m.test(cluster.sql("set list on; select count(*) as V from MON$STATEMENTS " +
    "where MON$STATE <> 0 and MON$SQL_TEXT containing 'update FALHAS' || '_LOGIN set';")), 'the log-in waiting');
  const pid = cluster.hostPid('n2');
  const signalled = Date.now();
  process.kill(pid, 'SIGTERM');

  // Meanwhile its start page turns visitors away, and nginx sends them to another host.
  await waitFor(async () => (await cluster.getFromHost(portOf('n2'), '/certificacao/')).status === 503, 'n2 draining');
  const { id, page } = await cluster.newSession();
  assert.match(page.body, /id="edtUsuario"/);
  assert.match(id, /^n1\./);

  assert.deepEqual(visit.dialogs, [], 'the log-in still waits');
  holder.stdin.end('rollback;\n');
  await waitFor(() => visit.dialogs.length > 0, 'the answer to the log-in in flight');
  assert.deepEqual(visit.dialogs, ['Senha Inválida']);
  await waitFor(() => !cluster.hostPid('n2'), 'host n2 gone');
  const seconds = (Date.now() - signalled) / 1000;
  assert.ok(seconds < DRAIN_SECONDS + 3, `${seconds} s`);
  assert.match(cluster.output(), /parado \(0 pedidos cortados\)/);
  await visit.context.close();
});
