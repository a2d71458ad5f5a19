/*
 * Checks the questionnaire service from the outside: a seeded database, a request handed straight
 * to the service, then assertions on the response and on the rows it left behind. A common fixture
 * inserts the companies, products and access tokens and offers helpers that build requests or put
 * products into the declared state, so a test usually declares first, requests next and reads back
 * by SQL last. One service object answers all requests of a test, so what earlier requests caused
 * can affect later ones. The QR matrix, the token refusal counter and the pager are tested on
 * their own, without the database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include <malloc.h>

#include "common/Log.h"
#include "data/Products.h"
#include "data/Questionnaire.h"
#include "data/TDM.h"
#include "database/Transaction.h"
#include "questionnaire/QrCode.h"
#include "questionnaire/QuestionnaireService.h"
#include "questionnaire/TokenRefusals.h"
#include "services/DeclarationCheck.h"
#include "services/DeclarationRecord.h"
#include "tests/support/SiteTestFixture.h"
#include "webform/Html.h"

namespace {

// Prefix of the addresses the service writes into links and redirects. Several expected strings
// below spell it out in full, so a change here has to be made there too.
const char* const kBase = "/velario/scripts/info_velario.dll";

// Googletest builds a new fixture object for each test, so the constructor's seed runs before
// every test body. Ownership rests on matching numbers: account 200, company 200 and the EMPRESA
// column of product 500 are what make token-empresa the owner's token.
class QuestionnaireServiceTest : public SiteTestFixture {
  protected:
    QuestionnaireServiceTest() {
        AddAccount({.code = 200, .login = "EMPRESA", .password = "e1", .name = "Empresa", .groups = {1}});
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, LOGIN, SENHA) values (200, "
            "'Clínica Ágil Ltda', '12.345.678/0001-90', 'Recife', 'PE', 'EMPRESA', 'e1')");
        AddAccount({.code = 210, .login = "OUTRA", .password = "o1", .name = "Outra", .groups = {1}});
        // The semicolon and the quotes in this name are deliberate input: they have to be escaped
        // in HTML and quoted in the CSV.
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (210, 'Outra; \"Sistemas\"', "
            "'OUTRA', 'o1')");
        // An account of group 4 and with no company row, which stands for the staff: its token is
        // expected to open products of any company used here.
        AddAccount({.code = 300, .login = "SECRETARIA", .password = "s1", .name = "Secretaria", .groups = {4},
                    .tipo = "U"});
        // The angle brackets let the tests tell escaped output from raw: pages must show
        // &lt;Web&gt;, while the CSV must keep <Web>.
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, AMBIENTE, NGS) values (500, 200, "
            "'Prontuário <Web>', '2.0', 'Web', '2')");
        // No version and no level are given, so the CSV line of this product has an empty version
        // cell. Its level there comes from the one Declare records.
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (510, 210, 'Agenda')");
        Token("token-empresa", 200, 0);
        Token("token-outra", 210, 0);
        Token("token-secretaria", 300, 0);
        // One token per user: the expired one is another staff user's.
        AddAccount({.code = 301, .login = "ANTIGO", .password = "a1", .name = "Antigo", .groups = {4}, .tipo = "U"});
        // 180 minutes old, which the tests expect to be refused.
        Token("token-velho", 301, 3 * 60);
    }

    // Stores an access token with its age. The row is matched by USUARIO, so a second call for the
    // same user replaces the earlier token instead of adding one. The age is negated for dateadd:
    // 180 minutes ago becomes -180 minutes from now.
    void Token(const std::string& id, int user, int minutesAgo) {
        Sql("update or insert into CERT_ACESSOS (ID, IP, USUARIO, TEMPO) values (?, '10', ?, "
            "dateadd(? minute to localtimestamp)) matching (USUARIO)",
            {id, std::int64_t{user}, std::int64_t{-minutesAgo}});
    }

    // Refused tokens are counted per remote address, so a test that causes many refusals should
    // pass an address of its own in from; otherwise its later requests may be answered with 429.
    webform::Response Get(const std::string& page, const std::string& query = {},
                          const std::string& from = "127.0.0.1") {
        webform::Request request = RequestFor("GET", page);
        request.query = query;
        request.remoteAddress = from;
        // As the host takes it whole.
        webform::Response response = service.Handle(request);
        // The CSV comes with an empty body and a writer function; gathering runs that writer, so
        // that tests can read body whichever way the response was made.
        webform::GatherBody(response);
        return response;
    }
    webform::Response Post(const std::string& page, const std::string& body) {
        webform::Request request = RequestFor("POST", page);
        request.body = body;
        // As the host takes it whole.
        webform::Response response = service.Handle(request);
        webform::GatherBody(response);
        return response;
    }
    // Fills in what GET and POST share. The page is given without its leading slash, and the host
    // matters to the result: the declaration prints its verification address with it.
    static webform::Request RequestFor(const char* method, const std::string& page) {
        webform::Request request;
        request.method = method;
        request.urlBase = kBase;
        request.path = "/" + page;
        request.host = "127.0.0.1:8080";
        return request;
    }

    /// Declares the product as the site does: status, number, code, date and the record of the product
    /// and its company as they are.
    void Declare(int product, int number, const std::string& code, bool authorised) {
        // Creates the product's answer rows. It has to come first, because the update after it
        // changes existing rows and would otherwise touch none.
        Sql("execute procedure GERA_QUESTIONARIO(?)", {std::int64_t{product}});
        Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=?", {std::int64_t{product}});
        // Written before the record is built, since Registro takes the product as FindProduct
        // reads it at that moment. AUTORIZADO1 is what separates a published declaration from one
        // still awaiting analysis.
        Sql("update CERT_PRODUTOS set STATUS='1', NUM_DECLARACAO=?, AUTENTICACAO=?, DATA_DECLARACAO="
            "'2026-12-01 10:30:00', AUTORIZADO1=? where CODIGO=?",
            {std::int64_t{number}, code, std::string(authorised ? "1" : "0"), std::int64_t{product}});
        // The product must already be inserted, because FindProduct's result is dereferenced. The
        // level is fixed at "2" whatever the product's NGS column holds, which is why product 510,
        // stored without a level, is listed as NGS 2.
        declaration_record::Declaracao record =
            declaration_record::Registro(product, *FindProduct(FixtureConnection(), product),
                                         ProductAnswers(FixtureConnection(), product), "2");
        // Number, code and date repeat the values just written to the product row; the two must
        // agree, as the declaration is looked up and printed by them.
        record.numero = number;
        record.autenticacao = code;
        record.data = database::DateTime{2026, 12, 1, 10, 30, 0, 0};
        declaration_record::Grava(FixtureConnection(), record);
    }

    /// Many declared and authorised products of company 210, numbered from `first`, named so that they
    /// sort after the fixture's; declared under the company's name, or under one of `names` others.
    void DeclareMany(int first, int count, int names = 0) {
        // Inserts all rows in one statement on the server. The end is exclusive: first 0 and count
        // 500 give products 10000 to 10499 with numbers 100 to 599. With 50 names, i = 1 gives
        // 'Empresa 007' and i = 8 gives 56 mod 50, 'Empresa 006', so neighbouring products belong
        // to different companies. The nullif keeps mod from dividing by zero when names is 0. Zero
        // padding makes text order equal numeric order. No answer rows are created.
        Sql("execute block (DE integer = ?, ATE integer = ?, NOMES integer = ?) as declare i integer; begin i = DE; "
            "while (i < ATE) do begin "
            "insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, STATUS, NUM_DECLARACAO, AUTORIZADO1) "
            "values (10000 + :i, 210, 'Sistema ' || lpad(:i, 6, '0'), '1', 100 + :i, '1'); "
            "insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, "
            "IMPRESSAO, RAZAO_SOCIAL, NOME, VERSAO) values (100 + :i, 10000 + :i, 'C' || :i, "
            "'2026-12-01 10:30:00', '1', 'x', iif(:NOMES = 0, 'Outra; \"Sistemas\"', 'Empresa ' || "
            "lpad(mod(:i * 7, nullif(:NOMES, 0)), 3, '0')), 'Sistema ' || lpad(:i, 6, '0'), '1.0'); "
            "i = i + 1; end end",
            {std::int64_t{first}, std::int64_t{first + count}, std::int64_t{names}});
    }

    QuestionnaireService service;
};

// Besides the status, this checks that reading has no side effect when refused: the counts at the
// end show 21 rows for product 500 and none for others. Two cases are accepted, so the second
// opening must not add rows again.
TEST_F(QuestionnaireServiceTest, TheQuestionnaireOpensOnlyWithAYoungTokenOfTheOwnerOrOfTheStaff) {
    struct Case {
        const char* name;
        std::string query;
        int status;
    };
    // The five refusals all come from the same address and stay under the six after which the
    // flood test sees 429. Further refused cases placed before the owner's could make the accepted
    // ones fail.
    const std::vector<Case> cases = {
        {"no token", "produto=500", 403},
        {"unknown token", "produto=500&ID=inventado", 403},
        {"expired token", "produto=500&ID=token-velho", 403},
        {"another company's product", "produto=500&ID=token-outra", 403},
        {"a product number that is no number", "produto=500%20or%201=1&ID=token-empresa", 403},
        {"the owner", "produto=500&ID=token-empresa", 200},
        {"the staff", "produto=500&ID=token-secretaria", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const webform::Response response = Get("questionario", c.query);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 200) {
            EXPECT_NE(response.body.find("Prontuário &lt;Web&gt;"), std::string::npos);
            EXPECT_NE(response.body.find("Clínica Ágil Ltda"), std::string::npos);
            EXPECT_NE(response.body.find("NGS 2"), std::string::npos);
        } else {
            // The same wording is expected whatever the reason, so the page does not tell a wrong
            // token from a product of someone else.
            EXPECT_NE(response.body.find("O acesso ao questionário não é válido"), std::string::npos);
        }
    }
    // Refused requests create nothing; the first accepted one made the product's rows.
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO=500")[0][0], "21");
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO<>500")[0][0], "0");
}

TEST_F(QuestionnaireServiceTest, EachAnswerIsStoredAtOnceAndTheSitesCheckReadsIt) {
    // Opening the page creates the answer rows. They are then all set to '1', so that any '0'
    // found later can only come from the posts below.
    Get("questionario", "produto=500&ID=token-empresa");
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=500");
    struct Case {
        std::string body;
        int status;
    };
    // Two valid answers, then a token of another company, a question that does not exist and an
    // answer value that is not accepted. The last three must leave the rows for questions 6 and 7
    // as they were.
    for (const Case& c : std::vector<Case>{{"produto=500&ID=token-empresa&questao=1&resposta=0", 303},
                                           {"produto=500&ID=token-empresa&questao=5&resposta=0", 303},
                                           {"produto=500&ID=token-outra&questao=6&resposta=0", 403},
                                           {"produto=500&ID=token-empresa&questao=999&resposta=0", 400},
                                           {"produto=500&ID=token-empresa&questao=7&resposta=talvez", 400}}) {
        SCOPED_TRACE(c.body);
        const webform::Response response = Post("questionario", c.body);
        // A redirect reaches the test as status 200 with a location set, so that pair is read as
        // 303 before comparing. A plain 200 without a location stays 200 and fails the cases that
        // expect a redirect.
        EXPECT_EQ(response.status == 200 && !response.location.empty() ? 303 : response.status, c.status);
        if (c.status == 303) {
            EXPECT_TRUE(response.location.starts_with(std::string(kBase) + "/questionario?produto=500&ID=token-empresa#q"))
                << response.location;
        }
    }
    // Questions 6 and 7 missing from this result is the proof that the rejected posts stored
    // nothing.
    EXPECT_EQ(Select("select QUESTAO from CERT_QUEST_PRODUTOS where PRODUTO=500 and RESPOSTA='0' order by 1"),
              (TextRows{{"1"}, {"5"}}));
    // The site's check, on what the service stored: the mandatory one pends at level 1, both at level 2.
    const auto respostas = ProductAnswers(FixtureConnection(), 500);
    EXPECT_EQ(declaration_check::Pendencias(respostas, "1").size(), 1u);
    EXPECT_EQ(declaration_check::Pendencias(respostas, "2").size(), 2u);
    // The questionnaire's progress line says the same, at the stored level (2).
    const webform::Response page = Get("questionario", "produto=500&ID=token-empresa");
    // An answer of '0' counts as answered: all 21 are answered, and questions 1 and 5 are pending.
    EXPECT_NE(page.body.find("21 de 21 requisitos respondidos; 2 pendente(s) no nível NGS 2."), std::string::npos);
}

// Runs the same product through two stages, before and after publication. In the first, the token
// decides who may print; in the second, no token is needed. The data is changed between declaring
// and printing, so that a page built from the current rows instead of the record would be noticed.
TEST_F(QuestionnaireServiceTest, TheDeclarationIsPrintedFromItsRecordForItsCompanyAndOncePublishedForAll) {
    const std::string code = "{0A1B2C3D-0000-4000-8000-00000000ABCD}";
    // Kept as the reference refusal: the body for a product that does not exist is compared with
    // that of each refused case below.
    const webform::Response none = Get("declaracao", "produto=999");
    EXPECT_EQ(none.status, 404);
    Declare(500, 7, code, false);
    Declare(510, 8, "{B}", false);
    // Declared, then renamed and its answers changed: what was declared is printed.
    Sql("update CERT_PRODUTOS set NOME='Outro nome', VERSAO='9.9' where CODIGO=500");
    Sql("update CERT_EMPRESAS set RAZAO_SOCIAL='Nova Razão' where CODIGO=200");
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=1");
    // Takes the product out of the declared state while its declaration record stays in place, so
    // the record alone must not be enough to print.
    Sql("update CERT_PRODUTOS set STATUS='Q' where CODIGO=510");

    struct Case {
        const char* name;
        std::string query;
        bool printed;
        // Defaults to false, which is what the published cases rely on: once authorised, the
        // notice must be gone.
        bool awaitingNotice = false;
    };
    const std::vector<Case> unpublished = {
        {"no product", "produto=abc", false},
        {"no token", "produto=500", false},
        {"another company's token", "produto=500&ID=token-outra", false},
        {"an expired token", "produto=500&ID=token-velho", false},
        {"a made-up token", "produto=500&ID=123456", false},
        {"its company's token for a product no longer declared", "produto=510&ID=token-outra", false},
        {"its company's token", "produto=500&ID=token-empresa", true, true},
        {"a member of the staff's token", "produto=500&ID=token-secretaria", true, true},
    };
    int client = 0;
    // Checks one case against the page. A failed ASSERT leaves just this lambda, so the remaining
    // cases still run.
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        // A client of its own: refusals of one case do not slow the next down.
        const webform::Response page = Get("declaracao", c.query, "10.0.0." + std::to_string(++client));
        if (!c.printed) {
            // Nothing tells a refusal from another, nor from a product that does not exist.
            EXPECT_EQ(page.status, 404);
            EXPECT_EQ(page.body, none.body);
            return;
        }
        ASSERT_EQ(page.status, 200);
        // These are the values at the time of declaring. The address joins the request's host with
        // the base path; the braces of the code are percent-encoded as %7B and %7D, and the
        // ampersand is written &amp; because it stands in HTML.
        for (const char* part :
             {"Clínica Ágil Ltda", "12.345.678/0001-90", "Recife/PE", "Prontuário &lt;Web&gt;", "2.0",
              "NGS 2", "{0A1B2C3D-0000-4000-8000-00000000ABCD}", "01/12/2026 10:30:00",
              "http://127.0.0.1:8080/velario/scripts/info_velario.dll/"
              "verificar?numero=7&amp;codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D"}) {
            SCOPED_TRACE(part);
            EXPECT_NE(page.body.find(part), std::string::npos);
        }
        // The values set after declaring; finding one would mean the page was read from the
        // current product or company.
        for (const char* part : {"Outro nome", "9.9", "Nova Razão"})
            EXPECT_EQ(page.body.find(part), std::string::npos);
        EXPECT_EQ(page.body.find("aguardando a análise") != std::string::npos, c.awaitingNotice);
        // Every requirement was met when declared: all 21 are listed, the one changed since too.
        std::size_t items = 0;
        // Counts the literal <li>, without attributes, so the total depends on the page using such
        // items for requirements and nothing else.
        for (std::size_t at = page.body.find("<li>"); at != std::string::npos;
             at = page.body.find("<li>", at + 1))
            ++items;
        EXPECT_EQ(items, 21u);
        // The verification's address as a QR code, drawn inline.
        EXPECT_NE(page.body.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
        EXPECT_NE(page.body.find("aria-label=\"Código QR do endereço de verificação da declaração nº 7\""),
                  std::string::npos);
    };
    for (const Case& c : unpublished) check(c);

    // Published by the secretariat: anyone may print it; a product no longer declared stays refused.
    Sql("update CERT_PRODUTOS set AUTORIZADO1='1' where CODIGO in (500, 510)");
    // Both products are authorised by now. Product 510 still has STATUS 'Q', which shows that
    // authorisation does not replace being declared.
    const std::vector<Case> published = {
        {"no token", "produto=500", true},
        {"a made-up token", "produto=500&ID=123456", true},
        {"a product no longer declared", "produto=510", false},
    };
    for (const Case& c : published) check(c);
}

// Checks the structure any QR code must have rather than exact modules, so it holds whatever
// version or mask is chosen. The 8000 characters at the end exceed even the 7089 digits that the
// largest code can carry, and an empty matrix is the expected answer.
TEST(QrCode, TheModulesAreTheMatrixOfTheTextWithItsThreeFinderPatterns) {
    const auto modules = qr_code::Modules(
        "http://127.0.0.1:8080/velario/scripts/info_velario.dll/"
        "verificar?numero=7&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D");
    // Has to stop the test on failure: the unsigned subtraction and the indexing below both need
    // at least the 21 modules of version 1.
    ASSERT_GE(modules.size(), 21u);
    const std::size_t width = modules.size();
    EXPECT_EQ((width - 17) % 4, 0u) << "a QR code is 17 + 4 x version modules wide";
    // A finder pattern: a dark ring of 7 x 7, a light ring inside it, a dark 3 x 3 core.
    const auto finder = [&](std::size_t top, std::size_t left) {
        for (std::size_t y = 0; y < 7; ++y)
            for (std::size_t x = 0; x < 7; ++x) {
                // True means dark. Going down the middle column, (0,3) is ring and dark, (1,3) is
                // neither and light, (3,3) is core and dark.
                const bool ring = y == 0 || y == 6 || x == 0 || x == 6;
                const bool core = y >= 2 && y <= 4 && x >= 2 && x <= 4;
                EXPECT_EQ(modules[top + y][left + x], ring || core) << top + y << "," << left + x;
            }
    };
    // The patterns sit in three corners; the bottom right one has none, which is how a reader
    // finds the orientation.
    finder(0, 0);
    finder(0, width - 7);
    finder(width - 7, 0);
    // A text too long for any QR code has none.
    EXPECT_TRUE(qr_code::Modules(std::string(8000, 'x')).empty());
}

TEST_F(QuestionnaireServiceTest, ThePublicListShowsDeclaredAndAuthorisedProductsAlsoAsCsv) {
    // This product gets declared but not authorised, so it must stay off the list.
    Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, NGS) values (520, 210, 'Não autorizado', '1', '1')");
    Declare(500, 1, "{A}", true);
    Declare(510, 2, "{B}", true);
    Declare(520, 3, "{C}", false);
    const webform::Response page = Get("listafase1");
    EXPECT_NE(page.body.find("Prontuário &lt;Web&gt;"), std::string::npos);
    EXPECT_NE(page.body.find("Agenda"), std::string::npos);
    EXPECT_EQ(page.body.find("Não autorizado"), std::string::npos);
    // Ordered by company: "Clínica..." before "Outra...".
    EXPECT_LT(page.body.find("Clínica Ágil Ltda"), page.body.find("Outra; &quot;Sistemas&quot;"));
    // Each entry leads to its verification.
    EXPECT_NE(
        page.body.find(
            "<a href=\"/velario/scripts/info_velario.dll/verificar?numero=1&amp;codigo=%7BA%7D\">1</a>"),
        std::string::npos);
    // A lower-case fragment finds "Agenda", so the search matches parts of names and ignores case.
    const webform::Response found = Get("listafase1", "busca=agen");
    EXPECT_NE(found.body.find("Agenda"), std::string::npos);
    EXPECT_EQ(found.body.find("Prontuário"), std::string::npos);

    const webform::Response csv = Get("listafase1", "formato=csv");
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    // Fixes the whole format: a UTF-8 byte order mark, semicolons, CRLF after each line including
    // the last, and the date without its time. A cell holding a semicolon or quotes is enclosed in
    // quotes with the inner ones doubled. Nothing is HTML-escaped here.
    EXPECT_EQ(csv.body,
              "\xEF\xBB\xBF"
              "Empresa;Produto;Versão;Nível;Declaração;Data\r\n"
              "Clínica Ágil Ltda;Prontuário <Web>;2.0;NGS 2;1;01/12/2026\r\n"
              "\"Outra; \"\"Sistemas\"\"\";Agenda;;NGS 2;2;01/12/2026\r\n");
}

// The file as a spreadsheet reads it: lines of cells split on ";", a quoted cell may hold ";", quotes
// (doubled) and line breaks.
std::vector<std::vector<std::string>> SpreadsheetCells(const std::string& file) {
    // Starts with one empty line so that lines.back() is valid from the first character. A cell is
    // stored when its separator is met, so the text must end with CRLF. For example, "a;""b""";c
    // followed by CRLF gives the cells a;"b" and c.
    std::vector<std::vector<std::string>> lines(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (quoted) {
            // Tested before the closing quote: a pair stands for one quote inside the cell, and
            // the extra increment skips its second half.
            if (c == '"' && i + 1 < file.size() && file[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.empty()) {
            quoted = true;
        } else if (c == ';') {
            // The moved-from string has no guaranteed content, so it is cleared before the next
            // cell is collected.
            lines.back().push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
            lines.back().push_back(std::move(cell));
            cell.clear();
            lines.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    // The final CRLF opens a line that never receives a cell; dropping it makes the count equal
    // the header plus the records.
    if (lines.back().empty() && cell.empty()) lines.pop_back();
    return lines;
}

TEST_F(QuestionnaireServiceTest, NoCellOfTheCsvIsTakenForAFormulaBySpreadsheets) {
    struct Case {
        std::string company;
        std::string product;
        std::string version;
    };
    // Between them the cells begin with each of = + - @, tab and carriage return, in different
    // columns. None begins with an apostrophe, so one found at the front of a cell in the output
    // must have been added.
    const std::vector<Case> cases = {
        {"=1+1 teste", "+55 11 9999", "-2"},
        {"@SUM(A1:A9)", "=HYPERLINK(\"http://x\";\"y\")", "\t1.0"},
        {"\r=cmd", "Normal; com ponto e vírgula", "1.0"},
        {"Aspas \"duplas\"", "-", "="},
    };
    // The first case becomes company 601, product 701 and declaration 601, clear of the fixture's
    // numbers.
    int code = 600;
    for (const Case& c : cases) {
        ++code;
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (?, ?, 'X', 'x')",
            {std::int64_t{code}, c.company});
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO) values (?, ?, ?, ?)",
            {std::int64_t{code + 100}, std::int64_t{code}, c.product, c.version});
        Declare(code + 100, code, "{" + std::to_string(code) + "}", true);
    }
    const std::string csv = Get("listafase1", "formato=csv").body;
    // Skips the three bytes of the byte order mark, which would otherwise become part of the first
    // header cell.
    const auto lines = SpreadsheetCells(csv.substr(3));
    ASSERT_EQ(lines.size(), cases.size() + 1) << csv;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        SCOPED_TRACE(line);
        ASSERT_EQ(lines[line].size(), 6u);
        for (const std::string& cell : lines[line]) {
            SCOPED_TRACE(cell);
            // front() below needs a character; all cells of these cases have one.
            ASSERT_FALSE(cell.empty());
            EXPECT_EQ(std::string("=+-@\t\r").find(cell.front()), std::string::npos);
        }
    }
    // Nothing else is changed: the apostrophe is the only thing added, and only where it is needed.
    const auto unmarked = [](const std::string& cell) {
        // Removes one leading apostrophe at most, so a cell marked twice would not match its
        // original.
        return cell.front() == '\'' ? cell.substr(1) : cell;
    };
    std::vector<std::vector<std::string>> read;
    for (std::size_t line = 1; line < lines.size(); ++line)
        read.push_back({unmarked(lines[line][0]), unmarked(lines[line][1]), unmarked(lines[line][2])});
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) expected.push_back({c.company, c.product, c.version});
    // The list comes ordered by company while the cases are not, so both sides are sorted before
    // comparing.
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected);
    EXPECT_NE(csv.find(";\"Normal; com ponto e vírgula\";1.0;"), std::string::npos)
        << "plain cells are not marked";
}

TEST_F(QuestionnaireServiceTest, ASearchNoNameCanContainFindsNothingPolitely) {
    const std::string longName =
        "Sistema de Prontuário Eletrônico com Agenda, Faturamento e Estoque Integrados";
    // Renamed before it is declared, so the product row and the declaration record carry the same
    // name.
    Sql("update CERT_PRODUTOS set NOME=? where CODIGO=510", {longName});
    Declare(500, 1, "{A}", true);
    Declare(510, 2, "{B}", true);
    struct Case {
        std::string name;
        std::string search;  // as the query carries it
        bool findsTheLongName;
    };
    // The first search is cut by bytes: 60 bytes are 58 characters, because á and ô take two each,
    // and the cut falls after "Faturamento e", not inside a character. The euro sign has no place
    // in ISO 8859-1, %ED alone is not valid UTF-8, and %C3 is the first half of a two-byte
    // character. Each of these has to end in an ordinary empty list, not an error.
    const std::vector<Case> cases = {
        {"longer than a company's name, part of a product's",
         webform::EncodeUrlComponent(longName.substr(0, 60)), true},
        {"51 characters", std::string(51, 'a'), false},
        {"longer than any name", std::string(121, 'a'), false},
        {"far longer", std::string(5000, 'a'), false},
        {"outside ISO 8859-1", webform::EncodeUrlComponent("Clínica \xe2\x82\xac"), false},
        {"not UTF-8", "Cl%EDnica", false},
        {"a character cut in two", "Cl%C3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const webform::Response page = Get("listafase1", "busca=" + c.search);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body.find("Prontuário &lt;Web&gt;"), std::string::npos);
        EXPECT_EQ(page.body.find(longName) != std::string::npos, c.findsTheLongName);
        if (!c.findsTheLongName) EXPECT_NE(page.body.find("Nenhum sistema encontrado."), std::string::npos);
        const webform::Response csv = Get("listafase1", "formato=csv&busca=" + c.search);
        EXPECT_EQ(csv.status, 200);
        EXPECT_EQ(csv.body.find("Clínica Ágil"), std::string::npos);
    }
}

TEST_F(QuestionnaireServiceTest, VerificationNeedsTheNumberAndTheCodeOfOneDeclaredProduct) {
    Declare(500, 4, "{0A1B2C3D-0000-4000-8000-00000000ABCD}", true);
    struct Case {
        const char* name;
        std::string query;
        bool valid;
    };
    // The wrong code differs from the right one in its last character alone, and the wrong number
    // comes with the right code, so both parts have to match the same declaration.
    const std::vector<Case> cases = {
        {"right pair", "numero=4&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D", true},
        {"wrong code", "numero=4&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCE%7D", false},
        {"wrong number", "numero=5&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D", false},
        {"number that is no number", "numero=4%27&codigo=x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const webform::Response page = Get("verificar", c.query);
        // Exactly one of the two messages must appear, and the product's name only with the valid
        // one, so a failed attempt reveals nothing about the declaration.
        EXPECT_EQ(page.body.find("Declaração de Conformidade válida.") != std::string::npos, c.valid);
        EXPECT_EQ(page.body.find("Declaração não encontrada.") != std::string::npos, !c.valid);
        EXPECT_EQ(page.body.find("Prontuário") != std::string::npos, c.valid);
    }
    // Answers changed since: still valid, and said so.
    const std::string right = cases[0].query;
    EXPECT_EQ(Get("verificar", right).body.find("foram alteradas"), std::string::npos);
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=3");
    EXPECT_NE(Get("verificar", right).body.find("foram alteradas depois da declaração"), std::string::npos);
    // A product deleted since: its declaration is cancelled, and what it declared still shown.
    Sql("delete from CERT_PRODUTOS where CODIGO=500");
    // The product row is gone by now, so the name still shown has to come from the declaration
    // record.
    const std::string deleted = Get("verificar", right).body;
    EXPECT_NE(deleted.find("Declaração de Conformidade cancelada: o produto não está mais cadastrado"),
              std::string::npos);
    EXPECT_NE(deleted.find("Prontuário &lt;Web&gt;"), std::string::npos);
}

// Sends 200 wrong tokens from one address and checks three things: the statuses, that nobody is
// kept waiting on the connection, and what was logged. The service tells the client to wait
// instead of delaying its answer.
TEST_F(QuestionnaireServiceTest, AFloodOfWrongTokensIsAnsweredAtOnceWith429AndEachRefusalIsLogged) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // SetSink hands back the sink it replaces, which is kept to be put back at the end.
    const auto previous = platform::log::SetSink([&](const std::string& line) {
        const std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    struct Restore {
        platform::log::Sink sink;
        // Restores the old sink however the test ends. It is declared after lines and the mutex,
        // so it is destroyed before them and the capturing sink never outlives what it refers to.
        ~Restore() { platform::log::SetSink(std::move(sink)); }
    } restore{previous};

    const std::string guesser = "203.0.113.9";
    std::vector<int> statuses;
    std::vector<std::string> retryAfter;
    const auto started = std::chrono::steady_clock::now();
    for (int guess = 0; guess < 200; ++guess) {
        // Even guesses ask for the declaration, refused with 404, and odd ones for the
        // questionnaire, refused with 403; that gives the alternating statuses below and shows
        // that both pages share one count.
        const webform::Response response = Get(guess % 2 ? "questionario" : "declaracao",
                                               "produto=500&ID=9" + std::to_string(1000000 + guess), guesser);
        statuses.push_back(response.status);
        std::string retry;
        for (const auto& [name, value] : response.headers)
            if (name == "Retry-After") retry = value;
        retryAfter.push_back(retry);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The free refusals, the one that starts the wait, then every request turned away at once.
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 6),
              (std::vector<int>{404, 403, 404, 403, 404, 403}));
    // 200 requests less the 6 refused normally. This holds while the loop finishes within the 2
    // seconds of the first wait.
    EXPECT_EQ(std::count(statuses.begin() + 6, statuses.end(), 429), 194);
    EXPECT_EQ(retryAfter[6], "2");
    EXPECT_LT(took, std::chrono::seconds(5)) << "no request was held";
    // Another address, and the right token, are not held up by the guesser.
    EXPECT_EQ(Get("questionario", "produto=500&ID=token-empresa", "198.51.100.7").status, 200);
    // The token is right, yet the address still has to wait: the wait is tied to the address and
    // applies before the token can help.
    EXPECT_EQ(Get("questionario", "produto=500&ID=token-empresa", guesser).status, 429);

    // One line per refused token, with the address and the product, never the token.
    const std::lock_guard lock(linesMutex);
    const auto refusals = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("acesso recusado") != std::string::npos && line.find(guesser) != std::string::npos &&
               line.find("produto '500'") != std::string::npos;
    });
    // One for each request actually refused; the 194 turned away with 429 add no such line.
    EXPECT_EQ(refusals, 6);
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.find("esperam 2 s") != std::string::npos; }),
        lines.end());
    for (const std::string& line : lines) EXPECT_EQ(line.find("91000000"), std::string::npos) << line;
}

// Time is passed in as an argument, so the whole course of waits is checked without sleeping.
TEST(TokenRefusals, PastTheFreeRefusalsEachOneDoublesTheWaitUpToTheLongestUntilTheWindowPasses) {
    using namespace std::chrono_literals;
    TokenRefusals refusals(
        TokenRefusals::Settings{.freeRefusals = 3, .firstWait = 2s, .longestWait = 10s, .window = 60s});
    const auto start = TokenRefusals::Clock::time_point{} + 1h;
    struct Step {
        std::chrono::seconds at;
        bool refused;
        std::chrono::seconds wait;  // what the address waits after the step
    };
    // The fourth refusal, at 3 s, starts a wait of 2 s, of which 1 s is left at 4 s. Refusals at 5
    // s and 9 s give 4 s and 8 s; the one at 17 s would double to 16 s and is held at 10 s. At 98
    // s the last refusal is 71 s old, beyond the 60 s window, so the next one counts as the first
    // again.
    const std::vector<Step> steps = {
        {0s, true, 0s},   {1s, true, 0s},   {2s, true, 0s},    // free
        {3s, true, 2s},   {4s, false, 1s},                     // the first wait, half gone
        {5s, true, 4s},   {9s, true, 8s},   {17s, true, 10s},  // doubling, then the longest
        {27s, true, 10s}, {37s, false, 0s},                    // waited out
        {98s, false, 0s}, {98s, true, 0s},                     // the window passed: free again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        // The refusal is recorded before the wait is read at the same instant. Address "b" is
        // never refused, so its wait must stay zero throughout.
        if (step.refused) refusals.Refused("a", start + step.at);
        EXPECT_EQ(refusals.WaitFor("a", start + step.at), step.wait);
        EXPECT_EQ(refusals.WaitFor("b", start + step.at), 0s);
    }
}

TEST_F(QuestionnaireServiceTest, AStatementPastTheSitesTimeLimitIsCancelledAndTheRequestAnswered) {
    SetSetting("TempoLimiteConsultaBD", "1");
    // Also creates the answer rows, so that there is a row for the other session to lock.
    ASSERT_EQ(Get("questionario", "produto=500&ID=token-empresa").status, 200);
    // Another session holds the answer's row and does not commit.
    TDM other;
    // A second connection with its own transaction; until it ends, the uncommitted update keeps
    // the service from changing the same row.
    database::Transaction holder(other.BD);
    holder.Execute("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=500 and QUESTAO=1");
    // Posted from another thread, so that this one stays free to give up after 10 seconds and
    // release the lock.
    auto answered = std::async(std::launch::async, [this] {
        return Post("questionario", "produto=500&ID=token-empresa&questao=1&resposta=0");
    });
    const bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must come before the assertion. The future of std::async waits for its task when destroyed,
    // and it is destroyed before holder; leaving the test with the lock still held could then
    // block for as long as the post waits on it.
    holder.Rollback();
    ASSERT_TRUE(inTime) << "the answer waited on the lock past the statement's time limit";
    const webform::Response response = answered.get();
    EXPECT_EQ(response.status, 500);
    EXPECT_NE(response.body.find("O serviço não pôde atender o pedido agora"), std::string::npos);
    // The connection goes on: the next answer is stored.
    EXPECT_EQ(Post("questionario", "produto=500&ID=token-empresa&questao=1&resposta=0").status, 200);
    // The '0' is the value of the second post, stored after the first one had failed.
    EXPECT_EQ(Select("select RESPOSTA from CERT_QUEST_PRODUTOS where PRODUTO=500 and QUESTAO=1")[0][0], "0");
}

TEST_F(QuestionnaireServiceTest, PagesCarryTheSitesSecurityHeadersAndAStyleSheet) {
    // Includes a questionnaire request without a token and a page that does not exist, so the
    // header is required on refusals and errors as well.
    for (const char* page : {"listafase1", "verificar", "questionario", "estilo.css", "nada"}) {
        SCOPED_TRACE(page);
        const webform::Response response = Get(page);
        bool nosniff = false;
        for (const auto& [name, value] : response.headers) nosniff = nosniff || name == "X-Content-Type-Options";
        EXPECT_TRUE(nosniff);
    }
    EXPECT_EQ(Get("nada").status, 404);
    EXPECT_NE(Get("estilo.css").body.find("@media print"), std::string::npos);
}

}  // namespace


// The third argument is how many neighbours are linked on each side. Page 250 of 500 gives 248 to
// 252 plus 1 and 500. Near an end the ranges overlap, and no page may appear twice or fall outside
// 1 to the last: page 1 of 1 gives a single link.
TEST(PublicListPager, LinksTheFirstTheLastAndThePagesAroundTheOneShown) {
    const struct {
        int shown, pages;
        std::vector<int> linked;
    } cases[] = {
        {1, 1, {1}},
        {1, 4, {1, 2, 3, 4}},
        {1, 500, {1, 2, 3, 500}},
        {250, 500, {1, 248, 249, 250, 251, 252, 500}},
        {499, 500, {1, 497, 498, 499, 500}},
        {4, 7, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " de " + std::to_string(c.pages));
        EXPECT_EQ(PagesLinked(c.shown, c.pages, 2), c.linked);
    }
}

TEST_F(QuestionnaireServiceTest, ThePublicListOfManyPagesLinksAFewOfThem) {
    DeclareMany(0, 500);  // 25 pages of 20
    const std::string page = Get("listafase1", "pagina=12").body;
    // Cuts the page from the pager onwards, so that links elsewhere do not count. Were the pager
    // absent, substr would throw and fail the test.
    const std::string links = page.substr(page.find("class=\"paginas\""));
    // The closing quote belongs to the search: without it "pagina=1" would also be found in
    // "pagina=10". Page 12 itself is missing here because it is shown as text, not as a link.
    for (const int number : {1, 10, 11, 13, 14, 25})
        EXPECT_NE(links.find("pagina=" + std::to_string(number) + "\""), std::string::npos) << number;
    // The pages just outside the two neighbours and next to the two ends, where an off-by-one
    // error would show.
    for (const int number : {2, 9, 15, 24})
        EXPECT_EQ(links.find("pagina=" + std::to_string(number) + "\""), std::string::npos) << number;
    EXPECT_NE(links.find("<span aria-current=\"page\">12</span>"), std::string::npos) << links;
    // The 12th page holds lines 221 to 240: the fixture's none, the many from 220 on.
    EXPECT_NE(page.find("Sistema 000220"), std::string::npos);
    EXPECT_NE(page.find("Sistema 000239"), std::string::npos);
    EXPECT_EQ(page.find("Sistema 000240"), std::string::npos);
}

TEST_F(QuestionnaireServiceTest, ThePublicCsvIsWrittenInPiecesInMemoryThatDoesNotGrowWithItsLines) {
    // How far the heap grew above where it was while the CSV was written into file, which has its room
    // already; and the pieces it came in.
    const auto written = [&](std::string& file, int& pieces) {
        webform::Request request = RequestFor("GET", "listafase1");
        request.query = "formato=csv";
        // Calls the service directly, because Get would gather the whole body in memory and hide
        // what is being measured.
        webform::Response csv = service.Handle(request);
        EXPECT_TRUE(csv.body.empty());
        EXPECT_TRUE(csv.writeBody) << "written in pieces";
        pieces = 0;
        malloc_trim(0);
        // Bytes of heap in use, so blocks the service frees between pieces lower the figure again
        // and only what is held at one time counts.
        const std::size_t before = mallinfo2().uordblks;
        std::size_t peak = before;
        csv.writeBody([&](std::string_view piece) {
            // Measured before the append, while the service still holds what it needed for this
            // piece.
            peak = std::max(peak, mallinfo2().uordblks);
            ++pieces;
            file.append(piece);
        });
        return static_cast<std::int64_t>(peak - before);
    };
    // 960,000 bytes, enough for 12,000 lines of about 55 bytes. If the string had to grow while
    // being filled, the test's own memory would be counted as the service's.
    constexpr std::size_t kRoom = 12000 * 80;
    // Companies of some hundred lines each: a part read at once ends inside one of them.
    DeclareMany(0, 3000, 50);
    std::string few;
    few.reserve(kRoom);
    int fewPieces = 0;
    const std::int64_t fewGrowth = written(few, fewPieces);
    EXPECT_EQ(std::count(few.begin(), few.end(), '\n'), 3001);

    // Continues where the first call stopped, which avoids repeated product codes and gives 12,000
    // lines in all, four times the first file.
    DeclareMany(3000, 9000, 50);
    std::string many;
    many.reserve(kRoom);
    int manyPieces = 0;
    // A service that kept the whole file would grow about fourfold with it; the limit checked at
    // the end allows twice the earlier growth plus 64 KiB.
    const std::int64_t manyGrowth = written(many, manyPieces);
    // Every line, as the file read whole has them, in a piece for each part of the list read.
    EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 12001);
    webform::Response whole = Get("listafase1", "formato=csv");
    webform::GatherBody(whole);
    EXPECT_EQ(many, whole.body);
    // Each product once, in the list's order: by company, then by product.
    std::vector<std::pair<std::string, std::string>> listed;
    // Drops the header by its first cell. The companies are called 'Empresa 007' and the like, so
    // none of them equals it.
    for (const auto& cells : SpreadsheetCells(many.substr(3)))
        if (cells.size() > 1 && cells[0] != "Empresa") listed.emplace_back(cells[0], cells[1]);
    ASSERT_EQ(listed.size(), 12000u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // Since equal pairs stand side by side in a sorted list, comparing neighbours finds any
    // product repeated where one part ends and the next begins. Together with the count of 12,000,
    // this also rules out lines lost there.
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
    EXPECT_GT(manyPieces, fewPieces);
    EXPECT_GE(manyPieces, 13);
    // Four times the lines, and the service holds about as much as for the fewer: one part of them.
    EXPECT_LT(manyGrowth, 2 * fewGrowth + 64 * 1024) << fewGrowth << " bytes for " << few.size() << ", "
                                                      << manyGrowth << " for " << many.size();
}
