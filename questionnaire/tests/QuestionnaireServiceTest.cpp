#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "data/Questionnaire.h"
#include "data/TDM.h"
#include "database/Transaction.h"
#include "questionnaire/QuestionnaireService.h"
#include "services/DeclarationCheck.h"
#include "services/DeclarationRecord.h"
#include "tests/support/SiteTestFixture.h"

namespace {

const char* const kBase = "/velario/scripts/info_velario.dll";

class QuestionnaireServiceTest : public SiteTestFixture {
  protected:
    QuestionnaireServiceTest() {
        AddAccount({.code = 200, .login = "EMPRESA", .password = "e1", .name = "Empresa", .groups = {1}});
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, LOGIN, SENHA) values (200, "
            "'Clínica Ágil Ltda', '12.345.678/0001-90', 'Recife', 'PE', 'EMPRESA', 'e1')");
        AddAccount({.code = 210, .login = "OUTRA", .password = "o1", .name = "Outra", .groups = {1}});
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (210, 'Outra; \"Sistemas\"', "
            "'OUTRA', 'o1')");
        AddAccount({.code = 300, .login = "SECRETARIA", .password = "s1", .name = "Secretaria", .groups = {4},
                    .tipo = "U"});
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, AMBIENTE, NGS) values (500, 200, "
            "'Prontuário <Web>', '2.0', 'Web', '2')");
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (510, 210, 'Agenda')");
        Token("token-empresa", 200, 0);
        Token("token-outra", 210, 0);
        Token("token-secretaria", 300, 0);
        // One token per user: the expired one is another staff user's.
        AddAccount({.code = 301, .login = "ANTIGO", .password = "a1", .name = "Antigo", .groups = {4}, .tipo = "U"});
        Token("token-velho", 301, 3 * 60);
    }

    void Token(const std::string& id, int user, int minutesAgo) {
        Sql("update or insert into CERT_ACESSOS (ID, IP, USUARIO, TEMPO) values (?, '10', ?, "
            "dateadd(? minute to localtimestamp)) matching (USUARIO)",
            {id, std::int64_t{user}, std::int64_t{-minutesAgo}});
    }

    webform::Response Get(const std::string& page, const std::string& query = {}) {
        webform::Request request = RequestFor("GET", page);
        request.query = query;
        return service.Handle(request);
    }
    webform::Response Post(const std::string& page, const std::string& body) {
        webform::Request request = RequestFor("POST", page);
        request.body = body;
        return service.Handle(request);
    }
    static webform::Request RequestFor(const char* method, const std::string& page) {
        webform::Request request;
        request.method = method;
        request.urlBase = kBase;
        request.path = "/" + page;
        request.host = "127.0.0.1:8080";
        return request;
    }

    /// Declares the product as the site does: status, number, code, date and the record.
    void Declare(int product, int number, const std::string& code, bool authorised) {
        Sql("execute procedure GERA_QUESTIONARIO(?)", {std::int64_t{product}});
        Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=?", {std::int64_t{product}});
        Sql("update CERT_PRODUTOS set STATUS='1', NUM_DECLARACAO=?, AUTENTICACAO=?, DATA_DECLARACAO="
            "'2026-12-01 10:30:00', AUTORIZADO1=? where CODIGO=?",
            {std::int64_t{number}, code, std::string(authorised ? "1" : "0"), std::int64_t{product}});
        declaration_record::Declaracao record;
        record.numero = number;
        record.produto = product;
        record.autenticacao = code;
        record.data = database::DateTime{2026, 12, 1, 10, 30, 0, 0};
        record.nivel = "2";
        record.respostas =
            declaration_record::TextoDasRespostas(ProductAnswers(FixtureConnection(), product));
        declaration_record::Grava(FixtureConnection(), record);
    }

    QuestionnaireService service;
};

