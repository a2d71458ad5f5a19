// A declaration's life through the site's pages and the questionnaire service on one database: what
// the print, the public list, its CSV, the verification and the staff's list say after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "pages/products/TfmListaEmpProdutos.h"
#include "questionnaire/QuestionnaireService.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"
#include "webform/Html.h"

namespace {

// The title LogIn expects after the click, as proof that the login succeeded.
const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
// Must agree with the host and urlBase that Service() puts in its requests; OwnersPrint checks
// that the site's link starts with it.
const char* const kServiceBase = "http://127.0.0.1:8080/velario/scripts/info_velario.dll/";

// Two browsers share one application: the inherited one acts for the company, staff for the
// secretariat. Pages of the questionnaire service are fetched by calling it directly, and Select
// reads the records behind them.
class DeclarationLifecycleTest : public SiteTestFixture {
  protected:
    // Leaves company 200, secretariat user 300 and product 500 with every question answered '1',
    // so that the first conclusion has nothing pending. The steps of the test rely on these codes.
    DeclarationLifecycleTest() : staff(*application) {
        AddAccount({.code = 200,
                    .login = "EMPRESA",
                    .password = "e1",
                    .name = "Clínica Ágil",
                    .email = "contato@clinica.example",
                    .groups = {1}});
        // The company row carries the same code and login as the account above, and product 500
        // refers to it through EMPRESA.
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, LOGIN, SENHA) values (200, "
            "'Clínica Ágil Ltda', '12.345.678/0001-90', 'Recife', 'PE', 'EMPRESA', 'e1')");
        AddAccount({.code = 300,
                    .login = "SECRETARIA",
                    .password = "s1",
                    .name = "Secretaria",
                    .groups = {4},
                    .tipo = "U"});
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, AMBIENTE) values (500, 200, "
            "'Prontuário', '1.0', 'Web')");
        // Must run before the update below, which can answer only question rows that already
        // exist.
        Sql("execute procedure GERA_QUESTIONARIO(500)");
        Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=500");
    }

    // An ASSERT that fails here returns from this helper alone; the calling test goes on, with the
    // failure recorded.
    static void LogIn(webform::testing::TestBrowser& on, const std::string& login,
                      const std::string& password) {
        on.Open();
        on.Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        ASSERT_EQ(on.Title(), kMenuTitle);
    }

    // Concludes the questionnaire as the company, which must be logged in. It starts from the
    // menu, so it works from whichever page the previous step left open.
    void Conclude(const std::string& level) {
        browser->Click("FramMenu1_IWImageFile3");
        browser->Click("IWButton3", {{"ListaProdutos", ProductName() + "=500"}, {"NGS", level}});
    }

    // Publishes or withdraws as the secretariat, through the same form: edit the record, then post
    // it with the box checked or not.
    void Authorise(bool authorised) {
        staff.Click("FramMenu1_IWImageFile5");
        staff.Click("IWDBNavigator4_edit", {}, "click", "edit");
        // An unchecked box sends no field, as in any HTML form, so withdrawing posts an empty map.
        std::map<std::string, std::string> fields;
        if (authorised) fields["IWDBCheckBox1"] = "1";
        staff.Click("IWButton1", fields);
        ASSERT_TRUE(staff.Alerts().empty()) << ::testing::PrintToString(staff.Alerts());
    }

    // Read afresh at each call because a step renames the product: the list entry sent is
    // "Prontuário=500" at first and "Prontuário Plus=500" afterwards.
    std::string ProductName() { return Select("select NOME from CERT_PRODUTOS where CODIGO=500")[0][0]; }

    // Hands the request straight to the service, with no HTTP in between. The page name comes
    // without its slash and the query without its question mark. No session is passed, so whatever
    // access a request has must come from its query.
    webform::Response Service(const std::string& page, const std::string& query) {
        webform::Request request;
        request.method = "GET";
        request.urlBase = "/velario/scripts/info_velario.dll";
        request.path = "/" + page;
        request.query = query;
        request.host = "127.0.0.1:8080";
        request.remoteAddress = "127.0.0.1";
        // As the host takes it whole.
        webform::Response response = service.Handle(request);
        webform::GatherBody(response);
        return response;
    }

    /// The print the company's "Emitir Declaração" opens; empty when refused.
    std::string OwnersPrint() {
        browser->Click("FramMenu1_IWImageFile3");
        browser->Click("IWButton4", {{"ListaProdutos", ProductName() + "=500"}});
        // A window is expected even when the print will be refused, since the refusal shows in the
        // status of the service's answer and not in the site's page.
        const auto windows = browser->Windows();
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function with a
        // result; the check for empty below guards windows[0] instead.
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty()) return {};
        const std::string address = windows[0].address;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(address.rfind(std::string(kServiceBase) + "declaracao?produto=500&ID=", 0), 0u) << address;
        // Replays the link's own query, ID included, which sets this apart from the public request
        // that gives the product alone.
        const webform::Response page = Service("declaracao", address.substr(address.find('?') + 1));
        return page.status == 200 ? page.body : std::string();
    }

    // Takes the code from the declaration's record, as a reader would from the print. A number
    // without a record gives a text of its own, so the expected parts are missed rather than an
    // empty result indexed.
    std::string Verification(int number) {
        const auto code = Select("select AUTENTICACAO from CERT_DECLARACOES where NUM_DECLARACAO=?",
                                 {std::int64_t{number}});
        if (code.empty()) return "(sem declaração " + std::to_string(number) + ")";
        return Service("verificar", "numero=" + std::to_string(number) +
                                        "&codigo=" + webform::EncodeUrlComponent(code[0][0]))
            .body;
    }

    // Opens the staff's list first, then reads the status from the dataset of that session instead
    // of searching the HTML.
    std::string StaffStatus() {
        staff.Click("FramMenu1_IWImageFile5");
        return InSessionOf(
            staff, [] { return CurrentDM().SDSListaEmpProdutos.FieldByName("DESC_STATUS").AsString(); });
    }

    // Runs the action as if within a request of that browser: CurrentDM() needs a current session,
    // and the mutex keeps the session's requests out meanwhile. The scope is declared after the
    // lock, so it ends before the lock is released. The browser must already have a session. The
    // result is a string of its own, usable after both are gone.
    template <class Action>
    std::string InSessionOf(webform::testing::TestBrowser& on, Action&& action) {
        const auto found = application->Sessions().Find(on.SessionId());
        webform::Session& session = *found;
        std::lock_guard lock(session.RequestMutex());
        const webform::CurrentSessionScope scope(session);
        return action();
    }

    // A session apart from the company's, so both stay logged in through all the steps.
    webform::testing::TestBrowser staff;
    QuestionnaireService service;
};

