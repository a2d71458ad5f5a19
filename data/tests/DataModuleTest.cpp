/*
 * Runs a session's data module against a real Firebird database: connecting from the configuration
 * file, drawing keys, the rules that run on insert and post, units of work, the mail queue and the
 * counts of failed log-ins. Most tests act on the datasets of DM() and then read the tables with
 * Scalar or another connection, so that what a dataset believes and what is stored are checked
 * apart. What the rules tell the user is read from Alerts(). Tests about competing parties open
 * further connections, modules or sessions on the same database. Query parameters are bound before
 * a dataset is opened, and a dataset is closed and opened again to see rows changed behind its
 * back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "common/testing/CapturedLog.h"
#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/LoginFailures.h"
#include "data/MailQueue.h"
#include "data/PasswordScrambling.h"
#include "data/SiteConnection.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Transaction.h"
#include "session/TUserSession.h"
#include "tests/support/SessionTestFixture.h"
#include "webform/ServerController.h"
#include "webform/Session.h"

namespace {

using DataModuleTest = SessionTestFixture;

/// The grants of a group, open as the groups page opens them.
database::ClientDataSet& OpenGrants(TDM& dm, int group) {
    // The reference returned is a member of dm, so it is usable only while dm lives. Company 1 and
    // system 6 match the grants these tests insert by hand.
    auto& grants = dm.CDSGrpPermissoes;
    grants.ParamByName("GRUPO").SetAsInteger(group);
    grants.ParamByName("EMPRESA").SetAsInteger(1);
    grants.ParamByName("SISTEMA").SetAsInteger(6);
    grants.Open();
    return grants;
}

// The vector goes in with a stale entry and is compared as a whole, so BDLogin has to replace what
// it is given, not add to it, and the order of the ten entries counts too.
TEST_F(DataModuleTest, LoginParametersComeFromTheFileAtEachConnect) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before BDLogin reads it.
    std::ofstream(std::filesystem::path(folder.Path()) / "syst_conf_control.ini")
        << "[Config]\nBD=servidor:/dados/cert.fdb\nUsuario=CERT\nPassword=" << ScrambleConfiguredPassword("s3gr3d0")
        << "\n";
    std::vector<std::string> params{"velho"};
    DM().BDLogin(params);
    const std::vector<std::string> expected = {"DriverName=Interbase",
                                               "Database=servidor:/dados/cert.fdb",
                                               "User_Name=CERT",
                                               "Password=s3gr3d0",
                                               "ServerCharSet=ISO8859_1",
                                               "SQLDialect=3",
                                               "CommitRetain=False",
                                               "WaitOnLocks=True",
                                               "Interbase TransIsolation=ReadCommited",
                                               "Trim Char=False"};
    EXPECT_EQ(params, expected);
}

// Scrambling keeps the length in bytes, changes any of these passwords that is not empty, and is
// undone by DecodificaSenha. The cases include bytes at the top of the range and a text with
// spaces and an accent.
TEST(PasswordScrambling, DecodesWhatTheDeployerWrote) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"masterkey", "masterkey"}, {"\xFB\xFF", "\xFB\xFF"}, {"Senha Com Espaço", "Senha Com Espaço"}};
    for (const auto& [password, expected] : cases) {
        SCOPED_TRACE(password);
        const std::string stored = ScrambleConfiguredPassword(password);
        EXPECT_EQ(stored.size(), password.size());
        if (!password.empty()) {
            EXPECT_NE(stored, password);
        }
        EXPECT_EQ(TDM::DecodificaSenha(stored), expected);
    }
    // Byte 2 comes back as 251, which is 2 - 7 + 256. Without the wrap the result would be
    // negative and fit no byte.
    EXPECT_EQ(TDM::DecodificaSenha("\x02"), "\xFB");  // wraps modulo 256
}

// No statement has run yet at the first check, so BD is still closed; it is Scalar that makes it
// connect. A failed connect leaves it closed, and the next statement tries again with what the
// file says by then.
TEST_F(DataModuleTest, ConnectsAtFirstUseAndRetriesAfterAFailedConnect) {
    EXPECT_FALSE(DM().BD.Connected());
    std::ofstream(std::filesystem::path(folder.Path()) / "syst_conf_control.ini")
        << "[Config]\nBD=" << folder.Path() << "/nao-existe.fdb\n";
    EXPECT_THROW(Scalar("select 1 from rdb$database"), database::DatabaseError);
    EXPECT_FALSE(DM().BD.Connected());
    // The helper writes a working database entry by itself; its argument only adds settings, such
    // as the Empresa line other tests pass.
    WriteConfiguration("");
    EXPECT_EQ(Scalar("select 1 from rdb$database"), 1);
    EXPECT_TRUE(DM().BD.Connected());
}

// A call draws from two generators: the one of the named table and ID_TRANSACAO. It leaves no
// transaction open behind it, whether it succeeds or throws.
TEST_F(DataModuleTest, GeraChaveDrawsFreshKeysAndOneTransactionIdentifier) {
    // gen_id with a step of 0 reads a generator without advancing it, so looking at the counter
    // does not disturb what is being counted.
    const std::int64_t transactionBefore = Scalar("select gen_id(ID_TRANSACAO, 0) from rdb$database");
    const std::int32_t first = DM().GeraChave("USUARIOS");
    const std::int32_t second = DM().GeraChave("USUARIOS");
    EXPECT_GT(second, first);
    EXPECT_GT(first, 1);  // past the seeded ADMIN account
    EXPECT_FALSE(DM().BD.InTransaction());
    // Two successful calls, one identifier each: the counter stands exactly 2 higher.
    EXPECT_EQ(Scalar("select gen_id(ID_TRANSACAO, 0) from rdb$database"), transactionBefore + 2);
    // An unknown name fails in the database. The check that follows matters because a transaction
    // left open here would swallow the session's next statements.
    EXPECT_THROW(DM().GeraChave("DESCONHECIDO"), database::DatabaseError);
    EXPECT_FALSE(DM().BD.InTransaction());
}

// Three sessions draw 30 keys each from one generator; 3 x 30 = 90 distinct values means that no
// key was handed out twice.
TEST_F(DataModuleTest, GeraChaveFromSessionsAtTheSameMomentNeverRepeats) {
    std::vector<std::vector<std::int32_t>> keys(3);
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, so no lock is needed. The outer vector already
    // has its three elements and never grows, which keeps the captured references valid.
    for (auto& drawn : keys)
        threads.emplace_back([&drawn, this] {
            webform::Session other("outra", "x", controller);
            other.SetData(std::make_unique<TUserSession>());
            // CurrentDM() finds its module through the current session, so the scope has to stay
            // alive while the keys are drawn. With its own session, each thread works on its own
            // module and connection.
            const webform::CurrentSessionScope otherScope(other);
            for (int i = 0; i < 30; ++i) drawn.push_back(CurrentDM().GeraChave("PRODUTOS"));
        });
    // The vectors may be read only after the joins; before that the threads could still be writing
    // to them.
    for (auto& thread : threads) thread.join();
    std::set<std::int32_t> distinct;
    for (const auto& drawn : keys) distinct.insert(drawn.begin(), drawn.end());
    EXPECT_EQ(distinct.size(), 90u);
}

// The post rule checks the login before it draws a key. A refused post therefore costs no key and
// leaves the row in insert state, where the user can correct it and post again.
TEST_F(DataModuleTest, NewAccountsCheckTheLoginAndTakeKeyCompanyAndInitialPassword) {
    WriteConfiguration("Empresa=1\n");
    auto& usuarios = DM().CDSUsuarios;
    usuarios.ParamByName("SISTEMA").SetAsInteger(6);
    usuarios.ParamByName("EMPRESA").SetAsInteger(1);
    usuarios.Open();
    // Read before the first post, to tell later whether the refused attempt used up a key.
    const std::int64_t keyBefore = Scalar("select gen_id(GEN_CHAVE_USUARIOS, 0) from rdb$database");

    usuarios.Append();
    usuarios.FieldByName("NOME").SetAsString("Outro Administrador");
    usuarios.FieldByName("LOGIN").SetAsString("ADMIN");
    usuarios.FieldByName("EMPRESAPADRAO").SetAsInteger(0);
    usuarios.FieldByName("TIPO").SetAsString("U");
    // The refusal reaches the caller as Abort, while the text for the user arrives through the
    // alerts and MensagemPendente.
    EXPECT_THROW(usuarios.Post(), database::Abort);
    EXPECT_EQ(Alerts(), std::vector<std::string>{"Login já existente, informe outro"});
    EXPECT_EQ(TUserSession::Current().MensagemPendente, "ERRO GRAVAÇÃO");
    EXPECT_EQ(usuarios.State(), database::DataSetState::Insert);
    EXPECT_EQ(Scalar("select count(*) from USUARIOS where LOGIN='ADMIN'"), 1);
    EXPECT_EQ(Scalar("select gen_id(GEN_CHAVE_USUARIOS, 0) from rdb$database"), keyBefore);

    // This is still the same inserted row: only the login is corrected, and NOME, EMPRESAPADRAO
    // and TIPO keep what was typed before the refusal.
    usuarios.FieldByName("LOGIN").SetAsString("MARIA");
    // A password sent by the page must not survive: the stored row is expected to hold the initial
    // one instead.
    usuarios.FieldByName("SENHA").SetAsString("da-pagina");
    usuarios.Post();
    EXPECT_EQ(usuarios.State(), database::DataSetState::Browse);
    // The key is keyBefore + 1, the first one drawn since the count was read, and company and
    // system were filled in without the test setting them.
    EXPECT_EQ(Scalar("select count(*) from USUARIOS where LOGIN='MARIA' and SENHA='inicial1' and EMPRESA=1 and "
                     "SISTEMA=6 and CODIGO=" + std::to_string(keyBefore + 1)),
              1);
}

TEST_F(DataModuleTest, TheCompanyNumberIsTheOnePublishedWhenTheSessionStarted) {
    // Returns the company that the insert rule gives a new grant, after checking that
    // BindSiteNumbers gave the query the same one. If the two differed, a new grant would not
    // belong to the list it was added to.
    const auto grantCompany = [this] {
        auto& grants = DM().CDSGrpPermissoes;
        // The dataset is closed first because the lambda runs twice, and the second run must open
        // the query with the numbers valid by then.
        grants.Close();
        DM().BindSiteNumbers(grants);
        // The group is no site number, so BindSiteNumbers leaves it to the caller.
        grants.ParamByName("GRUPO").SetAsInteger(2);
        grants.Open();
        grants.Append();
        const std::int64_t company = grants.FieldByName("EMPRESA").AsInteger();
        const std::int64_t bound = grants.ParamByName("EMPRESA").AsInteger();
        // The row served only to show the rule's value; cancelling keeps an incomplete grant out
        // of the table.
        grants.Cancel();
        EXPECT_EQ(bound, company) << "the rule and the query agree";
        return company;
    };
    // The file changes: the rules keep the published number until a new session publishes it.
    WriteConfiguration("Empresa=2\n");
    // The file already says 2, but the published number is still 1. Only Load, called next, makes
    // the new one count.
    EXPECT_EQ(grantCompany(), 1);
    SiteConfiguration::Load();
    EXPECT_EQ(grantCompany(), 2);
    // A number that is none fails the operation that needs it, and nothing else.
    WriteConfiguration("Empresa=dois\n");
    // Load accepts the unusable text without complaint. The conversion fails later, in
    // BindSiteNumbers, so statements that need no company number go on working.
    SiteConfiguration::Load();
    EXPECT_THROW(DM().BindSiteNumbers(DM().CDSGrpPermissoes), std::invalid_argument);
    EXPECT_EQ(Scalar("select 1 from rdb$database"), 1);
}

TEST_F(DataModuleTest, TheSitesLogLinesNameTheSessionTheyServe) {
    platform::log::testing::CapturedLog log;
    site::LogInfo("dentro da sessão");
    // Ending the scope leaves no current session, so the next line is logged without a name. The
    // session object itself lives on, which is why its LogName can still be asked for below.
    scope.reset();
    site::LogInfo("fora de qualquer sessão");
    EXPECT_TRUE(log.Contains("site: " + session->LogName() + ": dentro da sessão")) << log.Text();
    EXPECT_TRUE(log.Contains("site: fora de qualquer sessão")) << log.Text();
}

// Unlike a refused new account, a change the database refuses here does not throw from Post: it
// raises an alert, stays in the change log with its error, and goes out again with the next post.
TEST_F(DataModuleTest, ARejectedChangeIsReportedKeptAndSentAgain) {
    platform::log::testing::CapturedLog log;
    Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (900, 77, 'Prontuário')");
    TUserSession::Current().CodigoUsuario = 77;
    auto& produtos = DM().SDSProdutos;
    produtos.ParamByName("empresa").SetAsInteger(77);
    produtos.Open();

    // A second module has its own connection. It changes NOME after produtos has read the row, so
    // the row held by produtos is out of date.
    TDM otherSession;
    otherSession.BD.Execute("update CERT_PRODUTOS set NOME='Mudado por outro' where CODIGO=900");
    produtos.Edit();
    // Only VERSAO is edited, yet the update is refused because of NOME: the row is matched by the
    // values read earlier, not by its key alone.
    produtos.FieldByName("VERSAO").SetAsString("2.0");
    produtos.Post();
    EXPECT_EQ(Alerts(), std::vector<std::string>{"Erro ao realizar a gravação dos dados"});
    EXPECT_EQ(produtos.ChangeCount(), 1);
    // Never shown as saved: the row is pending and marked, and the database's reason is in the log.
    EXPECT_EQ(produtos.UpdateStatus(), database::RecordStatus::Modified);
    EXPECT_FALSE(produtos.UpdateError().empty());
    EXPECT_TRUE(log.Contains("gravação recusada pelo banco de dados (alteração em CERT_PRODUTOS)"))
        << log.Text();

    // With the old name back, the stored row matches again what produtos read, and the pending
    // update can find it.
    otherSession.BD.Execute("update CERT_PRODUTOS set NOME='Prontuário' where CODIGO=900");
    produtos.Edit();
    produtos.FieldByName("AMBIENTE").SetAsString("Linux");
    // One post sends both edits: VERSAO, pending since the refusal, and AMBIENTE, typed just now.
    // Success also clears the error kept with the row.
    produtos.Post();
    EXPECT_EQ(produtos.ChangeCount(), 0);
    EXPECT_TRUE(produtos.UpdateError().empty());
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=900 and VERSAO='2.0' and AMBIENTE='Linux'"), 1);
}

// Three datasets post inside one unit of work, first without and then with a commit. The tables
// must show all three rows or none, and the datasets must know which of their changes still have
// to be sent.
TEST_F(DataModuleTest, PostsInAUnitOfWorkAreStoredWhenItCommitsAndPendingAgainWhenItRollsBack) {
    // The insert rule of the products takes the company from here, so the rows made below are
    // found again by EMPRESA=70.
    TUserSession::Current().CodigoUsuario = 70;
    auto& usuarios = DM().CDSUsuarios;
    auto& grupos = DM().CDSGrupos;
    auto& produtos = DM().SDSProdutos;
    for (auto* dataset : {&usuarios, &grupos}) {
        dataset->ParamByName("SISTEMA").SetAsInteger(6);
        dataset->ParamByName("EMPRESA").SetAsInteger(1);
    }
    produtos.ParamByName("empresa").SetAsInteger(70);
    // The current values of the three key generators, read without advancing them. Comparing them
    // before and after a pass shows that one key was drawn for each row.
    const auto keys = [this] {
        return std::vector<std::int64_t>{Scalar("select gen_id(GEN_CHAVE_USUARIOS, 0) from rdb$database"),
                                         Scalar("select gen_id(GEN_CHAVE_GRUPOS, 0) from rdb$database"),
                                         Scalar("select gen_id(GEN_CHAVE_PRODUTOS, 0) from rdb$database")};
    };
    // Counts the three rows together: 0 when nothing was stored, 3 when the user, the group and
    // the product all were.
    const auto stored = [this] {
        return Scalar("select count(*) from USUARIOS where LOGIN='UNIDADE'") +
               Scalar("select count(*) from GRUPOS where DESCRICAO='Unidade de trabalho'") +
               Scalar("select count(*) from CERT_PRODUTOS where EMPRESA=70");
    };
    // The rollback pass has to come first. Rows stored by a commit would still be there
    // afterwards, the login would be taken already, and a count of 0 could no longer be expected.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        for (auto* dataset : {&usuarios, &grupos, &produtos}) {
            // Closing drops the change that the rolled-back pass left pending; otherwise the
            // second pass would carry two changes in each dataset.
            dataset->Close();
            dataset->Open();
        }
        const std::vector<std::int64_t> before = keys();
        {
            // The inner block sets the lifetime of the unit of work: if it ends without Commit,
            // the destructor rolls back. The checks below need it to be over.
            UnitOfWork work(DM());
            usuarios.Append();
            usuarios.FieldByName("NOME").SetAsString("Unidade");
            usuarios.FieldByName("LOGIN").SetAsString("UNIDADE");
            usuarios.FieldByName("EMPRESAPADRAO").SetAsInteger(0);
            usuarios.FieldByName("TIPO").SetAsString("U");
            usuarios.Post();
            grupos.Append();
            grupos.FieldByName("SISTEMA").SetAsInteger(6);
            grupos.FieldByName("EMPRESA").SetAsInteger(1);
            grupos.FieldByName("DESCRICAO").SetAsString("Unidade de trabalho");
            grupos.Post();
            produtos.Append();
            produtos.FieldByName("NOME").SetAsString("Produto da unidade");
            produtos.Post();
            // A post that the database refuses may only raise an alert, so an empty list is needed
            // to know that all three rows were applied.
            EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
            if (commit) work.Commit();
        }
        // The keys were drawn and committed apart, whatever became of the unit of work.
        const std::vector<std::int64_t> after = keys();
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] + 1) << i;
        EXPECT_FALSE(DM().BD.InTransaction());
        // A separate connection sees only what is committed. Asking through DM() alone could not
        // tell stored rows from rows visible only inside an open transaction.
        database::Connection other;
        other.OnLogin = [this](std::vector<std::string>& params) { DM().BDLogin(params); };
        EXPECT_EQ(std::get<std::int64_t>(
                      other.Execute("select count(*) from CERT_PRODUTOS where EMPRESA=70").Rows[0][0]),
                  commit ? 1 : 0);
        EXPECT_EQ(stored(), commit ? 3 : 0);
        // What the rolled-back unit of work had applied waits in the datasets to be sent again.
        for (auto* dataset : {&usuarios, &grupos, &produtos})
            EXPECT_EQ(dataset->ChangeCount(), commit ? 0 : 1);
    }
}

// Group names in the membership list come from the same catalogue a page may be editing. The
// look-up must find row 40 while the cursor stays on row 41, since moving the cursor would post
// the half-typed edit.
TEST_F(DataModuleTest, LookedUpNamesNeverMoveOrWriteTheCatalogueAPageShows) {
    Execute("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 40, 'Auditoria')");
    Execute("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 41, 'Consulta')");
    Execute("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (1, 40, 6, 1)");
    auto& grupos = DM().CDSGrupos;
    grupos.ParamByName("SISTEMA").SetAsInteger(6);
    grupos.ParamByName("EMPRESA").SetAsInteger(1);
    // Ordered by code, so that Last lands on group 41 and not on the one whose name is looked up.
    grupos.SetIndexFieldNames("CODIGO");
    grupos.Open();
    // The page shows the last group, with an edit typed and not posted.
    grupos.Last();
    grupos.Edit();
    grupos.FieldByName("DESCRICAO").SetAsString("Consulta externa");

    auto& membros = DM().CDSGruposUsu;
    membros.ParamByName("USUARIO").SetAsInteger(1);
    membros.ParamByName("SISTEMA").SetAsInteger(6);
    membros.ParamByName("EMPRESA").SetAsInteger(1);
    membros.SetIndexFieldNames("GRUPO");
    membros.Open();
    // User 1 also belongs to a seeded group, so the membership has to be searched for; the first
    // row need not be the right one.
    ASSERT_TRUE(membros.Locate("GRUPO", "40"));
    EXPECT_EQ(membros.FieldByName("NMGRUPO").AsString(), "Auditoria");
    // The membership's group shows as its name.
    EXPECT_EQ(membros.FieldByName("GRUPO").DisplayText(), "Auditoria");
    // Only the displayed text is replaced by the name; the value stays the key, which is what gets
    // stored.
    EXPECT_EQ(membros.FieldByName("GRUPO").AsInteger(), 40);

    // State, position and typed text are checked one by one, and then the table: a look-up that
    // moved the cursor and came back would still have written the edit.
    EXPECT_EQ(grupos.State(), database::DataSetState::Edit);
    EXPECT_EQ(grupos.FieldByName("CODIGO").AsInteger(), 41);
    EXPECT_EQ(grupos.FieldByName("DESCRICAO").AsString(), "Consulta externa");
    EXPECT_EQ(Scalar("select count(*) from GRUPOS where DESCRICAO='Consulta externa'"), 0);

    // Once the session changes the catalogue, the names follow.
    grupos.Post();
    // The membership is changed directly in the table, so membros must be closed and opened again
    // to see it.
    Execute("update USUARIOS_GRUPO set GRUPO=41 where USUARIO=1 and GRUPO=40");
    membros.Close();
    membros.Open();
    ASSERT_TRUE(membros.Locate("GRUPO", "41"));
    EXPECT_EQ(membros.FieldByName("NMGRUPO").AsString(), "Consulta externa");
}

// An inserted row counts as modified through the values its rule sets, even when the user typed
// nothing. That flag decides whether moving to another row stores it.
TEST_F(DataModuleTest, RuleValuesGivenRightAfterAnInsertAreChangesOfTheRow) {
    TUserSession::Current().CodigoUsuario = 71;
    auto& produtos = DM().SDSProdutos;
    produtos.ParamByName("empresa").SetAsInteger(71);
    produtos.Open();
    produtos.Append();
    EXPECT_TRUE(produtos.Modified());
    // Moving on posts the new product: rule 7 gave it its values.
    produtos.First();
    EXPECT_EQ(produtos.State(), database::DataSetState::Browse);
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where EMPRESA=71"), 1);

    auto& permissoes = OpenGrants(DM(), 2);
    permissoes.Append();
    EXPECT_TRUE(permissoes.Modified());
    // This grant has no permission yet; cancelling keeps it from being posted later by a move.
    permissoes.Cancel();
}

// The key is drawn at Append, not at Post, so a page can show it at once. A cancelled insert
// leaves a gap, and the next product gets a higher key.
TEST_F(DataModuleTest, NewProductsTakeTheirKeyAtInsertAndShowTheirStatus) {
    TUserSession::Current().CodigoUsuario = 42;
    auto& produtos = DM().SDSProdutos;
    produtos.ParamByName("empresa").SetAsInteger(42);
    produtos.Open();
    produtos.Append();
    const std::int64_t cancelledKey = produtos.FieldByName("CODIGO").AsInteger();
    EXPECT_EQ(produtos.FieldByName("EMPRESA").AsInteger(), 42);
    produtos.Cancel();
    produtos.Append();
    EXPECT_GT(produtos.FieldByName("CODIGO").AsInteger(), cancelledKey);
    produtos.FieldByName("NOME").SetAsString("Sistema de Gestão Clínica");
    produtos.Post();
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where EMPRESA=42"), 1);

    // The first three members are pieces of SQL, pasted as they are into the inserts, quotes
    // included. In publicacao a null pointer means that the product has no declaration at all,
    // while the text NULL means a declaration whose publication is null.
    struct Status {
        const char* status;
        const char* autorizado;
        // What the secretariat last did with the publication of the product's declaration number 1000+.
        const char* publicacao;
        const char* text;
    };
    // The rows with status '1' show how the other two columns decide. Authorised '1' gives
    // "Declarado conforme", '0' with a null publication still waits for analysis, and '0' with
    // publication '0' is withdrawn. A status that is not known gives an empty text, not an error.
    const std::vector<Status> statuses = {{"NULL", "NULL", nullptr, "Cadastrado"},
                                          {"'C'", "NULL", nullptr, "Cadastrado"},
                                          {"'Q'", "'1'", "'1'", "Questionário Respondido"},
                                          {"'1'", "'1'", "'1'", "Declarado conforme  - Fase I"},
                                          {"'1'", "NULL", nullptr, "Aguardando análise - Fase I"},
                                          {"'1'", "'0'", "NULL", "Aguardando análise - Fase I"},
                                          {"'1'", "'0'", "'0'", "Publicação retirada - Fase I"},
                                          {"'X'", "NULL", nullptr, ""}};
    // One number serves as product code and declaration number: the third case becomes product
    // 1002 with declaration 1002. It goes up for cases without a declaration too, so the codes
    // follow the order of the cases.
    int code = 1000;
    for (const Status& status : statuses) {
        const std::string number = status.publicacao ? std::to_string(code) : "NULL";
        Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, STATUS, AUTORIZADO1, NUM_DECLARACAO) values (" +
                std::to_string(code) + ", 43, " + status.status + ", " + status.autorizado + ", " + number +
                ")");
        if (status.publicacao)
            Execute(
                "insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, "
                "IMPRESSAO, PUBLICACAO) values (" +
                number + ", " + std::to_string(code) + ", '{C}', localtimestamp, '0', " + status.publicacao +
                ")");
        ++code;
    }
    produtos.Close();
    produtos.ParamByName("empresa").SetAsInteger(43);
    produtos.Open();
    // Rows and cases are paired by position, which relies on the list returning the products in
    // the order of their codes.
    for (const Status& status : statuses) {
        SCOPED_TRACE(status.text);
        EXPECT_EQ(produtos.FieldByName("DESC_STATUS").AsString(), status.text);
        produtos.Next();
    }
}

// Names of groups and permissions are looked up from the keys. A key without a match shows as an
// empty name, and the row can still be deleted.
TEST_F(DataModuleTest, LookupNamesOfMembershipsAndGroupPermissions) {
    Execute("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (1, 99, 6, 1)");
    auto& grupos = DM().CDSGruposUsu;
    grupos.ParamByName("USUARIO").SetAsInteger(1);
    grupos.ParamByName("SISTEMA").SetAsInteger(6);
    grupos.ParamByName("EMPRESA").SetAsInteger(1);
    // Ordering by group puts the seeded membership first and the one of group 99 second, the order
    // in which the checks walk them.
    grupos.SetIndexFieldNames("GRUPO");
    grupos.Open();
    ASSERT_EQ(grupos.RecordCount(), 2);
    EXPECT_FALSE(grupos.FieldByName("NMGRUPO").AsString().empty());  // the seeded staff group
    grupos.Next();
    EXPECT_EQ(grupos.FieldByName("NMGRUPO").AsString(), "");  // group 99 does not exist
    // The cursor is on group 99, and the delete reaches the database at once, without a separate
    // call to apply it.
    grupos.Delete();
    EXPECT_EQ(Scalar("select count(*) from USUARIOS_GRUPO where GRUPO=99"), 0);

    auto& permissoes = OpenGrants(DM(), 2);
    permissoes.Append();
    EXPECT_EQ(permissoes.FieldByName("EMPRESA").AsInteger(), 1);
    EXPECT_EQ(permissoes.FieldByName("SISTEMA").AsInteger(), 6);
    // Only group and permission are given here; company and system came from the insert rule, as
    // the two checks above show.
    permissoes.FieldByName("GRUPO").SetAsInteger(2);
    permissoes.FieldByName("PERMISSAO").SetAsInteger(11);
    permissoes.Post();
    EXPECT_FALSE(permissoes.FieldByName("NMPERMISSAO").AsString().empty());
    EXPECT_EQ(Scalar("select count(*) from GRUPOS_PERMISSAO where GRUPO=2 and PERMISSAO=11 and EMPRESA=1"), 1);
}

// The name shown in the grants list must not be cut: a look-up field shorter than the column would
// lose the end of the text.
TEST_F(DataModuleTest, APermissionNameHoldsTheWholeDescription) {
    // 120 characters, as many as PERMISSOES.DESCRICAO holds, accents included.
    std::string description = "Emissão de relatórios";
    while (description.size() < 150) description += " de auditoria";
    // The text starts with 23 bytes and grows by 13 at a time to 153 before it is cut to 122. Both
    // accented letters stand near the start, so the cut cannot split one of them.
    description.resize(122);  // 120 characters: two of them take two bytes each
    DM().BD.Execute("insert into PERMISSOES (CODIGO, SISTEMA, DESCRICAO) values (40, 6, ?)", {description});
    Execute("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 2, 40, 1)");
    auto& grants = OpenGrants(DM(), 2);
    ASSERT_TRUE(grants.Locate("PERMISSAO", "40"));
    EXPECT_EQ(grants.FieldByName("NMPERMISSAO").AsString(), description);
}

// The list joins products with their companies, but a delete in it must remove the product only.
// The second half makes the database refuse, and then neither the list nor the table may lose the
// row.
TEST_F(DataModuleTest, DeletingFromTheCompanyListDeletesTheProduct) {
    Execute("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (50, 'Clínica Ágil', 'AGIL', 'x')");
    Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (501, 50, 'Alfa')");
    Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (502, 50, 'Beta')");
    // The company's product page was used last: SDSProdutos holds its query.
    DM().SDSProdutos.SetCommandText("Select * from CERT_PRODUTOS where Empresa=:empresa");
    // The list has to delete without relying on SDSProdutos, whose query now expects a company
    // that nobody has bound.
    auto& lista = DM().SDSListaEmpProdutos;
    lista.Open();
    ASSERT_TRUE(lista.Locate("CODIGO", "501"));
    EXPECT_EQ(lista.FieldByName("RAZAO_SOCIAL").AsString(), "Clínica Ágil");
    lista.Delete();
    EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
    EXPECT_EQ(lista.RecordCount(), 1);
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=501"), 0);
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=502"), 1);

    // A delete the database refuses leaves the product and its row in the list.
    Execute("create exception PRODUTO_PROTEGIDO 'produto protegido'");
    // From here on the database refuses to delete any product, whichever connection asks.
    Execute(
        "create trigger PROTEGE_PRODUTO for CERT_PRODUTOS before delete as begin exception "
        "PRODUTO_PROTEGIDO; end");
    ASSERT_TRUE(lista.Locate("CODIGO", "502"));
    // A refused delete throws Abort besides raising the alert, so the calling page stops instead
    // of going on as if the product were gone.
    EXPECT_THROW(lista.Delete(), database::Abort);
    EXPECT_EQ(Alerts().back(), "Erro ao realizar a gravação dos dados");
    EXPECT_EQ(lista.RecordCount(), 1);
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=502"), 1);
}

// After an outage, the first statement fails when it finds the connection dead, and later ones in
// the same request fail at once without trying the server. RequestStarting lifts that block.
TEST_F(DataModuleTest, ARequestThatLostTheDatabaseDoesNotConnectAgainTheNextDoes) {
    EXPECT_EQ(Scalar("select 1 from rdb$database"), 1);
    // The number identifies this attachment; a different one at the end proves that a new
    // connection was made.
    const std::int64_t attachment = Scalar("select current_connection from rdb$database");
    // Another attachment ends this session's one, as an outage would.
    database::Connection other;
    other.OnLogin = [this](std::vector<std::string>& params) { DM().BDLogin(params); };
    // In Firebird, deleting a row of mon$attachments ends that attachment.
    other.Execute("delete from mon$attachments where mon$attachment_id = ?", {attachment});

    EXPECT_THROW(Scalar("select 1 from rdb$database"), database::DatabaseError);
    EXPECT_FALSE(DM().BD.Connected());
    // Within the same request the database is not tried again: each try could wait for the time-out.
    try {
        // Written as try and catch because the error's details matter: code 0 shows that the
        // refusal did not come from the server. ADD_FAILURE is reached only if the statement went
        // through.
        Scalar("select 1 from rdb$database");
        ADD_FAILURE() << "connected again within the request";
    } catch (const database::DatabaseError& error) {
        EXPECT_EQ(error.Kind(), database::ErrorKind::ConnectionFailure);
        EXPECT_EQ(error.GdsCode(), 0) << "refused before reaching the server";
    }
    EXPECT_FALSE(DM().BD.Connected());
    // The next request connects again.
    TUserSession::Current().RequestStarting();
    EXPECT_EQ(Scalar("select 1 from rdb$database"), 1);
    EXPECT_NE(Scalar("select current_connection from rdb$database"), attachment);
}

// Times are checked within ranges, since the clock runs on between the statements and the checks.
TEST_F(DataModuleTest, TheMailQueueTellsHowOldEachMailIsAndHowLongUntilTheNextIsDue) {
    using namespace std::chrono_literals;
    // Built on the connection itself, not on a transaction, so what one call stores is there for
    // the next.
    const database::Executor alone(DM().BD);
    QueueMail(alone, OutgoingMail{"T", "Certificação", "Ana", "ana@example.org", "", "Cadastro", {"Olá"}});
    EXPECT_EQ(NextQueuedMailDue(alone), std::optional<std::chrono::milliseconds>(0ms)) << "due at once";
    // Moving the creation time back gives the mail an age of 90 seconds without waiting; the upper
    // bound of 100 leaves ten seconds for a slow run.
    Execute("update FILA_EMAIL set CRIADO = dateadd(-90 second to current_timestamp)");
    const std::vector<QueuedMail> due = DueMails(alone);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_GE(due[0].age, 90s);
    EXPECT_LT(due[0].age, 100s);

    // The next try moves 60 seconds ahead. Asked a moment later, slightly less is left, hence more
    // than 50 and at most 60, and meanwhile no mail is due.
    PostponeQueuedMail(alone, due[0].codigo, 1, "o servidor não respondeu", 60s);
    const auto next = NextQueuedMailDue(alone);
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(*next, 50s);
    EXPECT_LE(*next, 60s);
    EXPECT_TRUE(DueMails(alone).empty());
}

// A claim succeeds only if the row is still as the claimant read it. It also moves the next try
// ahead by the lease, so a claimant that dies delays the mail but does not lose it.
TEST_F(DataModuleTest, AQueuedMailIsClaimedByOneConnectionOnlyAndDueAgainWhenItsLeaseRunsOut) {
    using namespace std::chrono_literals;
    // Two connections stand for the outboxes of two hosts on one database.
    database::Connection first;
    database::Connection second;
    UseSiteConnection(first);
    UseSiteConnection(second);
    QueueMail(first, OutgoingMail{"T", "Certificação", "Ana", "ana@example.org", "", "Cadastro", {"Olá"}});
    const std::vector<QueuedMail> seenByFirst = DueMails(first);
    const std::vector<QueuedMail> seenBySecond = DueMails(second);
    ASSERT_EQ(seenByFirst.size(), 1u);
    ASSERT_EQ(seenBySecond.size(), 1u);

    // Both read it due; while the first's claim is not committed the second waits, then loses.
    database::Transaction claiming(first);
    // Claimed inside a transaction left open on purpose: until it ends, the other connection
    // cannot know whether the claim holds.
    ASSERT_TRUE(ClaimQueuedMail(claiming, seenByFirst[0], 60s));
    // The second claim blocks, so it runs in a thread of its own. Still unfinished after 200 ms,
    // it is taken to be waiting.
    auto late = std::async(std::launch::async, [&] { return ClaimQueuedMail(second, seenBySecond[0], 60s); });
    EXPECT_EQ(late.wait_for(200ms), std::future_status::timeout) << "it waits";
    // The commit must come before late.get(): the thread waits for this transaction, and the test
    // would otherwise wait for the thread forever.
    claiming.Commit();
    EXPECT_FALSE(late.get());
    EXPECT_FALSE(ClaimQueuedMail(second, seenBySecond[0], 60s)) << "what it read is gone";
    EXPECT_TRUE(DueMails(second).empty()) << "claimed: not due for anyone";
    const auto leased = NextQueuedMailDue(second);
    ASSERT_TRUE(leased.has_value());
    EXPECT_GT(*leased, 50s);

    // Its claimant died: once the lease has run out it is due again, and the second takes it.
    Execute("update FILA_EMAIL set PROXIMA_TENTATIVA = dateadd(-1 second to current_timestamp)");
    const std::vector<QueuedMail> dueAgain = DueMails(second);
    ASSERT_EQ(dueAgain.size(), 1u);
    EXPECT_TRUE(ClaimQueuedMail(second, dueAgain[0], 60s));

    // A row postponed or deleted since it was read is not claimed.
    PostponeQueuedMail(second, dueAgain[0].codigo, 1, "o servidor não respondeu", 0ms);
    EXPECT_FALSE(ClaimQueuedMail(first, dueAgain[0], 60s)) << "postponed";
    DeleteQueuedMail(second, dueAgain[0].codigo);
    EXPECT_FALSE(ClaimQueuedMail(first, dueAgain[0], 60s)) << "sent";
}

// By name the rows stand as alfa, beta, gama. "B" finds beta whatever the letter case, and an
// empty text goes to the first row.
TEST_F(DataModuleTest, PesquisaMovesToTheNearestRow) {
    for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{{1, "beta"}, {2, "alfa"}, {3, "gama"}})
        Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (" + std::to_string(code) + ", 9, '" + name +
                "')");
    auto& produtos = DM().SDSProdutos;
    produtos.ParamByName("empresa").SetAsInteger(9);
    produtos.SetIndexFieldNames("NOME");
    produtos.Open();
    DM().Pesquisa("B", "NOME", produtos);
    EXPECT_EQ(produtos.FieldByName("NOME").AsString(), "beta");
    DM().Pesquisa("", "NOME", produtos);
    EXPECT_EQ(produtos.FieldByName("NOME").AsString(), "alfa");

    produtos.SetIndexFieldNames("CODIGO");
    produtos.Last();
    // Letters cannot be compared with a numeric field: the user is told, and the cursor stays on
    // code 3, where Last had put it.
    DM().Pesquisa("abc", "CODIGO", produtos);
    EXPECT_EQ(Alerts().back(), "Valor inválido para pesquisa. Observe o conteúdo do campo a ser pesquisado");
    EXPECT_EQ(produtos.FieldByName("CODIGO").AsInteger(), 3);
}

// The connection's character set is ISO 8859-1. It holds the Portuguese accents but neither the
// long dash nor the Chinese characters, and the refusal comes when the field is set, before
// anything is posted.
TEST_F(DataModuleTest, TextKeepsItsAccentsAndRefusesWhatTheDatabaseCannotHold) {
    auto& empresas = DM().SDSEmpresas;
    empresas.ParamByName("id").SetAsInteger(60);
    empresas.Open();
    empresas.Append();
    empresas.FieldByName("CODIGO").SetAsInteger(60);
    EXPECT_ANY_THROW(empresas.FieldByName("RAZAO_SOCIAL").SetAsString("Associação São João — Saúde"));
    empresas.FieldByName("LOGIN").SetAsString("SAOJOAO");
    empresas.FieldByName("SENHA").SetAsString("x");
    EXPECT_ANY_THROW(empresas.FieldByName("NOME_FANTASIA").SetAsString("医院"));
    empresas.FieldByName("RAZAO_SOCIAL").SetAsString("Associação São João");
    empresas.Post();
    // Closing and opening again reads the row back from the database, so the check covers the
    // conversion in both directions. NOME_FANTASIA is still null: the refused text left nothing
    // behind.
    empresas.Close();
    empresas.Open();
    EXPECT_EQ(empresas.FieldByName("RAZAO_SOCIAL").AsString(), "Associação São João");
    EXPECT_TRUE(empresas.FieldByName("NOME_FANTASIA").IsNull());
}

}  // namespace

namespace {

// Returns the file byte for byte, white space and line ends included, and an empty string if it
// cannot be opened.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The count goes up only if the row still holds what the caller read before. Two hosts that saw
// the same count therefore add one failure between them, and a host that comes too late is told so
// by false.
TEST_F(DataModuleTest, FailedLogInsOfAnAccountAreCountedOnceWhicheverConnectionCountsThem) {
    // Two connections stand for two hosts on one database.
    database::Connection first;
    database::Connection second;
    UseSiteConnection(first);
    UseSiteConnection(second);
    constexpr std::int32_t kAccount = 1;
    // An account without failures has no entry at all, which is different from a count of zero.
    EXPECT_FALSE(FindLoginFailures(first, kAccount));

    // Two first failures at the same moment: the second waits for the first and comes on top of it.
    database::Transaction one(first);
    database::Transaction two(second);
    CountFirstLoginFailure(one, kAccount);
    // Runs in a thread because it blocks on the row that the first transaction has inserted but
    // not yet committed.
    auto counted = std::async(std::launch::async, [&] { CountFirstLoginFailure(two, kAccount); });
    EXPECT_EQ(counted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
    // The first commit releases the waiting thread; its failure then adds to the existing entry,
    // which makes 2 in all.
    one.Commit();
    counted.get();
    two.Commit();

    // Both read the same count; the one that counts first wins, the other counts nothing.
    database::Transaction three(first);
    database::Transaction four(second);
    const auto seenByThree = FindLoginFailures(three, kAccount);
    const auto seenByFour = FindLoginFailures(four, kAccount);
    ASSERT_TRUE(seenByThree && seenByFour);
    EXPECT_EQ(seenByThree->falhas, 2);
    EXPECT_GE(seenByThree->sinceLast.count(), 0);
    EXPECT_LT(seenByThree->sinceLast.count(), 60000);
    // Both transactions read 2 and both ask for 3. This one is first and gets it.
    ASSERT_TRUE(CountLoginFailures(three, kAccount, *seenByThree, 3));
    // While the first has not ended, the second waits for it.
    auto late =
        std::async(std::launch::async, [&] { return CountLoginFailures(four, kAccount, *seenByFour, 3); });
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
    three.Commit();
    EXPECT_FALSE(late.get());
    four.Rollback();
    // A fresh transaction meets no conflict, yet the old reading is still refused, since the entry
    // now says 3 and not 2. The final count is 3, not 4.
    database::Transaction five(second);
    EXPECT_FALSE(CountLoginFailures(five, kAccount, *seenByFour, 3)) << "what it read is gone";
    five.Rollback();
    EXPECT_EQ(FindLoginFailures(second, kAccount)->falhas, 3);

    // A log-in forgets them, for every connection.
    ForgetLoginFailures(first, kAccount);
    EXPECT_FALSE(FindLoginFailures(second, kAccount));
}

// Covers the three places a password can go: over an existing entry, at the end of the section
// when there is none, and into a new section of an empty file. An entry of the same name in
// another section must stay as it is.
TEST(ScramblePasswordTool, WritesTheScrambledPasswordIntoTheConfigSection) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string stored = ScrambleConfiguredPassword("s3nh@");
    const std::vector<Case> cases = {
        {"[Config]\nBD=x.fdb\nPassword=velha\nUsuario=SYSDBA\n", "[Config]\nBD=x.fdb\nPassword=" + stored + "\nUsuario=SYSDBA\n"},
        {"[Config]\nBD=x.fdb\n[Outra]\nPassword=fica\n", "[Config]\nBD=x.fdb\nPassword=" + stored + "\n[Outra]\nPassword=fica\n"},
        {"", "[Config]\nPassword=" + stored + "\n"},
    };
    TemporaryFolder folder;
    const std::filesystem::path file = std::filesystem::path(folder.Path()) / "syst_conf_control.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Opening the stream empties the file, so a case does not inherit the result of the one
        // before.
        std::ofstream(file) << c.before;
        // The password goes in through standard input. The here-string is a bash feature, and
        // std::system may start a plainer shell, hence the bash -c around it. It also adds a line
        // end, which the tool must not take as part of the password.
        const std::string command = std::string(SCRAMBLE_PASSWORD_TOOL) + " " + file.string() + " <<< 's3nh@'";
        ASSERT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0);
        EXPECT_EQ(ReadAll(file), c.after);
    }
}

}  // namespace
