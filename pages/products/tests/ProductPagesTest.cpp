/*
 * Drives the product pages through a test browser against a seeded database: the declaration page,
 * a company's own product registration and the staff list of products. A test inserts its rows
 * with SQL, logs in, clicks controls by id with the form fields to send, then compares alerts,
 * opened windows, visible regions and grid texts with what the tables hold. Products have to be
 * inserted before a page is opened, because its list is filled at that moment. State that the page
 * doesn't show, such as the product last handled or a dataset's current record, is read inside the
 * session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "data/Declarations.h"
#include "data/TDM.h"
#include "pages/products/TfmCadProdutos.h"
#include "pages/products/TfmDeclaracao.h"
#include "pages/products/TfmListaEmpProdutos.h"
#include "services/DeclarationRecord.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

// Company and staff accounts both land on this title after logging in, so LogIn can check either
// with it.
const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kProductsButton = "FramMenu1_IWImageFile5";
const char* const kDeclarationButton = "FramMenu1_IWImageFile3";
const char* const kWriteFailed = "Erro ao realizar a gravação dos dados";
// Compared with the whole alert, line breaks included, so a change in the page's wording has to be
// made here too.
const char* const kDeclared =
    "O Questionário NÃO apresenta inconsistências. \r\n\r\nDeclaração de Conformidade gerada.";
// Window features of the questionnaire only; the declaration opens in a wider window with a menu
// bar and toolbar, which its own test spells out.
const char* const kQuestionnaireFeatures =
    "width=800,height=550,left=0,top=0,scrollbars=yes,menubar=no,toolbar=no,location=no";
// Ends in a slash because the tests append the service's action, "questionario" or "declaracao",
// and its query directly.
const char* const kServiceBase = "http://127.0.0.1:8080/velario/scripts/info_velario.dll/";

// Requirements of the seeded questionnaire, by kind.
const int kMandatory = 1;      // OBRIGATORIO 1, NGS2 0
const int kOptional = 4;       // neither
const int kLevelTwo = 5;       // NGS2 1
// Serves both as the number of answer rows a product has once they are created and as the number
// of answers in a declaration's record. A change in the seeded questionnaire has to be followed
// here.
const int kRequirements = 21;  // all of them

// Fixture with two companies and one staff account, but no products, so each test chooses its own
// product codes. The second company is there to show what is kept apart, such as product lists,
// and what is shared, such as declaration numbers.
class ProductPagesTest : public SiteTestFixture {
  protected:
    // The codes given here come back in the tests' SQL: 200 and 210 as EMPRESA of a product, 200
    // and 300 as USUARIO of an access token.
    ProductPagesTest() {
        AddCompany({.code = 200, .login = "EMPRESA", .password = "e1", .name = "Empresa Ltda"}, "Empresa Ltda");
        AddCompany({.code = 210, .login = "OUTRA", .password = "o1", .name = "Outra SA"}, "Outra SA");
        AddAccount({.code = 300,
                    .login = "SECRETARIA",
                    .password = "s1",
                    .name = "Secretaria",
                    .groups = {4},
                    .tipo = "U"});
    }

    // Takes the browser as a parameter so that tests with two sessions can log in a second one.
    static void LogIn(webform::testing::TestBrowser& on, const std::string& login,
                      const std::string& password) {
        // Starts again from the site's entry page, which lets one browser log in a second time
        // under another account.
        on.Open();
        on.Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        // A fatal assertion ends only the function it stands in and needs that function to return
        // void, so the test itself goes on after a failure here. The alerts are printed because a
        // refused login explains itself there.
        ASSERT_EQ(on.Title(), kMenuTitle) << ::testing::PrintToString(on.Alerts());
    }

    // An empty status is stored as null, not as an empty text, which is the state of a product
    // nobody has answered for yet. Columns not named here, such as NGS and AUTORIZADO1, are left
    // to the table.
    void AddProduct(int code, int company, const std::string& name, const std::string& status = "") {
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, STATUS) values (?, ?, ?, ?)",
            {std::int64_t{code}, std::int64_t{company}, name,
             status.empty() ? database::Value{} : database::Value{status}});
    }

    /// The product's questionnaire rows, every requirement met but the open ones.
    void Answer(int product, const std::set<int>& open) {
        // The rows have to exist before they can be answered, and the open ones are reset last
        // because the blanket update would fill them again. Answer(700, {1}) leaves question 1
        // null and the other 20 at '1'. Calling it again for the same product also closes what an
        // earlier call left open.
        Sql("execute procedure GERA_QUESTIONARIO(?)", {std::int64_t{product}});
        Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=?", {std::int64_t{product}});
        for (const int question : open)
            Sql("update CERT_QUEST_PRODUTOS set RESPOSTA=null where PRODUTO=? and QUESTAO=?",
                {std::int64_t{product}, std::int64_t{question}});
    }

    // Reads the wording from the table so that the expected messages follow the seed. The code
    // must exist there, since the first row is taken without a check.
    std::string Requirement(int question) {
        return Select("select REQUISITO from CERT_QUESTIONARIO where CODIGO=?",
                      {std::int64_t{question}})[0][0];
    }

    /// STATUS, NGS, NUM_DECLARACAO, AUTENTICACAO and whether DATA_DECLARACAO is set.
    std::vector<std::string> Declaration(int product) {
        // Nulls come back as the text "<null>". The date is reduced to set or not set because its
        // value differs from run to run. Tests index the result: 1 is the level, 2 the number, 3
        // the authentication code.
        const TextRows rows = Select(
            "select STATUS, NGS, NUM_DECLARACAO, AUTENTICACAO, iif(DATA_DECLARACAO is null, 'sem data', "
            "'com data') from CERT_PRODUTOS where CODIGO=?",
            {std::int64_t{product}});
        // An unknown product gives an empty vector, so a caller that indexes the result needs a
        // product that exists.
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }

    // Also works from the declaration page itself, where it fills the product list afresh; tests
    // call it again after adding or deleting products.
    static void OpenDeclaration(webform::testing::TestBrowser& on) {
        on.Click(kDeclarationButton);
        ASSERT_EQ(on.Title(), "Declaração de Conformidade");
    }

    // Builds the form as the list submits it, name and code joined by an equals sign: "Alfa" and
    // 700 give "Alfa=700". The level is the text of its list entry, "NGS 1" or "NGS 2", or empty
    // for none.
    static std::map<std::string, std::string> Choice(const std::string& name, int code,
                                                     const std::string& level) {
        return {{"ListaProdutos", name + "=" + std::to_string(code)}, {"NGS", level}};
    }

    // The cast to a reference throws std::bad_cast when another page is active, so a test that is
    // on the wrong page fails instead of reading a foreign grid.
    template <class PageType>
    PageType& ActivePage(webform::Session& session) {
        return dynamic_cast<PageType&>(*session.ActivePage());
    }

    /// The grid's texts of one column, top to bottom.
    template <class PageType>
    std::vector<std::string> GridColumn(int column) {
        // The texts are collected inside the session and returned by value, so nothing belonging
        // to the page is used after the call. It fits any page type with a GrdAssociado member,
        // which is why one template serves both product lists.
        return InSession([&](webform::Session& session) {
            webform::DBGrid& grid = *ActivePage<PageType>(session).GrdAssociado;
            std::vector<std::string> texts;
            for (const int record : grid.VisibleRecordNumbers())
                texts.push_back(grid.CellText(record, column));
            return texts;
        });
    }
};

// ---------------------------------------------------------------------------------------------
// Declaration of conformity

TEST_F(ProductPagesTest, QuestionnaireStoresTheLevelCreatesTheRowsOnceAndOpensTheServiceWithAToken) {
    // Inserted before the page opens, otherwise the list wouldn't offer it.
    AddProduct(500, 200, "Prontuário");
    LogIn(*browser, "EMPRESA", "e1");
    OpenDeclaration(*browser);
    EXPECT_EQ(browser->ValueOf("NomeEmpresa"), "Empresa Ltda");

    // The second round presses the same button for the same product at the other level. The level
    // must change from 2 to 1, while the answer rows stay at 21 instead of doubling and the user
    // still has a single token.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        browser->Click("IWButton1", Choice("Prontuário", 500, round == 0 ? "NGS 2" : "NGS 1"));
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_EQ(Declaration(500)[1], round == 0 ? "2" : "1");
        EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO=500")[0][0],
                  std::to_string(kRequirements));
        const TextRows tokens = Select("select ID, IP from CERT_ACESSOS where USUARIO=200");
        // One row per user is required before it is read, because the address below must carry
        // exactly this token.
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0][1], "10");
        const auto windows = browser->Windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].address,
                  std::string(kServiceBase) + "questionario?produto=500&ID=" + tokens[0][0]);
        EXPECT_EQ(windows[0].name, "questionario");
        EXPECT_EQ(windows[0].features, kQuestionnaireFeatures);
    }
    // The session keeps the product last handled, and the button that emits the declaration falls
    // back on it when nothing is chosen in the list.
    EXPECT_EQ(InSession([](webform::Session&) { return TUserSession::Current().ProdutoAtual; }), 500);
}

// Each case has its own product and ends in one of three ways: no level means an alert and no
// change, an empty pending list means a declaration with record and mail, and anything else means
// status "Q" with the pending requirements listed.
TEST_F(ProductPagesTest, ConclusionDeclaresAtTheChosenLevelOrListsWhatIsPendingThere) {
    struct Case {
        const char* name;
        // When false, Answer is skipped and the product has no answer rows at all when the
        // conclusion is asked for.
        bool questionnaireOpened;
        std::set<int> open;
        const char* level;
        std::vector<int> pending;  // requirements listed, in order; none declares
    };
    // A questionnaire never opened: each mandatory requirement pends, and at NGS 2 each of that level.
    std::vector<int> unanswered;
    // The sort by code is the order in which the page lists pending requirements. The "or" gives a
    // requirement carrying both marks only once.
    for (const auto& row :
         Select("select CODIGO from CERT_QUESTIONARIO where OBRIGATORIO='1' or NGS2='1' order by 1"))
        unanswered.push_back(std::stoi(row[0]));
    const std::vector<Case> cases = {
        // First: once a level is chosen, the list no longer offers none.
        {"no level", true, {}, "", {}},
        {"never opened: no answer rows", false, {}, "NGS 2", unanswered},
        {"everything met", true, {}, "NGS 2", {}},
        {"mandatory open, level 1", true, {kMandatory}, "NGS 1", {kMandatory}},
        {"mandatory open, level 2", true, {kMandatory}, "NGS 2", {kMandatory}},
        {"NGS 2 open, level 1", true, {kLevelTwo}, "NGS 1", {}},
        {"NGS 2 open, level 2", true, {kLevelTwo}, "NGS 2", {kLevelTwo}},
        {"optional open", true, {kOptional}, "NGS 2", {}},
    };
    // Receives the mail the application sends, so that a test can tell a notification from
    // silence.
    test_support::SmtpPeer& peer = StartSmtpPeer();
    int product = 600;
    // The products get codes 601 to 608, all inserted before the page is opened so that its list
    // offers them together.
    for (const Case& c : cases) AddProduct(++product, 200, std::string("Produto ") + c.name);
    LogIn(*browser, "EMPRESA", "e1");
    OpenDeclaration(*browser);

    // Back to the start, so the second loop pairs each case with the product created for it above.
    product = 600;
    // Counts the declarations expected so far, which is also the next number handed out. Three of
    // the cases declare, so products 603, 606 and 608 get the numbers 1, 2 and 3; a pending case
    // must not use one up.
    int declared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++product;
        // Drops the mail of the case before, since the checks below take the first message as this
        // case's own.
        peer.Clear();
        if (c.questionnaireOpened) Answer(product, c.open);
        browser->Click("IWButton3", Choice(std::string("Produto ") + c.name, product, c.level));
        const std::vector<std::string> row = Declaration(product);
        // True for the empty text, the case without a level.
        if (!*c.level) {
            // Nothing to check against, nothing declared, nothing written.
            EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Selecione o nível de segurança."});
            EXPECT_EQ(row, (std::vector<std::string>{"<null>", "<null>", "<null>", "<null>", "sem data"}));
            // Mail may arrive after the click has returned, so its absence is checked by waiting a
            // moment.
            EXPECT_FALSE(peer.WaitForMessages(1, std::chrono::milliseconds(200)));
            continue;
        }
        // The std::string makes this a comparison of the texts; two plain character pointers would
        // be compared by address.
        const std::string level = c.level == std::string("NGS 2") ? "2" : "1";
        if (c.pending.empty()) {
            ++declared;
            EXPECT_EQ(browser->Alerts(), std::vector<std::string>{kDeclared});
            // The level checked is the level stored.
            EXPECT_EQ(row,
                      (std::vector<std::string>{"1", level, std::to_string(declared), row[3], "com data"}));
            // The authentication code can't be known beforehand, so the row above takes it as it
            // came and its form is checked here: a GUID in braces with upper-case hexadecimal
            // digits.
            EXPECT_TRUE(
                std::regex_match(row[3], std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
                << row[3];
            // The record of what was declared, stored with the status.
            const auto record = DeclarationByNumber(FixtureConnection(), declared);
            // Fatal, because the record is dereferenced in the checks that follow.
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->produto, product);
            EXPECT_EQ(record->autenticacao, row[3]);
            EXPECT_EQ(record->nivel, level);
            EXPECT_EQ(record->declarado.nome, std::string("Produto ") + c.name);
            EXPECT_EQ(record->declarado.razaoSocial, "Empresa Ltda");
            // Open answers are recorded as well: the product with an unmet NGS 2 requirement that
            // declares at level 1 still has all 21 in its record.
            EXPECT_EQ(declaration_record::RespostasDoTexto(record->respostas).size(),
                      std::size_t(kRequirements));
            // Computing the value again from the record as read back must give the stored one, so
            // a field that goes into it can't have changed on its way through the database.
            EXPECT_EQ(record->impressao, declaration_record::Impressao(*record));
            // Fatal, as the first message is taken right after. The long limit only matters on
            // failure, because the wait ends when the message arrives.
            ASSERT_TRUE(peer.WaitForMessages(1, std::chrono::seconds(10)));
            const auto message = peer.Messages().at(0);
            EXPECT_EQ(message.subject, "Nova Declaração de Conformidade");
            EXPECT_EQ(message.envelopeTo, std::vector<std::string>{"certificacao@tavorium.org.br"});
            // Which product, its version, the level and the number.
            EXPECT_NE(message.body.find("A empresa Empresa Ltda concluiu o preenchimento do questionário.\n"
                                        "Produto: Produto " +
                                        std::string(c.name) + ", nível de segurança NGS " + level +
                                        ", Declaração de Conformidade nº " + std::to_string(declared) +
                                        ".\n\nVerificar e autorizar a publicação."),
                      std::string::npos)
                << message.body;
        } else {
            EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
            // Only the status is written. The level chosen in the form is not stored with a
            // pending conclusion, unlike when the questionnaire is opened.
            EXPECT_EQ(row, (std::vector<std::string>{"Q", "<null>", "<null>", "<null>", "sem data"}));
            std::string expected = "<b>O questionário apresenta as seguintes pendências:</b><br>";
            for (const int question : c.pending) {
                // The wording follows the requirement, not the level chosen: requirement 1 reads
                // "obrigatório" at either level, requirement 5 "obrigatório para NGS2".
                const bool levelTwo = Select("select NGS2 from CERT_QUESTIONARIO where CODIGO=?",
                                             {std::int64_t{question}})[0][0] == "1";
                expected += "<br>" + Requirement(question) +
                            (levelTwo ? " obrigatório para NGS2<br>" : " obrigatório<br>");
            }
            // Comparing the whole text also catches a wrong order and a requirement listed without
            // being pending.
            EXPECT_EQ(browser->MessageWindow(), expected);
            EXPECT_TRUE(peer.Messages().empty());
        }
    }
    // Product 602 had no answer rows before its conclusion, so the conclusion itself has to have
    // created them.
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO=602")[0][0],
              std::to_string(kRequirements));
}

// Follows one counter through four conclusions: 700 gets 1, 710 of the other company gets 2, 700
// declared again gets 3, and a last attempt with an open requirement leaves that 3 in place.
TEST_F(ProductPagesTest,
       DeclarationNumbersRunOverAllCompaniesAndARedeclaredProductKeepsItsNumberWhenPending) {
    AddProduct(700, 200, "Alfa");
    AddProduct(710, 210, "Beta");
    Answer(700, {});
    Answer(710, {});
    // A second browser on the same application has a session of its own, so both companies are
    // logged in at once.
    webform::testing::TestBrowser other(*application);
    LogIn(*browser, "EMPRESA", "e1");
    LogIn(other, "OUTRA", "o1");
    OpenDeclaration(*browser);
    OpenDeclaration(other);

    // The order of these two clicks decides which product gets 1 and which gets 2.
    browser->Click("IWButton3", Choice("Alfa", 700, "NGS 1"));
    other.Click("IWButton3", Choice("Beta", 710, "NGS 1"));
    EXPECT_EQ(Declaration(700)[2], "1");
    EXPECT_EQ(Declaration(710)[2], "2");

    // Concluded again with nothing pending: a new number, code and date.
    const std::vector<std::string> first = Declaration(700);
    browser->Click("IWButton3", Choice("Alfa", 700, "NGS 1"));
    const std::vector<std::string> again = Declaration(700);
    EXPECT_EQ(again[2], "3");
    EXPECT_NE(again[3], first[3]);

    // Pending now: back to "Q", the declaration's number, code and date stay.
    Answer(700, {kMandatory});
    browser->Click("IWButton3", Choice("Alfa", 700, "NGS 1"));
    const std::vector<std::string> pending = Declaration(700);
    // The comparison after this one starts at index 2 and so covers the number, the code and the
    // presence of a date, but not the level.
    EXPECT_EQ(pending[0], "Q");
    EXPECT_EQ(std::vector<std::string>(pending.begin() + 2, pending.end()),
              std::vector<std::string>(again.begin() + 2, again.end()));
}

// Two threads, each with its own browser and company, conclude six products apiece as fast as they
// can, so that the choice of the next number is contested.
TEST_F(ProductPagesTest, TwoSessionsConcludingAtTheSameMomentNeverShareANumber) {
    const int perSession = 6;
    for (int i = 0; i < perSession; ++i) {
        // Gives codes 800 to 805 to one company and 900 to 905 to the other, fully answered so
        // that each conclusion declares.
        AddProduct(800 + i, 200, "Empresa " + std::to_string(i));
        AddProduct(900 + i, 210, "Outra " + std::to_string(i));
        Answer(800 + i, {});
        Answer(900 + i, {});
    }
    webform::testing::TestBrowser other(*application);
    LogIn(*browser, "EMPRESA", "e1");
    LogIn(other, "OUTRA", "o1");
    OpenDeclaration(*browser);
    OpenDeclaration(other);

    // The lambda can use perSession without capturing it because it is a constant known at compile
    // time. The browser is passed in, so the two threads share none through it.
    const auto concludeAll = [](webform::testing::TestBrowser& on, int firstCode, const std::string& prefix) {
        for (int i = 0; i < perSession; ++i)
            on.Click("IWButton3", Choice(prefix + std::to_string(i), firstCode + i, "NGS 1"));
    };
    std::thread company([&] { concludeAll(*browser, 800, "Empresa "); });
    std::thread otherCompany([&] { concludeAll(other, 900, "Outra "); });
    // Both threads have to finish before the numbers are read and before the browsers they refer
    // to go out of scope.
    company.join();
    otherCompany.join();

    const TextRows numbers =
        Select("select NUM_DECLARACAO from CERT_PRODUTOS where STATUS='1' order by NUM_DECLARACAO");
    ASSERT_EQ(numbers.size(), 2u * perSession);
    // Sorted, the twelve numbers must be exactly 1 to 12, which rules out duplicates and gaps
    // alike. If 4 were given twice, position 4 would hold "4" where "5" is expected.
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i][0], std::to_string(i + 1));
}

TEST_F(ProductPagesTest, AConclusionTheDatabaseRefusesSendsNoMailAndClaimsNoSuccess) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    AddProduct(720, 200, "Recusado");
    Answer(720, {});
    // Created first because the trigger names it.
    Sql("create exception NAO_DECLARA 'declaração recusada'");
    // Refuses only an update that sets the status to '1', so the failure comes at the moment of
    // declaring and other updates of the product still pass.
    Sql("create trigger RECUSA_DECLARACAO for CERT_PRODUTOS before update as begin "
        "if (new.STATUS = '1') then exception NAO_DECLARA; end");
    LogIn(*browser, "EMPRESA", "e1");
    OpenDeclaration(*browser);

    browser->Click("IWButton3", Choice("Recusado", 720, "NGS 1"));
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{kWriteFailed});
    // The row must look as it did before the click, with no level, number or code left from the
    // refused write.
    EXPECT_EQ(Declaration(720),
              (std::vector<std::string>{"<null>", "<null>", "<null>", "<null>", "sem data"}));
    EXPECT_FALSE(peer.WaitForMessages(1, std::chrono::milliseconds(300)));
}

TEST_F(ProductPagesTest, TheChosenProductIsFoundByTheCodeAfterTheLastEqualsSignAndNeverReplaced) {
    // Submitted as "Gestão=Clínica=2=730". A split at the first equals sign would not give a
    // number, and the 2 inside the name must not pass for the code.
    AddProduct(730, 200, "Gestão=Clínica=2");
    AddProduct(731, 200, "Excluído depois");
    LogIn(*browser, "EMPRESA", "e1");
    OpenDeclaration(*browser);

    browser->Click("IWButton1", Choice("Gestão=Clínica=2", 730, "NGS 1"));
    ASSERT_EQ(browser->Windows().size(), 1u);
    EXPECT_NE(browser->Windows()[0].address.find("questionario?produto=730&ID="), std::string::npos);

    // Deleted since the list was filled: said so, and no other product is touched.
    for (const char* button : {"IWButton1", "IWButton3"}) {
        SCOPED_TRACE(button);
        // The first round deletes the product, so the second has to put it back before the list is
        // filled.
        if (Select("select count(*) from CERT_PRODUTOS where CODIGO=731")[0][0] == "0")
            AddProduct(731, 200, "Excluído depois");
        // The order matters: the list is filled while the product exists, and only then is the row
        // deleted behind the open page.
        OpenDeclaration(*browser);
        Sql("delete from CERT_PRODUTOS where CODIGO=731");
        browser->Click(button, Choice("Excluído depois", 731, "NGS 1"));
        EXPECT_EQ(browser->Alerts(),
                  std::vector<std::string>{
                      "O produto escolhido não está mais cadastrado. Escolha o produto novamente."});
        EXPECT_TRUE(browser->Windows().empty());
        // The level "1" comes from the questionnaire opened above for product 730; that and the
        // nulls show that neither button fell back on the product last handled.
        EXPECT_EQ(Declaration(730),
                  (std::vector<std::string>{"<null>", "1", "<null>", "<null>", "sem data"}));
        // The page shown after the refusal no longer offers the deleted product.
        EXPECT_EQ(browser->Html().find("Excluído depois"), std::string::npos);
    }
}

// Covers how the button picks its product, first the list's choice and then the one last handled
// in the session, and when it keeps the token or makes another.
TEST_F(ProductPagesTest, EmitDeclarationOpensTheChosenProductWithTheCompanysLiveTokenAndAnEmptyListSaysSo) {
    LogIn(*browser, "EMPRESA", "e1");
    OpenDeclaration(*browser);
    // Nothing chosen yet in this session: nothing to open.
    browser->Click("IWButton4");
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Selecione o produto."});
    EXPECT_TRUE(browser->Windows().empty());

    // No products: the list has no entry at all, and the buttons say what is missing.
    EXPECT_TRUE(
        std::regex_search(browser->Html(), std::regex(R"(<select[^>]*id="ListaProdutos"[^>]*></select>)")))
        << browser->Html();
    for (const char* button : {"IWButton1", "IWButton3"}) {
        SCOPED_TRACE(button);
        // Only the level is sent, because a list without entries has no value to submit.
        browser->Click(button, {{"NGS", "NGS 1"}});
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Selecione o produto."});
    }

    AddProduct(735, 200, "Primeiro");
    AddProduct(736, 200, "Segundo");
    // Opened again so that the list takes in the two new products.
    OpenDeclaration(*browser);
    browser->Click("IWButton1", Choice("Primeiro", 735, "NGS 1"));
    // Kept to tell a token that was reused from one that was replaced.
    const std::string questionnaireToken = Select("select ID from CERT_ACESSOS where USUARIO=200")[0][0];
    struct Case {
        const char* name;
        std::map<std::string, std::string> fields;
        int product;
        bool newToken;
    };
    // The cases share one session and depend on their order: the first leaves 736 as the product
    // last handled, which the second, sending no choice, must open.
    const std::vector<Case> cases = {
        // The list's choice, not the product last handled; the questionnaire's token goes on.
        {"another product chosen", {{"ListaProdutos", "Segundo=736"}}, 736, false},
        // Nothing chosen in the list now: the product last handled.
        {"nothing chosen again", {}, 736, false},
        // The token has expired: a new one.
        {"an expired token", {{"ListaProdutos", "Primeiro=735"}}, 735, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDeclaration(*browser);
        // Moves the token's time back far enough for it to count as expired, without making the
        // test wait.
        if (c.newToken) Sql("update CERT_ACESSOS set TEMPO = dateadd(-3 hour to TEMPO) where USUARIO=200");
        browser->Click("IWButton4", c.fields);
        const TextRows tokens = Select("select ID from CERT_ACESSOS where USUARIO=200");
        ASSERT_EQ(tokens.size(), 1u);
        // Checks both directions at once: equal tokens where none should be new, different ones
        // where the old had expired. The single row required above shows that the new token took
        // the old one's place.
        EXPECT_EQ(tokens[0][0] == questionnaireToken, !c.newToken);
        ASSERT_EQ(browser->Windows().size(), 1u);
        EXPECT_EQ(browser->Windows()[0].address, std::string(kServiceBase) + "declaracao?produto=" +
                                                     std::to_string(c.product) + "&ID=" + tokens[0][0]);
        EXPECT_EQ(browser->Windows()[0].name, "declaracao");
        EXPECT_EQ(browser->Windows()[0].features,
                  "width=900,height=550,left=0,top=0,scrollbars=yes,menubar=yes,toolbar=yes,location=no");
        // The choice made in the list also becomes the session's product last handled.
        EXPECT_EQ(InSession([](webform::Session&) { return TUserSession::Current().ProdutoAtual; }),
                  c.product);
    }
}

// ---------------------------------------------------------------------------------------------
// Product registration

TEST_F(ProductPagesTest, ProductListShowsOnlyTheCompanysOwnProductsWithTheirStatusAlsoAfterTheStaffList) {
    // One product for each status text: null and "C" both read "Cadastrado", "Q" is an answered
    // questionnaire, and "1" splits in two by AUTORIZADO1.
    AddProduct(740, 200, "Novo");
    AddProduct(741, 200, "Registrado", "C");
    AddProduct(742, 200, "Pendente", "Q");
    AddProduct(743, 200, "Declarado", "1");
    AddProduct(745, 200, "Autorizado", "1");
    // Set by a separate update because AddProduct doesn't write this column.
    Sql("update CERT_PRODUTOS set AUTORIZADO1='1' where CODIGO=745");
    AddProduct(744, 210, "De outra empresa");
    LogIn(*browser, "EMPRESA", "e1");
    // The staff list's query left in the session's dataset.
    InSession([](webform::Session&) {
        // The dataset belongs to the session and keeps its last query, so the company's page has
        // to set its own on opening. If it relied on what it found there, the grid would not show
        // the company's products.
        CurrentDM().SDSProdutos.SetCommandText("Select * from CERT_PRODUTOS where Codigo=:ID");
    });
    browser->Click(kProductsButton);
    ASSERT_EQ(browser->Title(), "Cadastro de Produtos");
    EXPECT_EQ(GridColumn<TfmCadProdutos>(1),
              (std::vector<std::string>{"Novo", "Registrado", "Pendente", "Declarado", "Autorizado"}));
    // A declaration awaits the secretariat's review until it is authorised.
    EXPECT_EQ(GridColumn<TfmCadProdutos>(2),
              (std::vector<std::string>{"Cadastrado", "Cadastrado", "Questionário Respondido",
                                        "Aguardando análise - Fase I", "Declarado conforme  - Fase I"}));
    // The page opens on the grid. Grid and detail form are two regions of one page, and the tests
    // tell the current view by which of them is shown.
    EXPECT_TRUE(browser->Shows("RegionGrid"));
    EXPECT_FALSE(browser->Shows("RegionDetalhe"));
}

TEST_F(ProductPagesTest, NewProductIsStoredWithItsKeyAndCompanyAndCancelLeavesNothing) {
    LogIn(*browser, "EMPRESA", "e1");
    browser->Click(kProductsButton);
    // The same complete form is sent with "Cancelar" and then with "Salvar", so the absence of a
    // row after the first can't be due to missing fields. Dates are typed day first, one of them a
    // leap day, and the memo holds a line break.
    const std::map<std::string, std::string> fields = {{"TIWDBAdvEdit9", "Prontuário Eletrônico"},
                                                       {"TIWDBDatePicker1", "15/03/2024"},
                                                       {"TIWDBAdvEdit1", "2.1"},
                                                       {"TIWDBDatePicker2", "29/02/2024"},
                                                       {"IWDBComboBox1", "Linux"},
                                                       {"TIWDBAdvEdit11", "Maria Técnica"},
                                                       {"IWDBMemo2", "Registro clínico\nem duas linhas"}};

    // "Cancelar" on a new product leaves no row.
    browser->Click("IWDBNavigator1_insert", {}, "click", "insert");
    EXPECT_TRUE(browser->Shows("RegionDetalhe"));
    EXPECT_FALSE(browser->Shows("RegionGrid"));
    browser->Click("IWButton2", fields);
    EXPECT_TRUE(browser->Shows("RegionGrid"));
    EXPECT_EQ(Select("select count(*) from CERT_PRODUTOS")[0][0], "0");

    browser->Click("IWDBNavigator1_insert", {}, "click", "insert");
    // The environment list offers "-- Selecione --" until an item is chosen.
    EXPECT_NE(browser->Html().find("-- Selecione --"), std::string::npos);
    // IWButton1 saves and IWButton2 cancels on the product pages; on the declaration page the
    // first of these ids opens the questionnaire.
    browser->Click("IWButton1", fields);
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_TRUE(browser->Shows("RegionGrid"));
    // The company is not among the fields sent, so 200 has to come from the logged-in account. The
    // dates are cast to text and come back year first, which shows that day and month were not
    // swapped.
    EXPECT_EQ(
        Select("select EMPRESA, NOME, VERSAO, AMBIENTE, RESPONSAVEL, cast(DATA_ENTRADA as varchar(10)), "
               "cast(DATA_VERSAO as varchar(10)), cast(DESCRICAO as varchar(100)) from CERT_PRODUTOS"),
        (TextRows{{"200", "Prontuário Eletrônico", "2.1", "Linux", "Maria Técnica", "2024-03-15",
                   "2024-02-29", "Registro clínico\nem duas linhas"}}));
    EXPECT_EQ(GridColumn<TfmCadProdutos>(2), std::vector<std::string>{"Cadastrado"});
    browser->Click("IWDBNavigator1_edit", {}, "click", "edit");
    EXPECT_EQ(browser->Html().find("-- Selecione --"), std::string::npos);
}

// Each case sends one bad value along with a good one, and the stored row must come out untouched.
TEST_F(ProductPagesTest, ATextLongerThanItsColumnOrABadDateIsRefusedAndNothingIsWritten) {
    AddProduct(750, 200, "Original");
    LogIn(*browser, "EMPRESA", "e1");
    browser->Click(kProductsButton);
    // The last member is compared with the entire alert, despite its name.
    struct Case {
        const char* box;
        std::string text;
        const char* alertPart;
    };
    // Each refusal names the box by its label, never by the column behind it.
    const std::vector<Case> cases = {
        {"TIWDBAdvEdit11", std::string(51, 'r'),
         "O campo \"Responsável Técnico\" aceita no máximo 50 caracteres."},
        {"TIWDBAdvEdit9", std::string(81, 'n'),
         "O campo \"Título/Nome do Sistema\" aceita no máximo 80 caracteres."},
        {"TIWDBAdvEdit1", std::string(31, 'v'),
         "O campo \"Número/Código da Versão\" aceita no máximo 30 caracteres."},
        {"TIWDBAdvEdit1", "2.1\r\n3.0", "O campo \"Número/Código da Versão\" contém caracteres de controle."},
        {"TIWDBDatePicker1", "31/02/2024",
         "O campo \"Data de Entrada no Mercado\" deve conter uma data válida no formato dd/mm/aaaa."},
        {"TIWDBAdvEdit9", "", "O campo \"Título/Nome do Sistema\" é obrigatório."},
        {"TIWDBAdvEdit9", "   ", "O campo \"Título/Nome do Sistema\" é obrigatório."},
    };
    // The texts are one character over the limit named in the alert, 51 against 50 for instance,
    // so a limit that is off by one shows up.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + ": " + c.text);
        browser->Click("IWDBNavigator1_edit", {}, "click", "edit");
        // The memo text is valid on its own. Finding INFORMACOES still null afterwards shows that
        // the record is refused as a whole, not field by field.
        browser->Click("IWButton1", {{"IWDBMemo3", "Mudança que não deve ficar"}, {c.box, c.text}});
        EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alertPart});
        // The typed text stays in the detail view for another try.
        EXPECT_TRUE(browser->Shows("RegionDetalhe"));
        EXPECT_EQ(Select("select NOME, RESPONSAVEL, VERSAO, DATA_ENTRADA, INFORMACOES from CERT_PRODUTOS"),
                  (TextRows{{"Original", "<null>", "<null>", "<null>", "<null>"}}));
        // Leaves the edit and drops the typed text, so the next case starts again from the stored
        // row.
        browser->Click("IWButton2");
    }
}

// The existing product gives the edit half of the test a name to keep, and being the only row it
// also exposes a stored new one.
TEST_F(ProductPagesTest, ANewProductWithoutANameIsRefusedOnBothPagesAndNothingIsStored) {
    struct Case {
        std::string login;
        std::string password;
        std::string navigator;
    };
    AddProduct(770, 200, "Existente");
    for (const Case& c :
         std::vector<Case>{{"EMPRESA", "e1", "IWDBNavigator1"}, {"SECRETARIA", "s1", "IWDBNavigator4"}}) {
        SCOPED_TRACE(c.login);
        LogIn(*browser, c.login, c.password);
        browser->Click(kProductsButton);
        // New products are tried only as the company; the staff account goes straight to editing,
        // through the navigator of its own page.
        const bool company = c.login == "EMPRESA";
        if (company) {
            // "Salvar" and the navigator's own post alike.
            for (const std::string name : {"", " ", "\xc2\xa0"}) {
                // The names tried are empty, a blank and a no-break space, which is the two bytes
                // C2 A0 in UTF-8 and would survive a trim that knows only ASCII blanks.
                browser->Click(c.navigator + "_insert", {}, "click", "insert");
                browser->Click("IWButton1", {{"TIWDBAdvEdit9", name}, {"TIWDBAdvEdit1", "1.0"}});
                EXPECT_EQ(browser->Alerts(),
                          std::vector<std::string>{"O campo \"Título/Nome do Sistema\" é obrigatório."});
                EXPECT_TRUE(browser->Shows("RegionDetalhe")) << "the form stays for another try";
                // The refused save leaves the new record open, so the navigator's post acts on
                // that same record and has to refuse it as well.
                browser->Click(c.navigator + "_post", {{"TIWDBAdvEdit9", name}}, "click", "post");
                EXPECT_EQ(browser->Alerts(),
                          std::vector<std::string>{"O campo \"Título/Nome do Sistema\" é obrigatório."});
                // Discards the new record before the next name is tried.
                browser->Click("IWButton2");
            }
        }
        // An existing product keeps its name.
        browser->Click(c.navigator + "_edit", {}, "click", "edit");
        browser->Click("IWButton1", {{"TIWDBAdvEdit9", "  "}});
        EXPECT_EQ(browser->Alerts(),
                  std::vector<std::string>{"O campo \"Título/Nome do Sistema\" é obrigatório."});
        browser->Click("IWButton2");
        // A single row with its old name settles both questions, that no new product was stored
        // and that the edit did not blank the name.
        EXPECT_EQ(Select("select CODIGO, NOME from CERT_PRODUTOS"), (TextRows{{"770", "Existente"}}));
    }
}

TEST_F(ProductPagesTest, ADeclaredProductCanBeDeleted) {
    AddProduct(760, 200, "Declarado", "1");
    AddProduct(761, 200, "Fica");
    LogIn(*browser, "EMPRESA", "e1");
    browser->Click(kProductsButton);
    // Acts on the current record, which on opening the list is the first one, product 760. Its
    // status of "1" must not stand in the way.
    browser->Click("IWDBNavigator1_delete", {}, "click", "delete");
    EXPECT_EQ(Select("select CODIGO from CERT_PRODUTOS"), (TextRows{{"761"}}));
    // The grid has to drop the row too, without the page being opened again.
    EXPECT_EQ(GridColumn<TfmCadProdutos>(1), std::vector<std::string>{"Fica"});
}

// ---------------------------------------------------------------------------------------------
// Companies and products list

TEST_F(ProductPagesTest, StaffListShowsEveryCompanysProductsAndMovesToTheNearestName) {
    AddProduct(770, 200, "Gama");
    AddProduct(771, 210, "Alfa");
    AddProduct(772, 200, "Delta");
    // Company 999 does not exist, and the expected list below leaves this product out.
    AddProduct(773, 999, "Sem empresa");
    LogIn(*browser, "SECRETARIA", "s1");
    browser->Click(kProductsButton);
    ASSERT_EQ(browser->Title(), "Cadastro de Empresas e Produtos");
    EXPECT_EQ(browser->TextOf("LPesq"), "Pesquisar por Produto");
    // Sorted by name, not by code: 771, 772, 770. The search below relies on this order.
    EXPECT_EQ(GridColumn<TfmListaEmpProdutos>(1), (std::vector<std::string>{"Alfa", "Delta", "Gama"}));
    EXPECT_EQ(GridColumn<TfmListaEmpProdutos>(2),
              (std::vector<std::string>{"Outra SA", "Empresa Ltda", "Empresa Ltda"}));

    struct Case {
        const char* typed;
        const char* current;
    };
    // The search ignores case and goes to the first name not before the typed text. "DE" finds
    // "Delta", "e" falls between "Delta" and "Gama" and gives "Gama", "zz" lies past all names and
    // leaves the last one current, "a" goes back to "Alfa".
    for (const Case& c : std::vector<Case>{{"DE", "Delta"}, {"e", "Gama"}, {"zz", "Gama"}, {"a", "Alfa"}}) {
        SCOPED_TRACE(c.typed);
        browser->Click("IWButton3", {{"EdtPesq", c.typed}});
        // The dataset's current record is read because that is what a later edit or delete would
        // act on.
        EXPECT_EQ(InSession([](webform::Session&) {
                      return CurrentDM().SDSListaEmpProdutos.FieldByName("NOME").AsString();
                  }),
                  c.current);
    }
    // Enter in the box searches too; a header click clears the box.
    browser->Click("EdtPesq", {{"EdtPesq", "g"}}, "submit");
    // The last case above left "Alfa" current, so "Gama" shows that Enter really moved the record.
    EXPECT_EQ(InSession([](webform::Session&) {
                  return CurrentDM().SDSListaEmpProdutos.FieldByName("NOME").AsString();
              }),
              "Gama");
    browser->Click("GrdAssociado_title_1", {}, "click", "title:1");
    EXPECT_EQ(browser->ValueOf("EdtPesq"), "");
}

// Works through the list's current record: it opens on "Autorizar", first by name, each save must
// stay there, and one step forward reaches "Excluir".
TEST_F(ProductPagesTest, StaffAuthoriseAProductThroughTheDetailFormAndDeleteAnother) {
    AddProduct(780, 200, "Autorizar");
    AddProduct(781, 210, "Excluir");
    LogIn(*browser, "SECRETARIA", "s1");
    browser->Click(kProductsButton);

    struct Case {
        const char* ticked;
        const char* stored;
    };
    // The order is reflected in the audit trail checked at the end, which expects the
    // authorisation first and its withdrawal second.
    for (const Case& c : std::vector<Case>{{"1", "1"}, {"", "0"}}) {
        SCOPED_TRACE(c.stored);
        browser->Click("IWDBNavigator4_edit", {}, "click", "edit");
        ASSERT_TRUE(browser->Shows("RegionDetalhe"));
        EXPECT_EQ(browser->ValueOf("TIWDBAdvEdit9"), "Autorizar");
        std::map<std::string, std::string> fields = {{"TIWDBAdvEdit11", "Revisado"}};
        // A browser sends nothing for an unticked box, so the field is left out, and the page has
        // to store "0" from its absence.
        if (*c.ticked) fields["IWDBCheckBox1"] = c.ticked;
        browser->Click("IWButton1", fields);
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_TRUE(browser->Shows("RegionGrid"));
        EXPECT_EQ(Select("select AUTORIZADO1, RESPONSAVEL from CERT_PRODUTOS where CODIGO=780"),
                  (TextRows{{c.stored, "Revisado"}}));
        // The second text belongs to product 781, which nobody has decided on and which therefore
        // shows blank instead of "0".
        EXPECT_EQ(GridColumn<TfmListaEmpProdutos>(4), (std::vector<std::string>{c.stored, ""}));
        // Saving must not move the current record, otherwise the second pass would edit the other
        // product.
        EXPECT_EQ(InSession([](webform::Session&) {
                      return CurrentDM().SDSListaEmpProdutos.FieldByName("CODIGO").AsInteger();
                  }),
                  780);
    }

    // Needed before the delete, which would otherwise remove product 780.
    browser->Click("IWDBNavigator4_next", {}, "click", "next");
    browser->Click("IWDBNavigator4_delete", {}, "click", "delete");
    EXPECT_EQ(Select("select CODIGO from CERT_PRODUTOS"), (TextRows{{"780"}}));
    EXPECT_EQ(GridColumn<TfmListaEmpProdutos>(1), std::vector<std::string>{"Autorizar"});

    // Each decision and the deletion are in the audit trail, by the staff account that made them.
    EXPECT_EQ(Select("select LOGIN, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA order by CODIGO"),
              (TextRows{{"SECRETARIA", "PUBLICACAO_AUTORIZADA", "produto 780 (Autorizar)", "AUTORIZADO1: 0",
                         "AUTORIZADO1: 1"},
                        {"SECRETARIA", "PUBLICACAO_RETIRADA", "produto 780 (Autorizar)", "AUTORIZADO1: 1",
                         "AUTORIZADO1: 0"},
                        {"SECRETARIA", "PRODUTO_EXCLUIDO", "produto 781 (Excluir)", "<null>", "<null>"}}));
}

TEST_F(ProductPagesTest, StaffQuestionnaireCreatesTheRowsAndTheTokenIsTheStaffUsersOwn) {
    AddProduct(790, 200, "Revisão");
    // An older token of the staff user, planted so that opening the questionnaire has something to
    // replace.
    Sql("insert into CERT_ACESSOS (ID, IP, USUARIO) values ('antigo', '10', 300)");
    LogIn(*browser, "SECRETARIA", "s1");
    browser->Click(kProductsButton);
    browser->Click("IWDBNavigator4_edit", {}, "click", "edit");
    // On the staff page's detail form this id opens the questionnaire of the product being edited;
    // on the declaration page the same id emits the declaration.
    browser->Click("IWButton4");
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO=790")[0][0],
              std::to_string(kRequirements));
    // Selected without a filter, so a token made out to the product's company instead of the staff
    // user would appear here too.
    const TextRows tokens = Select("select ID, USUARIO from CERT_ACESSOS");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0][0], "antigo");
    EXPECT_EQ(tokens[0][1], "300");
    ASSERT_EQ(browser->Windows().size(), 1u);
    EXPECT_EQ(browser->Windows()[0].address,
              std::string(kServiceBase) + "questionario?produto=790&ID=" + tokens[0][0]);
    // NGS is neither read nor written here.
    EXPECT_EQ(Declaration(790)[1], "<null>");
}

}  // namespace