TEST_F(QuestionnaireServiceTest, TheQuestionnaireOpensOnlyWithAYoungTokenOfTheOwnerOrOfTheStaff) {
    struct Case {
        const char* name;
        std::string query;
        int status;
    };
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
            EXPECT_NE(response.body.find("O acesso ao questionário não é válido"), std::string::npos);
        }
    }
    // Refused requests create nothing; the first accepted one made the product's rows.
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO=500")[0][0], "21");
    EXPECT_EQ(Select("select count(*) from CERT_QUEST_PRODUTOS where PRODUTO<>500")[0][0], "0");
}

TEST_F(QuestionnaireServiceTest, EachAnswerIsStoredAtOnceAndTheSitesCheckReadsIt) {
    Get("questionario", "produto=500&ID=token-empresa");
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=500");
    struct Case {
        std::string body;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"produto=500&ID=token-empresa&questao=1&resposta=0", 303},
                                           {"produto=500&ID=token-empresa&questao=5&resposta=0", 303},
                                           {"produto=500&ID=token-outra&questao=6&resposta=0", 403},
                                           {"produto=500&ID=token-empresa&questao=999&resposta=0", 400},
                                           {"produto=500&ID=token-empresa&questao=7&resposta=talvez", 400}}) {
        SCOPED_TRACE(c.body);
        const webform::Response response = Post("questionario", c.body);
        EXPECT_EQ(response.status == 200 && !response.location.empty() ? 303 : response.status, c.status);
        if (c.status == 303) {
            EXPECT_TRUE(response.location.starts_with(std::string(kBase) + "/questionario?produto=500&ID=token-empresa#q"))
                << response.location;
        }
    }
    EXPECT_EQ(Select("select QUESTAO from CERT_QUEST_PRODUTOS where PRODUTO=500 and RESPOSTA='0' order by 1"),
              (TextRows{{"1"}, {"5"}}));
    // The site's check, on what the service stored: the mandatory one pends at level 1, both at level 2.
    const auto respostas = ProductAnswers(FixtureConnection(), 500);
    EXPECT_EQ(declaration_check::Pendencias(respostas, "1").size(), 1u);
    EXPECT_EQ(declaration_check::Pendencias(respostas, "2").size(), 2u);
    // The questionnaire's progress line says the same, at the stored level (2).
    const webform::Response page = Get("questionario", "produto=500&ID=token-empresa");
    EXPECT_NE(page.body.find("21 de 21 requisitos respondidos; 2 pendente(s) no nível NGS 2."), std::string::npos);
}

TEST_F(QuestionnaireServiceTest, TheDeclarationIsPrintedOnlyForADeclaredProductFromItsRecord) {
    EXPECT_EQ(Get("declaracao", "produto=500").status, 404);
    Declare(500, 7, "{0A1B2C3D-0000-4000-8000-00000000ABCD}", true);
    // Answers changed after the declaration do not change what was declared.
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=1");
    const webform::Response page = Get("declaracao", "produto=500");
    ASSERT_EQ(page.status, 200);
    for (const char* part : {"Clínica Ágil Ltda", "12.345.678/0001-90", "Recife/PE", "Prontuário &lt;Web&gt;",
                             "2.0", "NGS 2", "{0A1B2C3D-0000-4000-8000-00000000ABCD}", "01/12/2026 10:30:00",
                             "verificar?numero=7&amp;codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(page.body.find(part), std::string::npos);
    }
    // Every requirement was met when declared: all 21 are listed, the one changed since too.
    std::size_t items = 0;
    for (std::size_t at = page.body.find("<li>"); at != std::string::npos; at = page.body.find("<li>", at + 1))
        ++items;
    EXPECT_EQ(items, 21u);
    // Not declared, or no such product: the same page, nothing about the product.
    for (const char* query : {"produto=510", "produto=999", "produto=abc"}) {
        SCOPED_TRACE(query);
        const webform::Response refused = Get("declaracao", query);
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(refused.body.find("Agenda"), std::string::npos);
    }
}

TEST_F(QuestionnaireServiceTest, ThePublicListShowsDeclaredAndAuthorisedProductsAlsoAsCsv) {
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
    const webform::Response found = Get("listafase1", "busca=agen");
    EXPECT_NE(found.body.find("Agenda"), std::string::npos);
    EXPECT_EQ(found.body.find("Prontuário"), std::string::npos);

    const webform::Response csv = Get("listafase1", "formato=csv");
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body,
              "\xEF\xBB\xBF"
              "Empresa;Produto;Versão;Nível;Declaração;Data\r\n"
              "Clínica Ágil Ltda;Prontuário <Web>;2.0;NGS 2;1;01/12/2026\r\n"
              "\"Outra; \"\"Sistemas\"\"\";Agenda;;não escolhido;2;01/12/2026\r\n");
}

