/*
 * Builds a small page in memory, renders it without an Application or a browser, and compares
 * pieces of the markup that screen readers and password managers rely on. The tests add controls
 * to the fixture's page, change their properties and render again, since the text returned earlier
 * does not follow later changes. The expected pieces are whole tags, so the order of the
 * attributes counts too.
 */
#include <gtest/gtest.h>

#include "webform/Page.h"
#include "webform/ServerController.h"
#include "webform/Session.h"
#include "webform/controls/Edit.h"
#include "webform/controls/ImageFile.h"
#include "webform/controls/Label.h"
#include "webform/controls/ListBox.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"
#include "webform/controls/TextLines.h"

namespace {

using namespace webform;

class AccessibleMarkupTest : public ::testing::Test {
  protected:
    std::string Render() { return page_.RenderBody(session_).Render(); }

    // Declared first because the session is built with it; members are destroyed in reverse order,
    // so it also outlives the session.
    ServerController controller_;
    Session session_{"0123456789abcdef0123456789abcdef", "segredo", controller_};
    Page page_{PageClass{"TfmCampos", "Campos", 0, {}}};
};

TEST_F(AccessibleMarkupTest, ALabelNamesItsControlWhileTheControlIsShown) {
    auto* login = page_.Add<Label>("RotuloLogin", "Login");
    auto* box = page_.Add<Edit>("Login");
    // The link is made on the label, and the rendered tag depends on the target: a label element
    // while the target is shown, a span or div otherwise.
    login->SetFor(box);
    auto* groups = page_.Add<Rectangle>("TituloGrupos", "Grupos");
    auto* list = page_.Add<ListBox>("Grupos");
    groups->SetFor(list);
    page_.Add<Label>("Nota", "Só texto");
    EXPECT_NE(Render().find("<label id=\"RotuloLogin\" for=\"Login\" class=\"wf-label\">Login</label>"),
              std::string::npos)
        << Render();
    EXPECT_NE(Render().find("<label id=\"TituloGrupos\" for=\"Grupos\" class=\"wf-bar\">Grupos</label>"),
              std::string::npos);
    EXPECT_NE(Render().find("<span id=\"Nota\" class=\"wf-label\">Só texto</span>"), std::string::npos);

    // A label for a box the page does not show names nothing: plain text then, also inside a hidden box.
    box->SetVisible(false);
    EXPECT_NE(Render().find("<span id=\"RotuloLogin\" class=\"wf-label\">Login</span>"), std::string::npos);
    box->SetVisible(true);
    auto* hidden = page_.Add<Region>("Escondida");
    hidden->SetVisible(false);
    // The list itself stays visible here; moving it into a hidden region is enough to take the
    // "for" away from its title.
    list->SetParent(*hidden);
    EXPECT_NE(Render().find("<div id=\"TituloGrupos\" class=\"wf-bar\">Grupos</div>"), std::string::npos);
    EXPECT_EQ(Render().find("for=\"Grupos\""), std::string::npos);
}

TEST_F(AccessibleMarkupTest, HeadingsNavigationFillHintsMainPartAndLineBreaks) {
    auto* title = page_.Add<Label>("Titulo", "Cadastro");
    title->SetHeadingLevel(1);
    auto* bar = page_.Add<Rectangle>("Barra", "Envio de Senha");
    bar->SetHeadingLevel(2);
    auto* password = page_.Add<Edit>("Senha");
    password->SetPasswordPrompt(true);
    password->SetAutocomplete("current-password");
    auto* menu = page_.Add<Region>("Botoes", Region::Layout::Row);
    menu->SetNavigation("Menu");
    auto* text = page_.Add<TextLines>("Texto");
    text->SetLines({"linha com blank ", "", "fim"});
    const std::string html = Render();
    // Position 0 means the main element opens the markup. The class name TfmCampos appears in the
    // id without its leading T.
    EXPECT_EQ(html.rfind("<main id=\"wf-page-fmCampos\" class=\"wf-page\">", 0), 0u) << html;
    EXPECT_NE(html.find("<h1 id=\"Titulo\" class=\"wf-heading wf-label\">Cadastro</h1>"), std::string::npos);
    EXPECT_NE(html.find("<h2 id=\"Barra\" class=\"wf-heading wf-bar\">Envio de Senha</h2>"),
              std::string::npos);
    EXPECT_NE(html.find("type=\"password\" value=\"\" autocomplete=\"current-password\""), std::string::npos);
    EXPECT_NE(html.find("<nav id=\"Botoes\" aria-label=\"Menu\" class=\"wf-region wf-row\"></nav>"),
              std::string::npos);
    // Kept blanks never end a line of the markup; the text stays the same.
    EXPECT_NE(html.find(">linha com blank &#10;&#10;fim</div>"), std::string::npos);
    // The line breaks between the three lines were written as &#10;, so the markup holds no raw
    // one, not even after the kept blank.
    EXPECT_EQ(html.find('\n'), std::string::npos);
}

TEST_F(AccessibleMarkupTest, AnImageButtonIsNamedByItsTextOrElseItsHint) {
    auto* named = page_.Add<ImageFile>("Sair", "bsair.gif");
    named->SetAlternativeText("Sair");
    named->SetHint("Encerrar");
    auto* hinted = page_.Add<ImageFile>("Ajuda", "ajuda.gif");
    hinted->SetHint("Ajuda da página");
    auto* picture = page_.Add<ImageFile>("Logo", "tavo.gif");
    picture->SetHint("TAVO");
    // The handler is what makes a picture a button. Logo gets none, so its hint does not become
    // its alternative text, unlike that of Ajuda, which has a hint and no text of its own.
    for (ImageFile* button : {named, hinted}) button->OnClick = [](Component*) {};
    const std::string html = Render();
    EXPECT_NE(html.find("alt=\"Sair\""), std::string::npos) << html;
    EXPECT_NE(html.find("alt=\"Ajuda da página\""), std::string::npos);
    // A picture that does nothing keeps its own (empty) text: readers pass it by.
    EXPECT_NE(html.find("src=\"/r/tavo.gif\" alt=\"\""), std::string::npos);
}

}  // namespace
