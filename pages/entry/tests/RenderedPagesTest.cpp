/*
 * Drives the site through a scripted browser as a refused visitor, a staff user and a company user
 * in turn, and checks the body of each page reached against a stored HTML file. The constructor
 * seeds one company with one product, Body renders the session's active page, and Compare checks
 * or rewrites its file. The steps depend on their order: each click acts on the page the previous
 * one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/SiteTestFixture.h"
#include "webform/Page.h"

namespace {

namespace fs = std::filesystem;

// Pages as rendered, byte for byte, kept in rendered/: a change of the renderer must not change them.
// RENDERED_PAGES_UPDATE=1 writes the files anew after a change of a page that is meant.
class RenderedPagesTest : public SiteTestFixture {
  protected:
    RenderedPagesTest() {
        AddAccount({.code = 200, .login = "EMPRESA", .password = "e1", .name = "Empresa <&> \"Ltda\"", .groups = {1}});
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA, CIDADE) values (200, 'Empresa <&> "
            "\"Ltda\"', 'EMPRESA', 'e1', 'São Paulo')");
        // Product 300 belongs to account 200. The doubled quotes are SQL escapes, so the stored
        // name is Produto 'A' & B; with the company's <&> and double quotes it makes the stored
        // pages show how markup characters are escaped.
        Sql("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, STATUS) values (300, 200, 'Produto ''A'' & B', '0')");
    }

    std::string Body() {
        std::string html = InSession([](webform::Session& session) {
            return session.ActivePage()->RenderBody(session).Render();
        });
        // Session identifiers are new in every run.
        return std::regex_replace(html, std::regex("[0-9a-f]{32}"), "<id>");
    }

    void Compare(const std::string& name) {
        const fs::path file = fs::path(RENDERED_PAGES_DIR) / (name + ".html");
        const std::string body = Body();
        // Only the exact value 1 rewrites the file; unset or any other value compares. An update
        // run returns before the comparison, so it proves nothing about the page.
        if (const char* update = std::getenv("RENDERED_PAGES_UPDATE"); update && std::string(update) == "1") {
            std::ofstream(file, std::ios::binary) << body;
            return;
        }
        std::ifstream in(file, std::ios::binary);
        // A missing file ends this Compare call only, not the test: the clicks and comparisons
        // after it still run.
        ASSERT_TRUE(in) << file;
        std::ostringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(body, expected.str()) << name;
    }
};

TEST_F(RenderedPagesTest, PagesRenderTheSameBytes) {
    OpenSite();
    Compare("login");
    browser->Click("IWButton4", {{"edtUsuario", "x<y"}, {"edtSenha", "errada"}});
    Compare("login-refused");

    browser->Click("IWButton4", {{"edtUsuario", "admin"}, {"edtSenha", "admin123"}});
    Compare("menu-staff");
    browser->Click("FramMenu1_IWImageFile14");
    Compare("users");
    browser->Click("FramMenu1_IWImageFile15");
    Compare("groups");
    browser->Click("FramMenu1_IWImageFile5");
    Compare("products-staff");

    OpenSite();
    // Typed in lower case although the account's login is EMPRESA, so the company pages are
    // reached only if sign-in accepts either case.
    browser->Click("IWButton4", {{"edtUsuario", "empresa"}, {"edtSenha", "e1"}});
    Compare("menu-company");
    browser->Click("FramMenu1_IWImageFile6");
    Compare("registration-company");
    browser->Click("FramMenu1_IWImageFile5");
    Compare("products-company");
}

}  // namespace