TEST_F(QuestionnaireServiceTest, VerificationNeedsTheNumberAndTheCodeOfOneDeclaredProduct) {
    Declare(500, 4, "{0A1B2C3D-0000-4000-8000-00000000ABCD}", true);
    struct Case {
        const char* name;
        std::string query;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"right pair", "numero=4&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D", true},
        {"wrong code", "numero=4&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCE%7D", false},
        {"wrong number", "numero=5&codigo=%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D", false},
        {"number that is no number", "numero=4%27&codigo=x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const webform::Response page = Get("verificar", c.query);
        EXPECT_EQ(page.body.find("Declaração de Conformidade válida.") != std::string::npos, c.valid);
        EXPECT_EQ(page.body.find("Declaração não encontrada.") != std::string::npos, !c.valid);
        EXPECT_EQ(page.body.find("Prontuário") != std::string::npos, c.valid);
    }
    // Answers changed since: still valid, and said so.
    const std::string right = cases[0].query;
    EXPECT_EQ(Get("verificar", right).body.find("foram alteradas"), std::string::npos);
    Sql("update CERT_QUEST_PRODUTOS set RESPOSTA='0' where PRODUTO=500 and QUESTAO=3");
    EXPECT_NE(Get("verificar", right).body.find("foram alteradas depois da declaração"), std::string::npos);
    // A product back to pending is no declaration in conformity any more.
    Sql("update CERT_PRODUTOS set STATUS='Q' where CODIGO=500");
    EXPECT_NE(Get("verificar", right).body.find("Declaração não encontrada."), std::string::npos);
}

TEST_F(QuestionnaireServiceTest, AStatementPastTheSitesTimeLimitIsCancelledAndTheRequestAnswered) {
    SetSetting("TempoLimiteConsultaBD", "1");
    ASSERT_EQ(Get("questionario", "produto=500&ID=token-empresa").status, 200);
    // Another session holds the answer's row and does not commit.
    TDM other;
    database::Transaction holder(other.BD);
    holder.Execute("update CERT_QUEST_PRODUTOS set RESPOSTA='1' where PRODUTO=500 and QUESTAO=1");
    auto answered = std::async(std::launch::async, [this] {
        return Post("questionario", "produto=500&ID=token-empresa&questao=1&resposta=0");
    });
    const bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    holder.Rollback();
    ASSERT_TRUE(inTime) << "the answer waited on the lock past the statement's time limit";
    const webform::Response response = answered.get();
    EXPECT_EQ(response.status, 500);
    EXPECT_NE(response.body.find("O serviço não pôde atender o pedido agora"), std::string::npos);
    // The connection goes on: the next answer is stored.
    EXPECT_EQ(Post("questionario", "produto=500&ID=token-empresa&questao=1&resposta=0").status, 200);
    EXPECT_EQ(Select("select RESPOSTA from CERT_QUEST_PRODUTOS where PRODUTO=500 and QUESTAO=1")[0][0], "0");
}

TEST_F(QuestionnaireServiceTest, PagesCarryTheSitesSecurityHeadersAndAStyleSheet) {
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
