/*
 * Builds the menu frame that pages carry, with a user bar, a bar of picture buttons and a title
 * bar, and moves between pages. The page buttons come from site_pages::MenuButtons; a click goes
 * through ButtonClick, which looks the page up by control name, to AbrePagina, which shows an open
 * page again or creates a new one. The framed pages call PreparaPagina at each render to set the
 * user, the title and the buttons' visibility. The main menu is kept when another page opens,
 * while other active pages are released.
 */
#include "pages/entry/TFramMenu.h"

#include <algorithm>
#include <cctype>

#include "core/SiteConfiguration.h"
#include "pages/SitePages.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

constexpr std::size_t kMaximumPageNameLength = 100;

std::string UpperCase(std::string text) {
    // The unsigned char parameter matters: toupper is undefined for negative values, which plain
    // char can give for accented letters.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Page names are class names without their first letter, so TFmMenu is named FmMenu and becomes
// FMMENU here.
bool IsMainMenu(const webform::Page& page) {
    return UpperCase(page.Name()) == "FMMENU";
}

}  // namespace

TFramMenu::TFramMenu(webform::Container& owner, std::string name) : Frame(owner, std::move(name)) {
    SetBackgroundColor("#82D29C");
    // The sum of the three bars below: 21 + 60 + 26.
    SetHeight(107);
    const webform::Font barText{"Verdana", 10, true, false, "#FFFFFF"};

    BarraSuperior = Add<webform::Region>("BarraSuperior", webform::Region::Layout::Row);
    BarraSuperior->SetBackgroundColor("#0080C0");
    BarraSuperior->SetHeight(21);
    RUsuario = Add<webform::Label>("RUsuario", "Usuário");
    IWLabel1 = Add<webform::Label>("IWLabel1", "Certificação TAVO-KEM");
    IWLabel2 = Add<webform::Label>("IWLabel2", "Versão 1.00a");
    IWLabel2->SetAlignment(webform::TextAlignment::Right);
    for (webform::Label* label : {RUsuario, IWLabel1, IWLabel2}) {
        label->GetFont() = barText;
        label->SetParent(*BarraSuperior);
    }

    BarraBotoes = Add<webform::Region>("BarraBotoes", webform::Region::Layout::Row);
    BarraBotoes->SetBackgroundColor("#ECE9D8");
    BarraBotoes->SetHeight(60);
    BarraBotoes->SetNavigation("Menu");
    // The pictures carry no caption: each says its purpose to readers that show no images.
    const auto button = [this](const std::string& control, const std::string& image, int tag,
                               const std::string& purpose) {
        auto* imageFile = Add<webform::ImageFile>(control, image);
        imageFile->SetAlternativeText(purpose);
        imageFile->SetSize(80, 60);
        imageFile->SetTag(tag);
        imageFile->SetParent(*BarraBotoes);
        // Moving about the site never waits for the boxes of the page below to be filled in.
        imageFile->SetDoSubmitValidation(false);
        return imageFile;
    };
    // Each button needs the permission its pages declare.
    for (const SitePage& page : site_pages::MenuButtons()) {
        const MenuButton& declared = *page.button;
        webform::ImageFile* added =
            button(declared.control, declared.image, page.ButtonPermission(), declared.text);
        // Captures the control's name itself, not the loop's reference, because the handler runs
        // long after the loop has ended.
        added->OnClick = [this, control = declared.control](webform::Component*) { ButtonClick(control); };
        buttons_.emplace(declared.control, added);
    }
    // Not entered in buttons_, so neither Button nor the reset in PreparaPagina reaches it.
    IWImageFile8 = button("IWImageFile8", "bsair.gif", 0, "Sair");
    IWImageFile8->SetConfirmation("Deseja encerrar a sessão e retornar ao site ?");

    BarraTitulo = Add<webform::Region>("BarraTitulo", webform::Region::Layout::Row);
    BarraTitulo->SetBackgroundColor("#0080C0");
    BarraTitulo->SetHeight(26);
    titulopagina = Add<webform::Label>("titulopagina", "Titulo da Página");
    titulopagina->GetFont() = barText;
    titulopagina->SetAlignment(webform::TextAlignment::Center);
    // The page's title is the page's first-level heading.
    titulopagina->SetHeadingLevel(1);
    titulopagina->SetParent(*BarraTitulo);
    IWImageFile2 = Add<webform::ImageFile>("IWImageFile2", "ajuda.gif");
    IWImageFile2->SetSize(16, 14);
    IWImageFile2->SetAlternativeText("Ajuda");
    IWImageFile2->SetParent(*BarraTitulo);
    IWImageFile1 = Add<webform::ImageFile>("IWImageFile1", "fechar.gif");
    IWImageFile1->SetSize(16, 17);
    IWImageFile1->SetAlternativeText("Fechar");
    IWImageFile1->SetParent(*BarraTitulo);

    IWImageFile8->OnClick = [this](webform::Component*) { Sair2Click(); };
    IWImageFile2->OnClick = [this](webform::Component*) { IWImageFile2Click(); };
    IWImageFile1->OnClick = [this](webform::Component*) { IWImageFile1Click(); };
    for (webform::ImageFile* image : {IWImageFile2, IWImageFile1}) image->SetDoSubmitValidation(false);
}

