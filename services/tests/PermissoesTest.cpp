/*
 * Checks permissions in two steps: loading a user's codes from the database into the session, then
 * hiding the page controls whose code the session lacks. The loading tests write memberships, call
 * CarregaPermissoes and read Permissoes of the current TUserSession. The page test skips the
 * database and sets that same list by hand before it calls AplicaPermissoes. The expected codes
 * rest on the groups and grants that the fixture's database holds beforehand, so a change to those
 * rows changes the results here.
 */
#include <gtest/gtest.h>

#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "tests/support/SessionTestFixture.h"
#include "webform/controls/Button.h"
#include "webform/controls/Frame.h"
#include "webform/controls/ImageFile.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"

namespace {

using CarregaPermissoesTest = SessionTestFixture;
using Codes = std::vector<std::string>;

struct LoadCase {
    std::string name;
    // Separated by semicolons, with none needed after the last. The split knows nothing of quotes,
    // so a semicolon inside a text value would cut the statement in two.
    std::string setup;  // statements run before loading
    std::int32_t user;
    Codes expected;
};

TEST_F(CarregaPermissoesTest, LoadsTheCodesTheUsersGroupsGrantInTheEdition) {
    // Each case has a user number of its own, so memberships written by an earlier case cannot add
    // codes to a later one.
    const std::vector<LoadCase> cases = {
        {"no membership", "", 500, {}},
        {"group that grants nothing in the edition",
         "insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 40, 'Vazio');"
         "insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 40, 77, 1);"
         "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (501, 40, 6, 1)",
         501, {}},
        {"company group", "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (502, 1, 6, 1)", 502,
         {"10", "11", "12"}},
        {"duplicates from two groups stay",
         "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (503, 1, 6, 1);"
         "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (503, 2, 6, 1)",
         503, {"10", "10", "11", "12"}},
        {"membership of another company does not count",
         "insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (504, 1, 6, 2)", 504, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t start = 0;
        // An empty setup runs nothing. For "a;b" the first round runs "a" and moves start to 2;
        // the second finds no semicolon, runs "b" and moves start to 4, past the size of 3, which
        // ends the loop.
        while (start < c.setup.size()) {
            auto end = c.setup.find(';', start);
            if (end == std::string::npos) end = c.setup.size();
            Execute(c.setup.substr(start, end - start));
            start = end + 1;
        }
        // A leftover code that no case expects: it shows that loading replaces the list instead of
        // adding to it, even when the user has no codes.
        TUserSession::Current().Permissoes = {"velho"};
        CarregaPermissoes(c.user);
        Codes loaded = TUserSession::Current().Permissoes;
        // The order in which codes are loaded is not part of the rule, so both sides are compared
        // sorted. Sorting keeps duplicates, which the two-group case counts on.
        std::sort(loaded.begin(), loaded.end());
        EXPECT_EQ(loaded, c.expected);
    }
}

TEST_F(CarregaPermissoesTest, ANonNumericEditionLeavesTheListAsItWas) {
    Execute("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (600, 1, 6, 1)");
    TUserSession::Current().Permissoes = {"8"};
    WriteConfiguration("TipoVersao=um\n");
    EXPECT_THROW(CarregaPermissoes(600), std::invalid_argument);
    EXPECT_EQ(TUserSession::Current().Permissoes, Codes{"8"});
    // The same user and membership now load without an error and clear the old "8", so an edition
    // without codes differs from one that cannot be read.
    WriteConfiguration("TipoVersao=2\n");  // an edition that lists nothing
    CarregaPermissoes(600);
    EXPECT_TRUE(TUserSession::Current().Permissoes.empty());
}

/// A page with tagged controls at the levels the filter must tell apart.
class TTaggedPage : public webform::Page {
public:
    TTaggedPage() : Page(webform::PageClass{"TTaggedPage", "Com permissões", 0, {}}) {
        free = Add<webform::Label>("Livre", "sem permissão");
        twelve = Add<webform::Button>("Declaracao", "Declaração");
        twelve->SetTag(12);
        box = Add<webform::Region>("Caixa");
        box->SetTag(12);
        // Controls inside this frame are one level down and are filtered; those in the frame
        // within it are two levels down and are not.
        outer = Add<webform::Frame>("FramMenu1");
        inFrame = outer->Add<webform::ImageFile>("IWImageFile14", "busuarios.gif");
        inFrame->SetTag(9);
        inner = outer->Add<webform::Frame>("Interno");
        deep = inner->Add<webform::Button>("Fundo", "Fundo");
        deep->SetTag(9);
        hiddenByDesign = Add<webform::Button>("Oculto", "Oculto");
        hiddenByDesign->SetTag(12);
        hiddenByDesign->SetVisible(false);
    }
    webform::Label* free;
    webform::Button* twelve;
    webform::Region* box;
    webform::Frame* outer;
    webform::ImageFile* inFrame;
    webform::Frame* inner;
    webform::Button* deep;
    webform::Button* hiddenByDesign;
};

TEST_F(CarregaPermissoesTest, AplicaPermissoesHidesOnlyPageControlsLackingTheirCode) {
    struct Case {
        Codes permissoes;
        bool twelveVisible;
        bool inFrameVisible;
    };
    // Without codes both tagged controls go; "12" brings back the button alone; "9" and "12"
    // together bring back the image in the frame too.
    for (const Case& c : std::vector<Case>{{{}, false, false}, {{"12"}, true, false}, {{"9", "12"}, true, true}}) {
        SCOPED_TRACE(c.permissoes.size());
        // A new page for each list, because the filter only hides: a control hidden in one round
        // would still be hidden in the next.
        TTaggedPage page;
        TUserSession::Current().Permissoes = c.permissoes;
        AplicaPermissoes(page);
        EXPECT_TRUE(page.free->Visible());
        EXPECT_EQ(page.twelve->Visible(), c.twelveVisible);
        EXPECT_TRUE(page.box->Visible());    // boxes are left alone
        EXPECT_TRUE(page.inner->Visible());  // and frames
        EXPECT_EQ(page.inFrame->Visible(), c.inFrameVisible);
        EXPECT_TRUE(page.deep->Visible());             // two frames deep: not searched
        // Its tag is 12, so in the second and third rounds the user does hold its code, and it
        // must stay hidden even then.
        EXPECT_FALSE(page.hiddenByDesign->Visible());  // never shown
    }
}

}  // namespace