// Walks one product through eight steps and compares every view after each. The steps build on one
// another's database state, so they cannot be reordered or run alone: "renamed", for instance,
// needs the declaration authorised just before it.
TEST_F(DeclarationLifecycleTest, WhatEachStepLeavesInThePrintTheListTheCsvAndTheVerification) {
    // Started before the first step, whose conclusion already sends a mail.
    test_support::SmtpPeer& peer = StartSmtpPeer();
    LogIn(*browser, "EMPRESA", "e1");
    LogIn(staff, "SECRETARIA", "s1");

    struct Mail {
        std::string to;
        std::string subject;
        std::string line;
    };
    // One action and what each view must show afterwards. Expectations are stated in full for each
    // step, so a view that should stay unchanged is checked again too.
    struct Step {
        const char* name;
        std::function<void()> action;
        // Parts of the print the company opens; none: refused.
        std::vector<std::string> ownersPrint;
        // Whether anyone may print it.
        bool publicPrint;
        // The public list's and the CSV's line; empty: not listed.
        std::string listed;
        // The beginning of the line, up to the semicolon after the declaration's number; what
        // follows is not compared.
        std::string csv;
        // Parts of each declaration's verification, by number.
        std::map<int, std::vector<std::string>> verification;
        // Compared whole, so the two spaces in "Declarado conforme  - Fase I" count.
        std::string staffStatus;
        // In order of arrival and complete: an empty list means that the step must send none.
        std::vector<Mail> mails;
    };
    // The same sentence is expected in the mail of the conclusion and in that of the
    // authorisation.
    const std::string declared1 =
        "Produto: Prontuário, versão 1.0, nível de segurança NGS 2, Declaração de Conformidade nº 1.";
    const std::string declared2 =
        "Produto: Prontuário Plus, versão 2.0, nível de segurança NGS 1, Declaração de Conformidade nº 2.";
    const std::vector<Step> steps = {
        {"concluded",
         [&] { Conclude("NGS 2"); },
         {"Prontuário", ">1.0<", "NGS 2", "aguardando a análise da secretaria"},
         false,
         "",
         "",
         {{1, {"aguardando a análise da secretaria", "Prontuário"}}},
         "Aguardando análise - Fase I",
         {{"certificacao@tavorium.org.br", "Nova Declaração de Conformidade", declared1}}},
        {"authorised",
         [&] { Authorise(true); },
         {"Prontuário", "NGS 2"},
         true,
         "Prontuário",
         "Clínica Ágil Ltda;Prontuário;1.0;NGS 2;1;",
         {{1, {"Declaração de Conformidade válida."}}},
         "Declarado conforme  - Fase I",
         {{"contato@clinica.example", "Publicação autorizada - Declaração de Conformidade", declared1}}},
        {"renamed",
         [&] {
             // Changes the live rows behind the declaration's back. The print, the list and the
             // CSV must keep the declared name, version and company; the verification alone
             // mentions the change.
             Sql("update CERT_PRODUTOS set NOME='Prontuário Plus', VERSAO='2.0' where CODIGO=500");
             Sql("update CERT_EMPRESAS set RAZAO_SOCIAL='Clínica Nova Ltda' where CODIGO=200");
         },
         {"Prontuário", ">1.0<", "Clínica Ágil Ltda"},
         true,
         "Prontuário",
         "Clínica Ágil Ltda;Prontuário;1.0;NGS 2;1;",
         {{1, {"Declaração de Conformidade válida.", "Os dados do produto ou da empresa foram alterados"}}},
         "Declarado conforme  - Fase I",
         {}},
        {"answered again",
         [&] { Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=4"); },
         {"Prontuário"},
         true,
         "Prontuário",
         "Clínica Ágil Ltda;Prontuário;1.0;NGS 2;1;",
         {{1,
           {"Declaração de Conformidade válida.",
            "As respostas do questionário deste produto foram alteradas",
            "Os dados do produto ou da empresa foram alterados"}}},
         "Declarado conforme  - Fase I",
         {}},
        {"concluded again",
         [&] { Conclude("NGS 1"); },
         {"Prontuário Plus", ">2.0<", "Clínica Nova Ltda", "NGS 1", "aguardando a análise da secretaria"},
         false,
         "",
         "",
         {{1, {"substituída pela declaração nº 2", "Prontuário"}},
          {2, {"aguardando a análise", "Prontuário Plus"}}},
         "Aguardando análise - Fase I",
         {{"certificacao@tavorium.org.br", "Nova Declaração de Conformidade", declared2}}},
        {"authorised again",
         [&] { Authorise(true); },
         {"Prontuário Plus"},
         true,
         "Prontuário Plus",
         "Clínica Nova Ltda;Prontuário Plus;2.0;NGS 1;2;",
         {{1, {"substituída pela declaração nº 2"}}, {2, {"Declaração de Conformidade válida."}}},
         "Declarado conforme  - Fase I",
         {{"contato@clinica.example", "Publicação autorizada - Declaração de Conformidade", declared2}}},
        {"withdrawn",
         [&] { Authorise(false); },
         {"Prontuário Plus", "com a publicação retirada pela secretaria"},
         false,
         "",
         "",
         {{2, {"com a publicação retirada pela secretaria"}}},
         "Publicação retirada - Fase I",
         {{"contato@clinica.example", "Publicação retirada - Declaração de Conformidade", declared2}}},
        {"concluded with a requirement pending",
         [&] {
             // Question 1 at '0' holds back a conclusion at NGS 1, whereas question 4 at '0' did
             // not in "concluded again". No declaration 3 appears: number 2 is suspended, the
             // owner's print is refused and no mail goes out.
             Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=1");
             Conclude("NGS 1");
         },
         {},
         false,
         "",
         "",
         {{1, {"substituída pela declaração nº 2"}},
          {2,
           {"suspensa: uma nova conclusão do questionário",
            "As respostas do questionário deste produto foram alteradas"}}},
         "Questionário Respondido",
         {}},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Drops the mails of earlier steps, so that the count below covers this step alone.
        peer.Clear();
        step.action();

        const std::string owners = OwnersPrint();
        // Must agree both ways: a print where a refusal is expected fails as much as a refusal
        // where a print is.
        EXPECT_EQ(owners.empty(), step.ownersPrint.empty());
        for (const std::string& part : step.ownersPrint)
            EXPECT_NE(owners.find(part), std::string::npos) << part;
        // Without the ID the service sees an anonymous visitor, who gets the print only while the
        // declaration is published.
        EXPECT_EQ(Service("declaracao", "produto=500").status == 200, step.publicPrint);

        const std::string list = Service("listafase1", "").body;
        const std::string csv = Service("listafase1", "formato=csv").body;
        if (step.listed.empty()) {
            EXPECT_NE(list.find("Nenhum sistema encontrado."), std::string::npos);
            // No second line break may follow the first, so the header stands alone: in "h\r\n"
            // the search from position 3 finds nothing, while "h\r\nx\r\n" has another at 4.
            EXPECT_EQ(csv.find("\r\n", csv.find("\r\n") + 2), std::string::npos) << csv;
        } else {
            // The whole cell is matched, so "Prontuário" is not satisfied by a cell reading
            // "Prontuário Plus".
            EXPECT_NE(list.find("<td>" + step.listed + "</td>"), std::string::npos) << list;
            // The line break in front ties the match to the start of a line.
            EXPECT_NE(csv.find("\r\n" + step.csv), std::string::npos) << csv;
        }
        for (const auto& [number, parts] : step.verification) {
            SCOPED_TRACE(number);
            const std::string verified = Verification(number);
            for (const std::string& part : parts) EXPECT_NE(verified.find(part), std::string::npos) << part;
            // A change since the declaration is noted where listed, and only there.
            for (const char* note : {"As respostas do questionário", "Os dados do produto"}) {
                // A note counts as expected when one of the parts begins with it. In "renamed" the
                // product's note is listed and the answers' is not, so the latter must be absent
                // from the page.
                const bool listed = std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
                    return part.find(note) == 0;
                });
                EXPECT_EQ(verified.find(note) != std::string::npos, listed) << note;
            }
        }
        EXPECT_EQ(StaffStatus(), step.staffStatus);

        // The wait gives the mails time to reach the peer; a step that expects none goes straight
        // to the count.
        if (!step.mails.empty())
            ASSERT_TRUE(peer.WaitForMessages(step.mails.size(), std::chrono::seconds(10)));
        const auto messages = peer.Messages();
        // Fatal, because the loop below uses the index of a received message on the expected ones.
        ASSERT_EQ(messages.size(), step.mails.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Comparing the whole list also rules out further recipients.
            EXPECT_EQ(messages[i].envelopeTo, std::vector<std::string>{step.mails[i].to});
            EXPECT_EQ(messages[i].subject, step.mails[i].subject);
            EXPECT_NE(messages[i].body.find(step.mails[i].line), std::string::npos) << messages[i].body;
        }
    }
    // The declarations' records: written once each, by the conclusions alone.
    EXPECT_EQ(
        Select("select NUM_DECLARACAO, NOME, VERSAO, RAZAO_SOCIAL, NGS, PUBLICACAO from CERT_DECLARACOES "
               "order by 1"),
        (TextRows{{"1", "Prontuário", "1.0", "Clínica Ágil Ltda", "2", "1"},
                  {"2", "Prontuário Plus", "2.0", "Clínica Nova Ltda", "1", "0"}}));
}

}  // namespace