void TFramMenu::PreparaPagina(webform::Page& page) {
    RUsuario->SetCaption("Usuário : " + TUserSession::Current().LoginUsuario);
    titulopagina->SetCaption(page.Title());
    // The buttons as designed first: a permission given back since the last render shows its button again.
    for (const auto& [control, button] : buttons_) button->SetVisible(true);
    AplicaPermissoes(page);
}

// The frame may itself sit on the page that is released here, so nothing after a Release uses the
// frame's members.
void TFramMenu::AbrePagina(const webform::PageClass& pageClass) {
    try {
        webform::Session& session = webform::Session::Current();
        // Drops the leading letter to get the page name: TfmDeclaracao gives fmDeclaracao. An
        // empty class name makes substr throw std::out_of_range, which the last catch reports.
        const std::string wanted = pageClass.className.substr(1, kMaximumPageNameLength);
        webform::Page* existing = nullptr;
        for (webform::Page* page : session.Pages())
            if (page->Name() == wanted) {
                existing = page;
                break;
            }
        webform::Page* active = session.ActivePage();
        if (existing) {
            // The name check keeps the target when it is itself the active page; the Show below
            // still needs it.
            if (active && !IsMainMenu(*active) && active->Name() != existing->Name())
                session.Release(*active);
            session.Show(*existing);
            // The handler runs again for a page that was already open, so an OnCreate handler must
            // bear being run more than once.
            if (existing->OnCreate) existing->OnCreate(*existing);
            return;
        }
        // Released before the new page is created: if creation is refused or fails, the old page
        // is already gone and the one beneath is on top.
        if (active && !IsMainMenu(*active)) session.Release(*active);
        session.Show(session.CreatePage(pageClass));
    } catch (const webform::AccessDenied&) {
        // Refused where the permission is checked, and logged there.
    } catch (const std::exception& error) {
        // The page then on top is shown, with what went wrong in the site's words (a database that
        // cannot be reached, say): a click that silently did nothing would leave the user guessing.
        webform::Session::Current().ReportError(error);
    }
}

webform::ImageFile* TFramMenu::Button(const std::string& control) const {
    const auto found = buttons_.find(control);
    return found == buttons_.end() ? nullptr : found->second;
}

void TFramMenu::ButtonClick(const std::string& control) {
    const std::optional<SitePage> page = site_pages::PageOfButton(control);
    if (!page) return;
    // An optional hook, run before the page opens and outside AbrePagina's try block, so its
    // exceptions go on to the caller.
    if (page->button->beforeOpening) page->button->beforeOpening();
    AbrePagina(*page->pageClass);
}

// This and the handlers that follow, down to SobreoRUNDWeb1Click, are named entries to
// ButtonClick, each for one fixed button.
void TFramMenu::IWImageFile6Click() {
    ButtonClick("IWImageFile6");
}

void TFramMenu::IWImageFile5Click() {
    ButtonClick("IWImageFile5");
}

void TFramMenu::IWImageFile3Click() {
    ButtonClick("IWImageFile3");
}

void TFramMenu::Usurios1Click() {
    ButtonClick("IWImageFile14");
}

void TFramMenu::Grupos1Click() {
    ButtonClick("IWImageFile15");
}

void TFramMenu::InformaesdoUsurios1Click() {
    ButtonClick("IWImageFile11");
}

void TFramMenu::SobreoRUNDWeb1Click() {
    ButtonClick("IWImageFile10");
}

void TFramMenu::Sair2Click() {
    webform::Session::Current().TerminateAndRedirect(site_settings::HomePage());
}

void TFramMenu::IWImageFile2Click() {
    webform::Session::Current().ShowMessageWindow("Help da Página");
}

// Closing releases the active page and shows no other itself; with no active page it does nothing.
void TFramMenu::IWImageFile1Click() {
    webform::Session& session = webform::Session::Current();
    if (webform::Page* active = session.ActivePage()) session.Release(*active);
}
