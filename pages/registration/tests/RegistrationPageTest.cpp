/*
 * Drives the three registration pages (company, auditor, consultant) through a test browser and
 * compares what the user sees with what reached the database, the session, the log and the mail
 * server. A Kind record holds the box ids, table, group and expected texts of one sort of
 * participant, so most flows run as loops over the same steps. The fixture adds one existing
 * participant of each kind, and row counts of 1 in the participant tables rest on that. Most tests
 * open a page, note the next key, press the confirm button and then read the tables. The
 * generator's next value, the dataset's state and the mail queue serve as witnesses that a refused
 * registration left nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include <Poco/Net/ServerSocket.h>

#include <functional>

#include "app/SiteApplication.h"
#include "app/TIWServerController.h"
#include "common/testing/CapturedLog.h"
#include "data/TDM.h"
#include "database/Transaction.h"
#include "pages/entry/TFmMenu.h"
#include "pages/registration/RegistrationPage.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

using namespace std::chrono_literals;
using Fields = std::map<std::string, std::string>;
using Rows = std::vector<std::vector<std::string>>;

// The titles are how the tests tell which page the browser is on. The alerts are mostly compared
// whole, so a changed accent or blank in the page's text fails a test here.
const char* const kLoginTitle = "Login de Acesso ao Sistema";
const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kSender = "certificacao@tavorium.org.br";
const char* const kEmailInvalid = "E-mail inválido, informe corretamente";
const char* const kConfirmationDiffers = "Confirma Senha deve ser igual à Senha";
const char* const kLoginTaken = "Login já existente, informe outro";
const char* const kUpdated = "Cadastro atualizado com sucesso !";
const char* const kWriteFailed = "Erro ao realizar a gravação dos dados";
// The same menu button serves all three kinds: for a logged-in participant it opens the page of
// their own kind with their own row.
const char* const kRegistrationButton = "FramMenu1_IWImageFile6";

/// One kind of participant as its pages and tables show it.
struct Kind {
    std::string name;
    std::string loginButton;  // on the login page
    // Compared with PageClassNames, which lists the open pages from the bottom up, for example
    // TFmPrincipal and then this one.
    std::string pageClass;
    std::string title;
    std::string table;
    std::string nameColumn;
    // One number with two uses: the GRUPO written to USUARIOS_GRUPO and the TipoCadastro the
    // session holds after a save.
    int group;
    // The box ids differ by kind: the company page takes login and password in IWDBEdit16 and
    // IWDBEdit17, the two person pages in IWDBEdit17 and IWDBEdit2. Shared tests must go through
    // these two fields and not name a box directly.
    std::string loginBox;
    std::string passwordBox;
    // Tests change single boxes with With() and rely on all the others being acceptable, so that a
    // refusal can only come from the changed box. The login here must not belong to an account the
    // fixture adds.
    Fields valid;  // a complete registration
    std::vector<std::string> welcomeText;
    // Must be listed in string order, because State() sorts the session's permissions before they
    // are compared.
    std::vector<std::string> permissions;
    // A pointer to member and not a dataset, since the dataset belongs to the data module of a
    // running session. DatasetField applies it to CurrentDM() inside that session.
    database::ClientDataSet TDM::*dataset;
};

// The initialisers are positional and follow the field order of Kind. The login is in small
// letters on purpose: the tests expect CLINSOFT in the tables and the session. The empty IWDBEdit9
// shows that an optional box may stay blank, and the ticked IWDBCheckBox1 is expected as TAVO = 1.
const Kind kCompany{"company",
                    "IWButton5",
                    "TfmCadEmpresas",
                    "Cadastro de Empresas/Instituições",
                    "CERT_EMPRESAS",
                    "RAZAO_SOCIAL",
                    1,
                    "IWDBEdit16",
                    "IWDBEdit17",
                    {{"IWDBEdit1", "Clínica Software Ltda"},
                     {"IWDBEdit2", "ClinSoft"},
                     {"IWDBEdit3", "Rua Augusta, 10"},
                     {"IWDBEdit4", "Sala 2"},
                     {"IWDBEdit5", "Centro"},
                     {"IWDBEdit6", "São Paulo"},
                     {"IWDBComboBox1", "SP"},
                     {"IWDBEdit7", "01000-000"},
                     {"IWDBEdit8", "11 5555-0000"},
                     {"IWDBEdit9", ""},
                     {"IWDBEdit10", "contato@clinsoft.com.br"},
                     {"IWDBEdit11", "www.clinsoft.com.br"},
                     {"IWDBEdit13", "12.345.678/0001-90"},
                     {"IWDBEdit12", "Paula"},
                     {"IWDBEdit16", "clinsoft"},
                     {"IWDBEdit17", "Senha1"},
                     {"ConfirmaSenha", "Senha1"},
                     {"IWDBCheckBox1", "1"}},
                    TFmMenu::CompanyText(),
                    {"10", "11", "12"},
                    &TDM::SDSEmpresas};

// Gives the boxes shared by the auditor and consultant pages. Here IWDBEdit2 is the password and
// IWDBEdit17 the login, while on the company page IWDBEdit2 is the trade name and IWDBEdit17 the
// password, so the two sets of fields cannot be exchanged.
Fields PersonFields(const std::string& name, const std::string& login, const std::string& email) {
    // Complemento stays empty and the box unticked.
    return {{"IWDBEdit1", name},
            {"IWDBEdit3", "Av. Brasil, 500"},
            {"IWDBEdit4", ""},
            {"IWDBEdit5", "Flamengo"},
            {"IWDBEdit6", "Rio de Janeiro"},
            {"IWDBComboBox1", "RJ"},
            {"IWDBEdit7", "22000-000"},
            {"IWDBEdit8", "21 3333-0000"},
            {"IWDBEdit9", "21 99999-0000"},
            {"IWDBEdit10", email},
            {"IWDBEdit17", login},
            {"IWDBEdit2", "pw2"},
            {"ConfirmaSenha", "pw2"}};
}

const Kind kAuditor{"auditor",
                    "IWButton1",
                    "TfmCadAuditor",
                    "Cadastro de Auditor",
                    "CERT_AUDITORES",
                    "NOME",
                    2,
                    "IWDBEdit17",
                    "IWDBEdit2",
                    PersonFields("Bruno Auditor", "bruno", "bruno@auditoria.com.br"),
                    TFmMenu::AuditorText(),
                    {"10"},
                    &TDM::SDSAuditores};

const Kind kConsultant{"consultant",
                       "IWButton2",
                       "TfmCadConsultor",
                       "Cadastro de Consultor",
                       "CERT_CONSULTORES",
                       "NOME",
                       3,
                       "IWDBEdit17",
                       "IWDBEdit2",
                       PersonFields("Carla Consultora", "carla", "carla@consultoria.com.br"),
                       TFmMenu::ConsultantText(),
                       {"10"},
                       &TDM::SDSConsultores};

// Holds the addresses of the constants themselves, not copies, because tests single out the
// company by comparing a pointer with &kCompany.
const std::vector<const Kind*> kKinds = {&kCompany, &kAuditor, &kConsultant};

// Takes the fields by value, so the shared constants stay unchanged. A change replaces a box that
// is there and adds one that is not; it cannot remove a box, which is why the raw post test has
// its own list of omitted ids.
Fields With(Fields fields, const Fields& changes) {
    for (const auto& [id, value] : changes) fields[id] = value;
    return fields;
}

// Puts a line feed between the lines and none after the last: two lines "a" and "b" give "a\nb",
// and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

// Logins are kept in capitals: a to z only.
std::string UpperCase(std::string text) {
    // Works byte by byte, so the bytes of an accented UTF-8 letter fall outside a to z and stay:
    // "joãozinho" becomes "JOãOZINHO".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string AttributeOf(const std::string& html, const std::string& id, const std::string& attribute) {
    std::smatch match;
    const std::regex pattern("id=\"" + id + "\"[^>]*? " + attribute + "=\"([^\"]*)\"");
    return std::regex_search(html, match, pattern) ? match[1].str() : std::string("<none>");
}

/// What the session holds after a save.
struct SessionState {
    std::int32_t codigoUsuario;
    std::int32_t tipoCadastro;
    std::string loginUsuario;
    std::string nomeUsuario;
    std::string emailUsuario;
    std::vector<std::string> permissoes;
};

// Each test gets a new fixture, so rows, settings and the key generator changed by one test do not
// have to be undone for the next; within a test, loops over cases clean up for themselves.
class RegistrationPageTest : public SiteTestFixture {
  protected:
    RegistrationPageTest() {
        // The sender is read from this setting; the mail test expects the same address in the
        // envelope.
        SetSetting("EmailPrincipal", kSender);
        // One participant of each kind that already exists.
        AddAccount({.code = 600,
                    .login = "EMPRESA",
                    .password = "e1",
                    .name = "Empresa Antiga",
                    .email = "antiga@empresa.com.br",
                    .groups = {1}});
        // The participant row repeats the account's code, login and password, because a
        // participant is held twice: once in USUARIOS and once in the table of the kind. The
        // editing tests log in through the first and change both.
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, EMAIL, CNPJ, UF, LOGIN, SENHA, TAVO) "
            "values (600, 'Empresa Antiga', 'antiga@empresa.com.br', '1', 'MG', 'EMPRESA', 'e1', '0')");
        AddAccount({.code = 601,
                    .login = "ANA",
                    .password = "a1",
                    .name = "Ana Auditora",
                    .email = "ana@auditoria.com.br",
                    .groups = {2}});
        Sql("insert into CERT_AUDITORES (CODIGO, NOME, ENDERECO, BAIRRO, CIDADE, CEP, FONE, CELULAR, EMAIL, UF, LOGIN, SENHA) "
            "values (601, 'Ana Auditora', 'Rua A, 1', 'Centro', 'Recife', '50000-000', '81 3333-0000', "
            "'81 99999-0000', 'ana@auditoria.com.br', 'BA', 'ANA', 'a1')");
        AddAccount({.code = 602,
                    .login = "CAIO",
                    .password = "c1",
                    .name = "Caio Consultor",
                    .email = "caio@consultoria.com.br",
                    .groups = {3}});
        Sql("insert into CERT_CONSULTORES (CODIGO, NOME, ENDERECO, BAIRRO, CIDADE, CEP, FONE, CELULAR, EMAIL, UF, LOGIN, SENHA) "
            "values (602, 'Caio Consultor', 'Rua A, 1', 'Centro', 'Recife', '50000-000', '81 3333-0000', "
            "'81 99999-0000', 'caio@consultoria.com.br', 'PE', 'CAIO', 'c1')");
    }

    /// The key the next registration draws.
    std::int64_t NextKey() {
        // A step of 0 reads the generator without advancing it, so asking does not use up a key.
        // Firebird generators stand outside transactions: a key once drawn stays drawn after a
        // rollback. An unchanged NextKey() therefore proves that the page stopped before drawing,
        // not merely that it rolled back.
        return std::get<std::int64_t>(
            Sql("select gen_id(GEN_CHAVE_USUARIOS, 0) + 1 from rdb$database").Rows[0][0]);
    }

    // Starts again from the login page each time, so a loop can call it after a registration that
    // ended logged in. ASSERT needs a void function and returns from this helper only; the calling
    // test goes on after a failure.
    void OpenNewRegistration(const Kind& kind) {
        OpenSite();
        browser->Click(kind.loginButton);
        ASSERT_EQ(browser->Title(), kind.title);
    }

    void LogIn(const std::string& login, const std::string& password) {
        OpenSite();
        browser->Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        ASSERT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    }

    // Sends the given boxes with the confirm press. Boxes left out keep what the page already
    // shows, which lets the editing tests name only what they change.
    void Confirm(const Fields& fields) { browser->Click("IWButton1", fields); }

    // Copies the values out while running inside the session, because TUserSession::Current()
    // depends on the session in whose context it is called. The permissions are sorted since their
    // order carries no meaning for the comparison.
    SessionState State() {
        return InSession([](webform::Session&) {
            const TUserSession& user = TUserSession::Current();
            std::vector<std::string> permissoes = user.Permissoes;
            std::sort(permissoes.begin(), permissoes.end());
            return SessionState{user.CodigoUsuario, user.TipoCadastro, user.LoginUsuario,
                                user.NomeUsuario,   user.EmailUsuario, permissoes};
        });
    }

    /// The state of the kind's dataset and the text of a field in its current row.
    std::pair<database::DataSetState, std::string> DatasetField(const Kind& kind, const std::string& field) {
        return InSession([&](webform::Session&) {
            database::ClientDataSet& dataset = CurrentDM().*kind.dataset;
            // A closed dataset has no current row to read a field from, so its text is given as
            // empty and only its state counts.
            return std::pair{dataset.State(), dataset.Active() ? dataset.FieldByName(field).AsString() : ""};
        });
    }
};

// Calls the static function without a page. It takes the login as passed, so the caller has to
// hand over the capitals that were stored.
TEST_F(RegistrationPageTest, WelcomeMailHasItsTwelveLines) {
    const std::vector<std::string> expected = {
        "A(o) Clínica Software Ltda,",
        "",
        "Agradecemos o seu cadastro na Certificação TAVO-KEM.",
        "",
        "Para acesso o sistema você cadastrou : ",
        "",
        "Login : CLINSOFT",
        "Senha : Senha1",
        "",
        "Atenciosamente,",
        "",
        "Site - Certificação TAVO-KEM",
    };
    EXPECT_EQ(RegistrationPage::WelcomeMailBody("Clínica Software Ltda", "CLINSOFT", "Senha1"), expected);
}

TEST_F(RegistrationPageTest, NewRegistrationOfEachKindStoresThreeRowsMailsAndLogsIn) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    for (const Kind* kind : kKinds) {
        SCOPED_TRACE(kind->name);
        // One mail server serves the whole loop; without clearing it, the mail of the kind before
        // would spoil the count of exactly one message below.
        peer.Clear();
        OpenNewRegistration(*kind);
        // Must be read before the confirm press, which draws this key. Afterwards NextKey() would
        // already name the following one.
        const std::int64_t key = NextKey();
        const std::string name = kind->valid.at("IWDBEdit1");
        const std::string email = kind->valid.at("IWDBEdit10");
        const std::string login = kind->valid.at(kind->loginBox);
        const std::string storedLogin = UpperCase(login);
        const std::string password = kind->valid.at(kind->passwordBox);
        Confirm(kind->valid);

        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_EQ(browser->Title(), kMenuTitle);
        EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));
        EXPECT_EQ(browser->TextOf("Mensagem"), Joined(kind->welcomeText));

        // A browser does not send an unticked box, and the person fields have no entry for it:
        // presence in the map means ticked, so the company expects 1 and the other two kinds 0.
        const std::string tavo = kind->valid.count("IWDBCheckBox1") ? "1" : "0";
        EXPECT_EQ(Select("select " + kind->nameColumn + ", LOGIN, SENHA, EMAIL, UF, TAVO from " +
                             kind->table + " where CODIGO=?",
                         {key}),
                  (Rows{{name, storedLogin, password, email, kind->valid.at("IWDBComboBox1"), tavo}}));
        EXPECT_EQ(
            Select("select SISTEMA, EMPRESA, NOME, LOGIN, SENHA, EMAIL, TIPO from USUARIOS where CODIGO=?",
                   {key}),
            (Rows{{"6", "1", name, storedLogin, password, email, "A"}}));
        // The whole result is compared, so a second membership for the account would fail here as
        // well as a wrong group.
        EXPECT_EQ(Select("select SISTEMA, EMPRESA, GRUPO from USUARIOS_GRUPO where USUARIO=?", {key}),
                  (Rows{{"6", "1", std::to_string(kind->group)}}));
        // The person tables have a CPF column that no box of the page fills, so it must stay null,
        // which Select writes as "<null>".
        if (kind != &kCompany) {
            EXPECT_EQ(Select("select CPF from " + kind->table + " where CODIGO=?", {key}),
                      (Rows{{"<null>"}}));
        }

        const SessionState state = State();
        EXPECT_EQ(state.codigoUsuario, key);
        EXPECT_EQ(state.tipoCadastro, kind->group);
        EXPECT_EQ(state.loginUsuario, storedLogin);
        EXPECT_EQ(state.nomeUsuario, name);
        EXPECT_EQ(state.emailUsuario, email);
        EXPECT_EQ(state.permissoes, kind->permissions);

        // The mail leaves apart from the page's answer, so it has to be waited for. ASSERT stops
        // the test here because front() below must not be called on an empty list.
        ASSERT_TRUE(peer.WaitForMessages(1, 5s));
        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), 1u);
        const test_support::CapturedMessage& mail = messages.front();
        EXPECT_EQ(mail.envelopeFrom, kSender);
        EXPECT_EQ(mail.envelopeTo, std::vector<std::string>{email});
        ASSERT_EQ(mail.from.size(), 1u);
        EXPECT_EQ(mail.from[0].displayName, "Certificação TAVO-KEM");
        EXPECT_EQ(mail.subject, "Cadastro");
        EXPECT_EQ(mail.contentType, "text/plain");
        EXPECT_TRUE(mail.cc.empty());
        // The body carries the login in capitals, as it was stored, and not as it was typed.
        EXPECT_EQ(mail.body, Joined(RegistrationPage::WelcomeMailBody(name, storedLogin, password)));
    }
}

TEST_F(RegistrationPageTest, RegistrationCompletesWhenTheMailServerIsUnreachable) {
    // Set before the page is opened, because a session reads its configuration when it starts.
    SetSetting("smtp", UnreachableAddress());
    OpenNewRegistration(kCompany);
    const std::int64_t key = NextKey();
    Confirm(kCompany.valid);
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(Select("select LOGIN from USUARIOS where CODIGO=?", {key}), (Rows{{"CLINSOFT"}}));
    EXPECT_EQ(State().codigoUsuario, key);
}

// Goes through the reasons for refusing a new company, plus one accepted login. The expected login
// also shows how far the save got: after a bad e-mail or confirmation it is still "clinsoft" as
// typed, while a login that reached the uniqueness test is already in capitals.
TEST_F(RegistrationPageTest, ChecksStopTheRegistrationBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        Fields changes;
        std::string alert;        // empty: registered
        std::string storedLogin;  // the account's login when registered, else the row's login afterwards
    };
    // The blanks show the order of the login tests. "admin " becomes "ADMIN ", which the database
    // holds equal to ADMIN since SQL comparison pads with blanks, so it is reported as taken.
    // "novo " matches no account and only then is refused for its blank. A leading blank does
    // count in the comparison, so " admin" passes as free and is refused for its blank too.
    const std::vector<Case> cases = {
        {"e-mail without @", {{"IWDBEdit10", "contato.clinsoft.com.br"}}, kEmailInvalid, "clinsoft"},
        {"confirmation differing in letter case",
         {{"ConfirmaSenha", "senha1"}},
         kConfirmationDiffers,
         "clinsoft"},
        {"accented small letters stay as typed", {{"IWDBEdit16", "joãozinho"}}, "", "JOãOZINHO"},
        {"login of an auditor", {{"IWDBEdit16", "ana"}}, kLoginTaken, "ANA"},
        {"login of the staff account", {{"IWDBEdit16", "Admin"}}, kLoginTaken, "ADMIN"},
        {"a taken login with a trailing blank, as the database compares",
         {{"IWDBEdit16", "admin "}},
         kLoginTaken,
         "ADMIN "},
        {"a free login with a leading blank looks like another",
         {{"IWDBEdit16", " admin"}},
         "O campo \"Login\" não pode começar nem terminar com espaço.",
         " ADMIN"},
        {"a free login with a trailing blank",
         {{"IWDBEdit16", "novo "}},
         "O campo \"Login\" não pode começar nem terminar com espaço.",
         "NOVO "},
        {"empty login reaching the server", {{"IWDBEdit16", ""}}, "O campo \"Login\" é obrigatório.", ""},
        {"password beyond the account's ten characters",
         {{"IWDBEdit17", "12345678901"}, {"ConfirmaSenha", "12345678901"}},
         "O campo \"Senha\" aceita no máximo 10 caracteres.\n"
         "O campo \"Confirma Senha\" aceita no máximo 10 caracteres.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenNewRegistration(kCompany);
        const std::int64_t key = NextKey();
        // Taken as a list of codes and not as a count, since staff and fixture accounts are there
        // as well and must be the very same afterwards.
        const Rows accountsBefore = Select("select CODIGO from USUARIOS order by CODIGO");
        Confirm(With(kCompany.valid, c.changes));
        if (c.alert.empty()) {
            EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
            EXPECT_EQ(Select("select LOGIN from USUARIOS where CODIGO=?", {key}), (Rows{{c.storedLogin}}));
            EXPECT_EQ(Select("select LOGIN from CERT_EMPRESAS where CODIGO=?", {key}),
                      (Rows{{c.storedLogin}}));
            // Removes the accepted registration so that the next cases again find a single company
            // and a free login. The membership goes first because it refers to the account's key.
            Sql("delete from USUARIOS_GRUPO where USUARIO=?", {key});
            Sql("delete from USUARIOS where CODIGO=?", {key});
            Sql("delete from CERT_EMPRESAS where CODIGO=?", {key});
            continue;
        }
        // Compares the whole list, so a second alert would fail as well as a wrong text.
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
        EXPECT_EQ(browser->Title(), kCompany.title);
        EXPECT_EQ(NextKey(), key) << "no key drawn";
        EXPECT_EQ(Select("select CODIGO from USUARIOS order by CODIGO"), accountsBefore);
        EXPECT_EQ(Select("select count(*) from CERT_EMPRESAS"), (Rows{{"1"}}));
        const auto [state, login] = DatasetField(kCompany, "LOGIN");
        // The dataset must still be in insert state: the typed row is waiting in it, and the user
        // can correct the box and press again.
        EXPECT_EQ(state, database::DataSetState::Insert);
        // An empty expectation means that the login is not looked at, as in the cases where the
        // login or the password box itself was refused.
        if (!c.storedLogin.empty()) {
            EXPECT_EQ(login, c.storedLogin);
        }
        EXPECT_EQ(DatasetField(kCompany, "RAZAO_SOCIAL").second, "Clínica Software Ltda");
    }
}

// Sends what a browser's own check would hold back, to show that the server repeats the check. It
// builds the post by hand, because only a raw post can leave a box out or send it twice.
TEST_F(RegistrationPageTest, ACraftedPostIsCheckedAsTheBrowserChecksAndStoresNothing) {
    struct Case {
        std::string name;
        Fields changes;
        std::vector<std::string> omitted;  // left out of the post altogether
        std::string alert;
    };
    // The length is needed for the text to go past the NUL: 8 bytes for "Clínica" (the í takes two
    // in UTF-8), 1 for the NUL and 8 for "Software" make 17. Without it the string would end after
    // 8 bytes and be an ordinary name.
    const std::string nul("Clínica\0Software", 17);
    // An omitted box must be refused with the same words as an empty one. Control characters are
    // refused in whatever form they come: NUL, line break, escape, and U+0085, which is the two
    // bytes c2 85 in UTF-8.
    const std::vector<Case> cases = {
        {"empty Razão Social", {{"IWDBEdit1", ""}}, {}, "O campo \"Razão Social\" é obrigatório."},
        {"no Razão Social at all", {}, {"IWDBEdit1"}, "O campo \"Razão Social\" é obrigatório."},
        {"no CNPJ at all", {}, {"IWDBEdit13"}, "O campo \"CNPJ\" é obrigatório."},
        {"no UF at all", {}, {"IWDBComboBox1"}, "O campo \"UF\" é obrigatório."},
        {"no UF chosen", {{"IWDBComboBox1", ""}}, {}, "O campo \"UF\" é obrigatório."},
        {"UF not in the list",
         {{"IWDBComboBox1", "XX"}},
         {},
         "O campo \"UF\" aceita apenas um dos itens da lista."},
        {"check box neither ticked nor not",
         {{"IWDBCheckBox1", "maybe"}},
         {},
         "O campo \"Associado à TAVO\" aceita apenas marcado ou desmarcado."},
        {"a NUL byte in a one-line box",
         {{"IWDBEdit1", nul}},
         {},
         "O campo \"Razão Social\" contém caracteres de controle."},
        {"blanks alone in Razão Social",
         {{"IWDBEdit1", "     "}},
         {},
         "O campo \"Razão Social\" é obrigatório."},
        {"a line break in a one-line box",
         {{"IWDBEdit3", "Rua Augusta, 10\r\nSala 3"}},
         {},
         "O campo \"Endereço\" contém caracteres de controle."},
        {"a line feed alone in a one-line box",
         {{"IWDBEdit12", "Paula\n"}},
         {},
         "O campo \"Contato\" contém caracteres de controle."},
        {"an escape in a one-line box",
         {{"IWDBEdit12", "Paula\x1b[2J"}},
         {},
         "O campo \"Contato\" contém caracteres de controle."},
        {"a C1 control in a one-line box",
         {{"IWDBEdit2", "Clin\xc2\x85Soft"}},
         {},
         "O campo \"Nome Fantasia\" contém caracteres de controle."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenNewRegistration(kCompany);
        const std::int64_t key = NextKey();
        const Fields fields = With(kCompany.valid, c.changes);
        // The first four pairs describe the event: the page's current sequence, the control, the
        // kind of event and its argument. The sequence is read afresh for each post because the
        // page has just been opened anew.
        std::vector<std::pair<std::string, std::string>> post{
            {"__seq", browser->Sequence()}, {"__event", "IWButton1"}, {"__kind", "click"}, {"__arg", ""}};
        // A list of pairs and not a map, so that ids can be left out here and repeated further
        // down.
        for (const auto& [id, value] : fields)
            if (std::find(c.omitted.begin(), c.omitted.end(), id) == c.omitted.end()) post.emplace_back(id, value);
        browser->PostRaw(post);
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
        EXPECT_EQ(browser->Title(), kCompany.title);
        EXPECT_EQ(NextKey(), key) << "no key drawn";
        EXPECT_EQ(Select("select count(*) from CERT_EMPRESAS"), (Rows{{"1"}}));
        EXPECT_EQ(Select("select count(*) from USUARIOS where CODIGO=?", {key}), (Rows{{"0"}}));
    }
    // A check box sent twice, as no browser sends it.
    {
        OpenNewRegistration(kCompany);
        std::vector<std::pair<std::string, std::string>> post{
            {"__seq", browser->Sequence()}, {"__event", "IWButton1"}, {"__kind", "click"}, {"__arg", ""}};
        for (const auto& [id, value] : kCompany.valid) post.emplace_back(id, value);
        // The valid fields already hold this box once, so it now arrives twice. Both values are
        // "1" and still the post is refused: the repetition alone is enough.
        post.emplace_back("IWDBCheckBox1", "1");
        browser->PostRaw(post);
        EXPECT_EQ(
            browser->Alerts(),
            std::vector<std::string>{"O campo \"Associado à TAVO\" aceita apenas marcado ou desmarcado."});
        EXPECT_EQ(Select("select count(*) from CERT_EMPRESAS"), (Rows{{"1"}}));
    }
    // The same boxes as a browser sends them register the company.
    OpenNewRegistration(kCompany);
    // A tab in the optional Fax box is refused too, so the control character rule does not depend
    // on a box being required. The valid fields then go to the same open page, which must accept
    // them after the refusal.
    Confirm(With(kCompany.valid, {{"IWDBEdit9", "tab\there"}}));
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"O campo \"Fax\" contém caracteres de controle."});
    Confirm(kCompany.valid);
    EXPECT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    // Leaves out the fixture's company, code 600, so only the row just registered can answer.
    EXPECT_EQ(Select("select TAVO, UF from CERT_EMPRESAS where CODIGO<>600"), (Rows{{"1", "SP"}}));
}

TEST_F(RegistrationPageTest, AnEMailMustBeOneAddressTheMailCanGoTo) {
    struct Case {
        std::string email;
        std::string alert;  // empty: registered
    };
    // A usable address here has one @, a text before it, and a domain with a dot that has text on
    // both sides. Separators and blanks are refused, the no-break space (c2 a0) included, so one
    // box cannot name two recipients. The line break is stopped earlier by the box's own check,
    // hence its other message. The last two cases show that plus signs, hyphens and accented
    // letters pass.
    const std::vector<Case> cases = {
        {"@", kEmailInvalid},
        {"contato@", kEmailInvalid},
        {"@clinsoft.com.br", kEmailInvalid},
        {"contato@clinsoft", kEmailInvalid},
        {"contato@.com", kEmailInvalid},
        {"contato@clinsoft.", kEmailInvalid},
        {"contato@@clinsoft.com.br", kEmailInvalid},
        {"contato@clinsoft.com.br,diretoria@clinsoft.com.br", kEmailInvalid},
        {"contato@clinsoft.com.br;x", kEmailInvalid},
        {"contato@clinsoft.com.br diretoria@clinsoft.com.br", kEmailInvalid},
        {"contato@clinsoft.com.br ", kEmailInvalid},
        {"contato\xc2\xa0@clinsoft.com.br", kEmailInvalid},
        // A header line cannot even pass the box.
        {"contato@clinsoft.com.br\r\nBcc: todos@outro.example",
         "O campo \"E-mail\" contém caracteres de controle."},
        {"Contato.Vendas+site@clin-soft.com.br", ""},
        {"joão@clínica.com.br", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        OpenNewRegistration(kCompany);
        const std::int64_t key = NextKey();
        Confirm(With(kCompany.valid, {{"IWDBEdit10", c.email}}));
        if (c.alert.empty()) {
            EXPECT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
            EXPECT_EQ(Select("select EMAIL from USUARIOS where CODIGO=?", {key}), (Rows{{c.email}}));
            Sql("delete from USUARIOS_GRUPO where USUARIO=?", {key});
            Sql("delete from USUARIOS where CODIGO=?", {key});
            Sql("delete from CERT_EMPRESAS where CODIGO=?", {key});
            // An accepted registration puts its welcome mail in this table. Emptying it lets the
            // count of 0 in a refused case speak for that case alone.
            Sql("delete from FILA_EMAIL");
            continue;
        }
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
        EXPECT_EQ(browser->Title(), kCompany.title);
        EXPECT_EQ(NextKey(), key) << "no key drawn";
        EXPECT_EQ(Select("select count(*) from CERT_EMPRESAS"), (Rows{{"1"}}));
        EXPECT_EQ(Select("select count(*) from FILA_EMAIL"), (Rows{{"0"}})) << "no mail queued";
    }
}

// Takes the list of required boxes from the page itself and tries each one, so a box newly marked
// as required is covered without a change to the loop; only the expected number has to follow.
TEST_F(RegistrationPageTest, EveryRequiredBoxOfBlanksAloneIsRefusedByItsName) {
    for (const Kind* kind : kKinds) {
        OpenNewRegistration(*kind);
        // The required boxes as the page marks them for the browser's check.
        std::vector<std::pair<std::string, std::string>> required;
        const std::string html = browser->Html();
        // Matches input elements only, so the UF list is not among the boxes found. The second
        // group is the name the page gives the box, the one its refusal has to use.
        const std::regex box("<input id=\"([^\"]+)\"[^>]*? data-required=\"([^\"]*)\"");
        for (auto match = std::sregex_iterator(html.begin(), html.end(), box);
             match != std::sregex_iterator(); ++match)
            required.emplace_back((*match)[1].str(), (*match)[2].str());
        // For the company these are name, e-mail, CNPJ, login, password and confirmation. A
        // person's page has twelve boxes and all but Complemento are required, which leaves
        // eleven. The count also guards the loop below, which would pass unnoticed if the pattern
        // found nothing.
        EXPECT_EQ(required.size(), kind == &kCompany ? 6u : 11u) << kind->name;
        for (const auto& [id, name] : required)
            for (const std::string& blanks : {std::string("   "), std::string("\xc2\xa0 ")}) {
                SCOPED_TRACE(kind->name + ": " + id);
                const std::int64_t key = NextKey();
                // Sends all valid boxes again with the one blank box among them, so nothing is
                // left over from the refusal before. Exactly one alert is expected: a blank e-mail
                // or password is reported as required and not also as invalid or as differing from
                // its confirmation.
                Confirm(With(kind->valid, {{id, blanks}}));
                EXPECT_EQ(browser->Alerts(),
                          std::vector<std::string>{"O campo \"" + name + "\" é obrigatório."});
                EXPECT_EQ(browser->Title(), kind->title);
                EXPECT_EQ(NextKey(), key) << "no key drawn";
            }
        EXPECT_EQ(Select("select count(*) from " + kind->table), (Rows{{"1"}})) << kind->name;
    }
    // Blanks around a text are a text.
    OpenNewRegistration(kCompany);
    // Only a box made up of blanks counts as empty; this name has blanks at both ends and must be
    // accepted.
    Confirm(With(kCompany.valid, {{"IWDBEdit1", "  Clínica Software Ltda "}}));
    EXPECT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
}

// Makes each of the three inserts of a save fail in turn and expects all of them undone. The save
// writes the participant row, then the account, then the membership, so the later cases also prove
// that rows already written are taken back.
TEST_F(RegistrationPageTest, RegistrationIsStoredWholeOrNotAtAll) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    struct Case {
        std::string name;
        const Kind* kind;
        std::string occupyKey;  // a statement that takes the key the page will draw ("?")
        std::string alertPart;  // the one message contains it
        std::string logPart;    // the database's own words, for the operator only
        Fields changes{};
    };
    // The first three cases put a foreign row under the key the page is about to draw, in the
    // table whose insert is to fail. The last one has no such statement and collides on the login
    // instead, by means of the trigger below.
    const std::vector<Case> cases = {
        {"participant row refused", &kCompany,
         "insert into CERT_EMPRESAS (CODIGO, LOGIN, SENHA) values (?, 'OUTRA', 'x')", kWriteFailed, ""},
        {"account refused", &kAuditor,
         "insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) "
         "values (6, 1, ?, 'Outro', 'OUTRO', 'x', 'U')",
         "Já existe um registro com estes dados", "\"PK_USUARIOS\""},
        {"membership refused", &kConsultant,
         "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (?, 3, 6, 1)",
         "Já existe um registro com estes dados", "\"PK_USUARIOS_GRUPO\""},
        {"login taken by another session after the check",
         &kAuditor,
         "",
         kLoginTaken,
         "UQ_USUARIOS_LOGIN",
         {{"IWDBEdit17", "tomado"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kind& kind = *c.kind;
        peer.Clear();
        OpenNewRegistration(kind);
        const std::int64_t key = NextKey();
        if (c.alertPart == kLoginTaken) {
            // The page's check passes: the other account appears only once the key is drawn.
            Sql("create trigger TOMA_LOGIN for CERT_AUDITORES before insert as begin " +
                std::string(
                    "in autonomous transaction do insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, "
                    "LOGIN, SENHA, TIPO) values (6, 1, new.CODIGO + 1000, 'Outro', 'TOMADO', 'x', 'U'); "
                    "end"));
        } else {
            Sql(c.occupyKey, {key});
        }
        platform::log::testing::CapturedLog log;
        // These lists are read after the foreign row was inserted, so that row is part of the
        // expected state and an equal list later means that the page added nothing.
        const Rows participantsBefore = Select("select CODIGO from " + kind.table + " order by CODIGO");
        const Rows accountsBefore = Select("select CODIGO from USUARIOS order by CODIGO");
        const Rows membershipsBefore =
            Select("select USUARIO, GRUPO from USUARIOS_GRUPO order by USUARIO, GRUPO");
        const Fields typed = With(kind.valid, c.changes);
        Confirm(typed);

        ASSERT_EQ(browser->Alerts().size(), 1u) << ::testing::PrintToString(browser->Alerts());
        EXPECT_NE(browser->Alerts()[0].find(c.alertPart), std::string::npos) << browser->Alerts()[0];
        // The constraint's name must be in the log for the operator and must not be in the message
        // the user sees.
        if (!c.logPart.empty()) {
            EXPECT_EQ(browser->Alerts()[0].find(c.logPart), std::string::npos)
                << "the database's words stay in the log";
            EXPECT_TRUE(log.Contains(c.logPart)) << log.Text();
        }
        // Has to come before the accounts are compared: the trigger's account was committed on its
        // own, so no rollback removes it. With the trigger left in place the second try would fail
        // in the same way.
        if (c.alertPart == kLoginTaken) {
            // The other account goes again, so that the next try finds the login free.
            Sql("drop trigger TOMA_LOGIN");
            Sql("delete from USUARIOS where LOGIN='TOMADO'");
        }
        EXPECT_EQ(browser->Title(), kind.title);
        EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", kind.pageClass}));
        EXPECT_EQ(Select("select CODIGO from " + kind.table + " order by CODIGO"), participantsBefore);
        EXPECT_EQ(Select("select CODIGO from USUARIOS order by CODIGO"), accountsBefore);
        EXPECT_EQ(Select("select USUARIO, GRUPO from USUARIOS_GRUPO order by USUARIO, GRUPO"),
                  membershipsBefore);
        EXPECT_EQ(State().codigoUsuario, 0) << "not logged in";
        // Counts connections and not only messages: a failed save must not even reach the mail
        // server. This relies on the Clear() at the start of the case, since the case before ended
        // with a mail.
        EXPECT_EQ(peer.ConnectionCount(), 0u) << "no mail";
        // The typed row waits for another try.
        EXPECT_EQ(DatasetField(kind, kind.nameColumn),
                  std::pair(database::DataSetState::Insert, kind.valid.at("IWDBEdit1")));
        EXPECT_EQ(browser->ValueOf("IWDBEdit1"), kind.valid.at("IWDBEdit1"));
        // The password is not sent back to the browser after a failure, although the other boxes
        // are. The next press has to bring it again, and the typed fields do.
        EXPECT_EQ(browser->ValueOf(kind.passwordBox), "");

        // The next try draws a fresh key and goes through.
        Confirm(typed);
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_EQ(browser->Title(), kMenuTitle);
        // The failed try used up its key for good, as a rollback does not turn the generator back.
        // If the first try drew key 700, the second is stored under 701.
        EXPECT_EQ(State().codigoUsuario, key + 1);
        EXPECT_EQ(Select("select count(*) from USUARIOS_GRUPO where USUARIO=?", {key + 1}), (Rows{{"1"}}));
        // Waiting here also keeps this mail from arriving during the next case, where it would
        // break the count of no connections.
        EXPECT_TRUE(peer.WaitForMessages(1, 5s));
    }
}

TEST_F(RegistrationPageTest, RefusedBoxesAreNamedTogetherAndEveryTypedTextStays) {
    OpenNewRegistration(kCompany);
    const std::int64_t key = NextKey();
    // An en dash pasted into "Razão Social", and a CNPJ beyond its 18 characters.
    const Fields typed =
        With(kCompany.valid, {{"IWDBEdit1", "Clínica – Software"}, {"IWDBEdit13", std::string(19, '1')}});
    Confirm(typed);
    ASSERT_EQ(browser->Alerts().size(), 1u) << ::testing::PrintToString(browser->Alerts());
    const std::string message = browser->Alerts()[0];
    EXPECT_NE(message.find("Razão Social"), std::string::npos) << message;
    EXPECT_NE(message.find("«–»"), std::string::npos) << message;
    EXPECT_NE(message.find("\"CNPJ\" aceita no máximo 18 caracteres"), std::string::npos) << message;
    // Two refused boxes make two lines in one alert, joined by a single line feed.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line for each";
    // Nothing written, and every box shows what was typed, the later boxes too.
    EXPECT_EQ(NextKey(), key);
    EXPECT_EQ(Select("select count(*) from CERT_EMPRESAS"), (Rows{{"1"}}));
    // Covers the refused boxes themselves and boxes that were in order, to show that the first
    // refusal did not keep the others from being taken over.
    for (const std::string id : {"IWDBEdit1", "IWDBEdit13", "IWDBEdit12", "IWDBEdit16", "IWDBEdit11"})
        EXPECT_EQ(browser->ValueOf(id), typed.at(id)) << id;
    EXPECT_EQ(browser->Title(), kCompany.title);

    // Corrected, the registration goes through.
    Confirm(With(typed, {{"IWDBEdit1", "Clínica - Software"}, {"IWDBEdit13", "12.345.678/0001-90"}}));
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    // The row is found under the key noted at the start, because the refused press drew none.
    EXPECT_EQ(Select("select RAZAO_SOCIAL from CERT_EMPRESAS where CODIGO=?", {key}),
              (Rows{{"Clínica - Software"}}));
}

// Brings the loss about at a fixed point: the save is made to wait on another session's lock, and
// its connection is ended while it waits. The order matters throughout: hold the login, start the
// save, see it waiting, break the connection, join, release the login.
TEST_F(RegistrationPageTest, ADatabaseLostInTheMiddleOfASaveLeavesTheTypedFormInPlace) {
    OpenNewRegistration(kAuditor);
    // The number of the connection used by the page's own session, needed to find its waiting
    // statement and later to end exactly that connection.
    const std::int64_t attachment = InSession([](webform::Session&) {
        return std::get<std::int64_t>(
            CurrentDM().BD.Execute("select current_connection from rdb$database").Rows[0][0]);
    });
    // Another session holds the login, not yet committed: the save's account insert waits on it.
    TDM other;
    TDM watcher;
    // Declared after the data module it works on, so it is destroyed first. Its insert stays
    // uncommitted, and the unique login makes another insert of BRUNO wait for the outcome instead
    // of failing at once.
    database::Transaction holder(other.BD, 1);
    other.BD.Execute(
        "insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) "
        "values (6, 1, 9000, 'Outro', 'BRUNO', 'x', 'U')");
    platform::log::testing::CapturedLog log;
    // The confirm press blocks until the connection is ended, so it needs a thread of its own.
    // Nothing may leave the test before join(), an ASSERT included, because destroying a thread
    // that can still be joined ends the program. The browser must not be used here meanwhile.
    std::thread save([&] { Confirm(kAuditor.valid); });
    // Once the save waits, the database goes away: the attachment ends and the server cannot be reached.
    for (int tries = 0; tries < 500; ++tries) {
        const auto waiting = watcher.BD.Execute(
            "select count(*) from mon$statements where mon$attachment_id = ? and mon$state = 1 "
            "and mon$sql_text starting with 'insert into USUARIOS'",
            {attachment});
        if (std::get<std::int64_t>(waiting.Rows[0][0]) > 0) break;
        std::this_thread::sleep_for(10ms);
    }
    // Must come before the connection is ended. Otherwise a new connection could be made at once
    // and the save would not meet an unreachable database.
    SetSetting("BD", "127.0.0.1/1:/nao/existe.fdb");
    // Deleting a row of mon$attachments is how Firebird ends another connection; the statement
    // waiting there fails with it.
    watcher.BD.Execute("delete from mon$attachments where mon$attachment_id = ?", {attachment});
    save.join();
    // Only after the join: released earlier, the login would become free and the waiting insert
    // could succeed. The rollback also leaves BRUNO free for the second try.
    holder.Rollback();

    // The boxes still hold the typed values, ready for another try, and the user is told.
    ASSERT_EQ(browser->Alerts().size(), 1u) << ::testing::PrintToString(browser->Alerts());
    EXPECT_NE(browser->Alerts()[0].find("banco de dados"), std::string::npos) << browser->Alerts()[0];
    EXPECT_EQ(browser->Title(), kAuditor.title);
    for (const std::string id : {"IWDBEdit1", "IWDBEdit3", "IWDBEdit10", "IWDBEdit17"}) {
        // The login as the save had made it: in capitals.
        EXPECT_EQ(browser->ValueOf(id), id == "IWDBEdit17" ? "BRUNO" : kAuditor.valid.at(id)) << id;
        EXPECT_EQ(AttributeOf(browser->Html(), id, "readonly"), "<none>") << id;
    }
    EXPECT_TRUE(log.Contains("conexão com o banco de dados perdida")) << log.Text();
    EXPECT_EQ(Select("select count(*) from CERT_AUDITORES"), (Rows{{"1"}}));

    // With the database back, the next request stores the registration.
    SetSetting("BD", database.Location());
    Confirm(kAuditor.valid);
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(Select("select count(*) from CERT_AUDITORES where NOME='Bruno Auditor'"), (Rows{{"1"}}));
}

// Presses confirm three times on the same open page: once refused, twice saved. Each save has to
// leave the page ready for another and keep participant row, account and session in step.
TEST_F(RegistrationPageTest, EditingTheOwnRowSavesAgainAndAgain) {
    struct Case {
        const Kind* kind;
        std::string login;
        std::string password;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        {&kCompany, "EMPRESA", "e1", 600},
        {&kAuditor, "ANA", "a1", 601},
        {&kConsultant, "CAIO", "c1", 602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->name);
        const Kind& kind = *c.kind;
        LogIn(c.login, c.password);
        browser->Click(kRegistrationButton);
        ASSERT_EQ(browser->Title(), kind.title);
        EXPECT_EQ(browser->ValueOf(kind.loginBox), c.login);
        // The stored password stays on the server, and empty boxes keep it.
        EXPECT_EQ(browser->ValueOf(kind.passwordBox), "");
        // When editing, both password boxes lose the required mark that a new registration gives
        // them, because leaving them empty means keeping the stored password.
        EXPECT_EQ(AttributeOf(browser->Html(), kind.passwordBox, "data-required"), "<none>");
        EXPECT_EQ(AttributeOf(browser->Html(), "ConfirmaSenha", "data-required"), "<none>");
        EXPECT_FALSE(browser->Shows("IWText1"));

        // A password typed without its confirmation is refused and forgotten.
        Confirm({{kind.passwordBox, "novo"}});
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{kConfirmationDiffers});
        EXPECT_EQ(browser->ValueOf(kind.passwordBox), "");

        // New name and address, login and passwords untouched.
        Confirm({{"IWDBEdit1", "Novo Nome"}, {"IWDBEdit10", "novo@site.com.br"}});
        // Both password boxes went empty, and the tables below still hold the old password: an
        // empty box is not written as an empty password.
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{kUpdated});
        EXPECT_EQ(Select("select " + kind.nameColumn + ", LOGIN, SENHA, EMAIL from " + kind.table +
                             " where CODIGO=?",
                         {c.code}),
                  (Rows{{"Novo Nome", c.login, c.password, "novo@site.com.br"}}));
        EXPECT_EQ(Select("select NOME, LOGIN, SENHA, EMAIL, TIPO from USUARIOS where CODIGO=?", {c.code}),
                  (Rows{{"Novo Nome", c.login, c.password, "novo@site.com.br", "A"}}));
        // The session holds its own copy of name and address, so a save has to refresh it;
        // otherwise the old name would last until the next login.
        SessionState state = State();
        EXPECT_EQ(state.nomeUsuario, "Novo Nome");
        EXPECT_EQ(state.emailUsuario, "novo@site.com.br");
        EXPECT_EQ(browser->Title(), kind.title) << "the page stays";

        // A second press on the same page saves again: a new login and password.
        Confirm({{kind.loginBox, "novo" + c.login}, {kind.passwordBox, "nova"}, {"ConfirmaSenha", "nova"}});
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{kUpdated});
        // For the company the typed login is "novoEMPRESA", stored as NOVOEMPRESA. Its 11
        // characters stay within the box's limit of 15.
        const std::string newLogin = "NOVO" + c.login;
        EXPECT_EQ(Select("select LOGIN, SENHA from " + kind.table + " where CODIGO=?", {c.code}),
                  (Rows{{newLogin, "nova"}}));
        EXPECT_EQ(Select("select LOGIN, SENHA from USUARIOS where CODIGO=?", {c.code}),
                  (Rows{{newLogin, "nova"}}));
        state = State();
        EXPECT_EQ(state.loginUsuario, newLogin);
        EXPECT_EQ(state.tipoCadastro, kind.group) << "the kind stays";
        // Still exactly one membership: an edit must neither add a second one nor change the
        // group.
        EXPECT_EQ(Select("select GRUPO from USUARIOS_GRUPO where USUARIO=?", {c.code}),
                  (Rows{{std::to_string(kind.group)}}));
    }
}

TEST_F(RegistrationPageTest, EditingChecksLoginAndPassword) {
    struct Case {
        std::string name;
        Fields changes;
        std::string storedPassword;  // what CERT_EMPRESAS holds before
        std::string alert;
        std::string login;     // the account's login afterwards
        std::string password;  // the account's password afterwards
    };
    // The first case shows that the uniqueness test leaves out the user's own account. In the last
    // one the boxes are empty, so the stored password of 15 characters is kept and would go to the
    // account, which takes 10; the save is refused although the user typed no password.
    const std::vector<Case> cases = {
        {"own login typed in small letters", {{"IWDBEdit16", "empresa"}}, "e1", kUpdated, "EMPRESA", "e1"},
        {"another account's login", {{"IWDBEdit16", "ana"}}, "e1", kLoginTaken, "EMPRESA", "e1"},
        {"new password without its confirmation",
         {{"IWDBEdit17", "novo"}},
         "e1",
         kConfirmationDiffers,
         "EMPRESA",
         "e1"},
        {"confirmation alone differing from the stored password",
         {{"ConfirmaSenha", "outra"}},
         "e1",
         kConfirmationDiffers,
         "EMPRESA",
         "e1"},
        {"stored password longer than an account holds",
         {},
         "senhamuitolonga",
         "O campo \"Senha\" aceita no máximo 10 caracteres.",
         "EMPRESA",
         "e1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both tables back before each case, since a successful case renames the company. The
        // long password goes only into CERT_EMPRESAS; the account keeps e1, with which the login
        // below is made.
        Sql("update CERT_EMPRESAS set RAZAO_SOCIAL='Empresa Antiga', LOGIN='EMPRESA', SENHA=? where "
            "CODIGO=600",
            {c.storedPassword});
        Sql("update USUARIOS set NOME='Empresa Antiga', LOGIN='EMPRESA', SENHA='e1' where CODIGO=600");
        LogIn("empresa", "e1");
        browser->Click(kRegistrationButton);
        ASSERT_EQ(browser->Title(), kCompany.title);
        // Changes the name along with what the case tests. The name is thus the mark of a save: it
        // must be new in both tables after a success and old in both after a refusal.
        Confirm(With({{"IWDBEdit1", "Outro Nome"}}, c.changes));
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
        const std::string name = c.alert == kUpdated ? "Outro Nome" : "Empresa Antiga";
        EXPECT_EQ(Select("select NOME, LOGIN, SENHA from USUARIOS where CODIGO=600"),
                  (Rows{{name, c.login, c.password}}));
        EXPECT_EQ(Select("select RAZAO_SOCIAL, LOGIN from CERT_EMPRESAS where CODIGO=600"),
                  (Rows{{name, c.login}}));
    }
}

TEST_F(RegistrationPageTest, CancelWritesNothingAndReturnsToThePageBeneath) {
    OpenNewRegistration(kAuditor);
    // Sends a complete form with the cancel press, so the test shows that typed values are dropped
    // and not just that nothing was typed.
    browser->Click("IWButton2", kAuditor.valid);
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_EQ(browser->Title(), kLoginTitle);
    EXPECT_EQ(PageClassNames(), std::vector<std::string>{"TFmPrincipal"});
    EXPECT_EQ(Select("select count(*) from CERT_AUDITORES"), (Rows{{"1"}}));
    // Browse state means the begun row was given up. Left in insert state, the dataset would carry
    // the abandoned row into the next visit.
    EXPECT_EQ(DatasetField(kAuditor, "NOME").first, database::DataSetState::Browse);

    // Leaving through the frame drops the typed row too: the next visit starts empty.
    browser->Click(kCompany.loginButton);
    // Leaves by a frame button while a name is typed, without pressing cancel. The typed name
    // travels with that press, so the page has to drop it on this way out too.
    browser->Click("FramMenu1_IWImageFile10", {{"IWDBEdit1", "Nome Abandonado"}});
    browser->Click("FramMenu1_IWImageFile1");
    ASSERT_EQ(browser->Title(), kLoginTitle);
    browser->Click(kCompany.loginButton);
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(browser->Title(), kCompany.title);
    EXPECT_EQ(browser->ValueOf("IWDBEdit1"), "");

    LogIn("ana", "a1");
    browser->Click(kRegistrationButton);
    browser->Click("IWButton2", {{"IWDBEdit1", "Nome Descartado"}});
    EXPECT_EQ(browser->Title(), kMenuTitle);
    // The stored name is unchanged, so cancelling an edit restores the row just as cancelling a
    // new registration removes it.
    EXPECT_EQ(Select("select NOME from CERT_AUDITORES where CODIGO=601"), (Rows{{"Ana Auditora"}}));
}

TEST_F(RegistrationPageTest, PagesShowTheirBoxesLimitsAndTexts) {
    struct Box {
        std::string id;
        std::string maxLength;
        std::string friendlyName;  // "<none>": not required
    };
    // Sixteen boxes, six of them required. The names are those used in the refusals, without the
    // star that the label shows.
    const std::vector<Box> company = {
        {"IWDBEdit1", "50", "Razão Social"}, {"IWDBEdit2", "50", "<none>"},
        {"IWDBEdit3", "50", "<none>"},       {"IWDBEdit4", "20", "<none>"},
        {"IWDBEdit5", "25", "<none>"},       {"IWDBEdit6", "25", "<none>"},
        {"IWDBEdit7", "9", "<none>"},        {"IWDBEdit8", "20", "<none>"},
        {"IWDBEdit9", "20", "<none>"},       {"IWDBEdit10", "100", "E-mail"},
        {"IWDBEdit11", "100", "<none>"},     {"IWDBEdit13", "18", "CNPJ"},
        {"IWDBEdit12", "25", "<none>"},      {"IWDBEdit16", "15", "Login"},
        {"IWDBEdit17", "10", "Senha"},       {"ConfirmaSenha", "10", "Confirma Senha"},
    };
    // Shared by both person pages. The box for the address is named "Email" here, while its label
    // reads "E-mail"; the two texts are compared separately.
    const std::vector<Box> person = {
        {"IWDBEdit1", "50", "Nome"},    {"IWDBEdit3", "50", "Endereço"},
        {"IWDBEdit4", "20", "<none>"},  {"IWDBEdit5", "25", "Bairro"},
        {"IWDBEdit6", "25", "Cidade"},  {"IWDBEdit7", "9", "CEP"},
        {"IWDBEdit8", "20", "Fone"},    {"IWDBEdit9", "20", "Celular"},
        {"IWDBEdit10", "100", "Email"}, {"IWDBEdit17", "15", "Login"},
        {"IWDBEdit2", "10", "Senha"},   {"ConfirmaSenha", "10", "Confirma Senha"},
    };
    struct Case {
        const Kind* kind;
        std::vector<Box> boxes;
        std::string labels;  // the rows' labels, in order
        std::string note;
    };
    const std::vector<Case> cases = {
        {&kCompany, company,
         "Razão Social*Nome FantasiaEndereçoComplementoBairroCidadeUFCEPFoneFaxE-mail*Web "
         "SiteCNPJ*ContatoLogin*"
         "Senha*Confirma Senha*",
         "* Campos Obrigatórios"},
        {&kAuditor, person,
         "NomeEndereçoComplementoBairroCidadeUFCEPFoneCelularE-mailLoginSenhaConfirma Senha",
         "* Todos os campos são obrigatórios"},
        {&kConsultant, person,
         "NomeEndereçoComplementoBairroCidadeUFCEPFoneCelularE-mailLoginSenhaConfirma Senha",
         "* Todos os campos são obrigatórios"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->name);
        OpenNewRegistration(*c.kind);
        const std::string& html = browser->Html();
        for (const Box& box : c.boxes) {
            SCOPED_TRACE(box.id);
            EXPECT_EQ(AttributeOf(html, box.id, "maxlength"), box.maxLength);
            EXPECT_EQ(AttributeOf(html, box.id, "data-required"), box.friendlyName);
            // The row's label names its box: a click on it focuses the box, readers say it with it.
            static const std::regex named("<label id=\"IWLabel[0-9]+\" for=\"([^\"]*)\"");
            std::size_t naming = 0;
            for (auto it = std::sregex_iterator(html.begin(), html.end(), named);
                 it != std::sregex_iterator(); ++it)
                if ((*it)[1].str() == box.id) ++naming;
            // Exactly one label must point to the box: none leaves it without a name for a screen
            // reader, two make the name ambiguous.
            EXPECT_EQ(naming, 1u);
        }
        for (const std::string& id : {c.kind->passwordBox, std::string("ConfirmaSenha")})
            EXPECT_EQ(AttributeOf(html, id, "type"), "password") << id;
        std::string labels;
        static const std::regex label("<(?:span|label) id=\"IWLabel([0-9]+)\"[^>]*>([^<]*)</(?:span|label)>");
        // Joins the label texts in page order, so a label that is absent, doubled or moved changes
        // the result. Number 24 is left out because it is the note on required fields, compared on
        // its own below.
        for (auto it = std::sregex_iterator(html.begin(), html.end(), label); it != std::sregex_iterator();
             ++it)
            if ((*it)[1].str() != "24") labels += (*it)[2].str();
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(browser->TextOf("IWLabel24"), c.note);
        EXPECT_EQ(AttributeOf(html, "IWDBComboBox1", "data-required"), "UF");
        std::string options;
        static const std::regex option("<option value=\"([^\"]*)\"[^>]*>([^<]*)</option>");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), option); it != std::sregex_iterator();
             ++it)
            options += (*it)[1].str() + "=" + (*it)[2].str() + " ";
        // The first entry shows UF and has an empty value, so a list left untouched sends nothing
        // and is refused as required. The other 27 entries have the same code as value and text.
        EXPECT_EQ(
            options,
            "=UF AC=AC AL=AL AM=AM AP=AP BA=BA CE=CE DF=DF ES=ES GO=GO MA=MA MG=MG MS=MS MT=MT PA=PA PB=PB "
            "PE=PE PI=PI PR=PR RJ=RJ RN=RN RO=RO RR=RR RS=RS SC=SC SE=SE SP=SP TO=TO ");
        EXPECT_NE(html.find(">Associado à TAVO</label>"), std::string::npos);
        EXPECT_EQ(browser->TextOf("IWButton1"), "Confirmar Cadastro");
        EXPECT_EQ(browser->TextOf("IWButton2"), "Cancelar");
        if (c.kind == &kCompany) {
            EXPECT_EQ(browser->TextOf("IWText1"), Joined({
                                                      "Este cadastro deve ser preenchido pelas empresas ",
                                                      "desenvolvedoras de software para a área da saúde ",
                                                      "que desejam obter a certificação TAVO-KEM. ",
                                                      "",
                                                      "O cadastramento é gratuito. Taxas serão cobradas ",
                                                      "somente na solicitação de Certificação Fase II.",
                                                  }));
        } else {
            EXPECT_FALSE(browser->Shows("IWText1"));
        }
    }
}

// Allows three registrations that mail one address and refuses the fourth. The logins run from
// bruno0 to bruno3, so the refusal cannot come from a taken login.
TEST_F(RegistrationPageTest, RegistrationsMailingOneAddressAreLimitedEachHour) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    for (int registration = 0; registration < 4; ++registration) {
        SCOPED_TRACE(registration);
        OpenNewRegistration(kAuditor);
        const std::int64_t key = NextKey();
        Confirm(With(kAuditor.valid, {{"IWDBEdit17", "bruno" + std::to_string(registration)},
                                      {"IWDBEdit10", "Bruno@Auditoria.com.br"}}));
        if (registration < 3) {
            EXPECT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
            continue;
        }
        EXPECT_EQ(browser->Alerts(),
                  std::vector<std::string>{"Limite de envio de e-mails atingido. Tente novamente dentro de uma hora."});
        EXPECT_EQ(browser->Title(), kAuditor.title);
        EXPECT_EQ(NextKey(), key) << "no key drawn";
        // The limit is tested before anything is written: the fourth account must not exist, not
        // even without its mail.
        EXPECT_EQ(Select("select count(*) from USUARIOS where LOGIN='BRUNO3'"), (Rows{{"0"}}));
    }
    EXPECT_TRUE(peer.WaitForMessages(3, 5s));
    EXPECT_EQ(peer.Messages().size(), 3u);
}

// The cast holds only for an application whose controller is a TIWServerController. The outbox is
// reached through that controller, so the reference must be fetched again after the application
// has been replaced, as the restart test does.
MailOutbox& OutboxOf(webform::Application& application) {
    return static_cast<TIWServerController&>(application.Controller()).Outbox();
}

// Tests the condition before the time, so it is tried at least once and a success during the last
// pause still counts. Between tries it sleeps 20 ms. The steady clock keeps a change of the system
// time from altering the wait.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(RegistrationPageTest, ASilentMailServerHoldsUpNoRegistrationAndTheMailGoesOutOnceOneAnswers) {
    // Listens on port 25 of its own address and never says a word.
    const std::string silentAddress = UnreachableAddress();
    // The socket listens but accepts nothing. The system still completes the connection, so the
    // sender gets through and then waits for a greeting that does not come, which is a slower
    // failure than a refused connection.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress(silentAddress, 25));
    SetSetting("smtp", silentAddress);
    SetSetting("TempoLimiteEmail", "3");
    // Short pauses bring the retries within the test's waiting times, while the 24 hours keep the
    // mail from being given up. Set before the registration so that its mail already follows this
    // schedule.
    OutboxOf(*application).SetSchedule({.firstRetry = 200ms, .longestRetry = 1s, .giveUpAfter = 24h});
    platform::log::testing::CapturedLog log;
    OpenNewRegistration(kCompany);
    const std::int64_t key = NextKey();
    const auto start = std::chrono::steady_clock::now();
    Confirm(kCompany.valid);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    EXPECT_LT(took, 2s) << "the page does not wait for the mail";
    EXPECT_EQ(State().codigoUsuario, key);

    // Other requests of the session are answered meanwhile too.
    browser->Reload();
    EXPECT_EQ(browser->Title(), kMenuTitle);

    // The silent server fails the try; the mail waits in its table for the next.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("não enviado (tentativa 1)"); }, 10s)) << log.Text();
    // After the failed try the row is still there with one attempt counted and marked P, so the
    // mail remains due for another try.
    EXPECT_EQ(Select("select TENTATIVAS, SITUACAO, EMAIL_DESTINATARIO, ASSUNTO from FILA_EMAIL"),
              (Rows{{"1", "P", "contato@clinsoft.com.br", "Cadastro"}}));

    // Once a server answers (a new session reads the configuration), the mail goes and its row with it.
    test_support::SmtpPeer& peer = StartSmtpPeer();
    OpenSite();
    ASSERT_TRUE(peer.WaitForMessages(1, 10s));
    const auto mail = peer.Messages().at(0);
    EXPECT_EQ(mail.subject, "Cadastro");
    EXPECT_EQ(mail.body, Joined(RegistrationPage::WelcomeMailBody("Clínica Software Ltda", "CLINSOFT", "Senha1")));
    // The row goes after the mail has been handed over, so the server can have the message a
    // moment before the table is empty.
    EXPECT_TRUE(WaitFor([&] { return Select("select count(*) from FILA_EMAIL") == Rows{{"0"}}; }, 5s));
}

TEST_F(RegistrationPageTest, QueuedMailOutlivesARestartAndIsGivenUpAfterItsTime) {
    SetSetting("smtp", UnreachableAddress());
    OutboxOf(*application).SetSchedule({.firstRetry = 100ms, .longestRetry = 400ms, .giveUpAfter = 24h});
    platform::log::testing::CapturedLog log;
    OpenNewRegistration(kAuditor);
    Confirm(kAuditor.valid);
    ASSERT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    // Tried again and again, waiting longer each time, every failure in the log.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("não enviado (tentativa 3)"); }, 10s)) << log.Text();

    // The site stops and starts again: the mail is still there and goes out.
    browser.reset();
    application.reset();
    test_support::SmtpPeer& peer = StartSmtpPeer();
    application = CreateSiteApplication();
    browser = std::make_unique<webform::testing::TestBrowser>(*application, "/site");
    OpenSite();
    ASSERT_TRUE(peer.WaitForMessages(1, 10s));
    EXPECT_EQ(peer.Messages().at(0).envelopeTo, std::vector<std::string>{"bruno@auditoria.com.br"});
    EXPECT_TRUE(WaitFor([&] { return Select("select count(*) from FILA_EMAIL") == Rows{{"0"}}; }, 5s));

    // A mail that cannot be sent within its time is given up: the row stays, marked, with its last error.
    SetSetting("smtp", UnreachableAddress());
    // Fetched from the new application. With a limit of 0 ms the first failure already exceeds the
    // time, so the mail is given up after one attempt and not tried again.
    OutboxOf(*application).SetSchedule({.firstRetry = 100ms, .longestRetry = 100ms, .giveUpAfter = 0ms});
    OpenNewRegistration(kConsultant);
    Confirm(kConsultant.valid);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("abandonado após 1 tentativas"); }, 10s)) << log.Text();
    // The earlier mail had left the table before this one was queued, so this is the only row. F
    // marks it as given up, where a waiting mail shows P.
    EXPECT_EQ(Select("select SITUACAO, TENTATIVAS, EMAIL_DESTINATARIO from FILA_EMAIL"),
              (Rows{{"F", "1", "carla@consultoria.com.br"}}));
}

}  // namespace
