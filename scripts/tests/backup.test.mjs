// Backup and restore of the site's database on the tests' Firebird server: a
// company registers, adds a product, answers the questionnaire in the
// service's window and concludes its declaration, all in Debian's Chromium
// through the site; then backup-database.sh runs while the site runs, keeps
// the newest KEEP backups (mode 0600), and restore-check.sh finds that
// declaration in a site started on the restored database (awaiting the
// secretariat's review, as it was made), refuses a wrong code and leaves no
// scratch database behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DECLARED, deploySite, launchBrowser, answerDialogs, serverAvailable, waitForTitle, waitFor, ownLoopbackAddress }
  from '../../tests/browser/support/site.mjs';

const scripts = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const skip = !serverAvailable() && 'no Firebird server for tests';

let site;
let browser;
let backups;

before(async () => {
  if (skip) return;
  // Mail goes nowhere: nothing listens there, and the outbox tries again later.
  site = await deploySite({ name: 'backup', smtp: ownLoopbackAddress(79), onServer: true, withService: true });
  browser = await launchBrowser();
  backups = fs.mkdtempSync(path.join(os.tmpdir(), 'site-backups-'));
});

after(async () => {
  await browser?.close();
  await site?.stop();
  if (backups) fs.rmSync(backups, { recursive: true, force: true });
});

/** Runs one of the scripts on the site's configuration; resolves to { status, output }. */
function runScript(script, args = [], env = {}) {
  const result = spawnSync('bash', [path.join(scripts, script), ...args,
    path.join(site.folder, 'syst_conf_control.ini'), backups], { env: { ...process.env, ...env }, encoding: 'utf8' });
  return { status: result.status, output: result.stdout + result.stderr };
}

/** A company's declaration made through the site: resolves to its number and code. */
async function declareThroughTheSite() {
  const context = await browser.newContext();
  const page = await context.newPage();
  const dialogs = answerDialogs(page);
  await page.goto(site.url);
  await page.click('#IWButton5');
  await waitForTitle(page, 'Cadastro de Empresas/Instituições');
  for (const [id, value] of Object.entries({ IWDBEdit1: 'Backup Sistemas Ltda', IWDBEdit6: 'Recife',
    IWDBEdit10: 'contato@backupsistemas.com.br', IWDBEdit13: '11.222.333/0001-81', IWDBEdit16: 'backupsis',
    IWDBEdit17: 'Senha7', ConfirmaSenha: 'Senha7' })) await page.fill(`#${id}`, value);
  await page.selectOption('#IWDBComboBox1', 'PE');
  await page.click('#IWButton1');
  await waitForTitle(page, 'Certificação TAVO-KEM - Menu Principal');

  await page.click('#FramMenu1_IWImageFile5');
  await waitForTitle(page, 'Cadastro de Produtos');
  await page.click('#IWDBNavigator1_insert');
  await page.waitForSelector('#RegionDetalhe');
  await page.fill('#TIWDBAdvEdit9', 'Arquivo Clínico');
  await page.fill('#TIWDBAdvEdit1', '2.0');
  await page.selectOption('#IWDBComboBox1', 'Linux');
  await page.click('#IWButton1');
  await page.waitForSelector('#RegionGrid');

  await page.click('#FramMenu1_IWImageFile3');
  await waitForTitle(page, 'Declaração de Conformidade');
  await page.selectOption('#ListaProdutos', { label: 'Arquivo Clínico' });
  await page.selectOption('#NGS', 'NGS 1');
  const [questionnaire] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton1')]);
  await questionnaire.waitForLoadState();
  const questions = await questionnaire.$$eval('tr[id^="q"]', (rows) => rows.map((row) => row.id.slice(1)));
  for (const question of questions) {
    await Promise.all([questionnaire.waitForNavigation(), questionnaire.click(`#q${question} button[value="1"]`)]);
  }
  await questionnaire.close();
  await page.click('#IWButton3');
  await waitFor(() => dialogs.includes(DECLARED), 'the declaration alert');

  const [declaration] = await Promise.all([context.waitForEvent('page'), page.click('#IWButton4')]);
  await declaration.waitForLoadState();
  const printed = await declaration.textContent('main');
  await context.close();
  return { number: printed.match(/Número\s*(\d+)/)[1],
    code: printed.match(/Código de autenticação\s*(\{[0-9A-F-]{36}\})/)[1] };
}

function scratchDatabases() {
  const folder = process.env.FIREBIRD_TEST_SERVER.slice(process.env.FIREBIRD_TEST_SERVER.indexOf(':') + 1);
  return fs.readdirSync(folder).filter((name) => name.startsWith('restore-check-'));
}

test('a declaration made before the backup is found in the restored database', { skip }, async () => {
  const { number, code } = await declareThroughTheSite();

  // Three backups while the site runs; the newest two are kept.
  const made = [];
  for (let round = 0; round < 3; ++round) {
    const backup = runScript('backup-database.sh', [], { KEEP: '2' });
    assert.equal(backup.status, 0, backup.output);
    made.push(backup.output.match(/em (\S+\.fbk\.gz)/)[1]);
  }
  const kept = fs.readdirSync(backups).sort();
  assert.deepEqual(kept, made.slice(1).map((file) => path.basename(file)));
  for (const file of kept) {
    const status = fs.statSync(path.join(backups, file));
    assert.equal(status.mode & 0o777, 0o600, `${file} is readable by others`);
    assert.deepEqual([...fs.readFileSync(path.join(backups, file)).subarray(0, 2)], [0x1f, 0x8b], `${file} is not gzip`);
  }

  const cases = [
    { name: 'the declaration named', args: ['--declaration', number, code], status: 0 },
    { name: 'the newest declaration in the backup', args: [], status: 0 },
    { name: 'a code one character off', args: ['--declaration', number, code.replace('}', '0}')], status: 1 },
  ];
  for (const { name, args, status } of cases) {
    const check = runScript('restore-check.sh', args);
    assert.equal(check.status, status, `${name}: ${check.output}`);
    if (status === 0) {
      assert.match(check.output, new RegExp(`a declaração ${number} foi encontrada \\(Declaração de Conformidade emitida, aguardando a análise`), name);
    }
    assert.deepEqual(scratchDatabases(), [], `${name}: a scratch database was left behind`);
  }
});
