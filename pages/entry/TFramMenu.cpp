#include "pages/entry/TFramMenu.h"

#include <algorithm>
#include <cctype>

#include "core/SiteConfiguration.h"
#include "data/TDM.h"
#include "data/TUserSession.h"
#include "pages/administration/TFmGrupoPermissoes.h"
#include "pages/administration/TFmUsuarios.h"
#include "pages/administration/TfmInfoUsuario.h"
#include "pages/entry/TfmAboutBox.h"
#include "pages/products/TfmCadProdutos.h"
#include "pages/products/TfmDeclaracao.h"
#include "pages/products/TfmListaEmpProdutos.h"
#include "pages/registration/TfmCadAuditor.h"
#include "pages/registration/TfmCadConsultor.h"
#include "pages/registration/TfmCadEmpresas.h"
#include "services/Permissoes.h"
#include "webform/Session.h"

namespace {

constexpr std::size_t kMaximumPageNameLength = 100;

// The registration pages open for visitors too (from the login page): the button alone needs the code.
constexpr int kOwnRegistrationPermission = 10;

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool IsMainMenu(const webform::Page& page) {
    return UpperCase(page.Name()) == "FMMENU";
}

bool IsParticipant(int tipoCadastro) {
    return tipoCadastro >= 1 && tipoCadastro <= 3;
}

}  // namespace

TFramMenu::TFramMenu(webform::Container& owner, std::string name) : Frame(owner, std::move(name)) {
    SetBackgroundColor("#82D29C");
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
    const auto button = [this](const char* control, const char* image, int tag, const char* purpose) {
        auto* imageFile = Add<webform::ImageFile>(control, image);
        imageFile->SetAlternativeText(purpose);
        imageFile->SetSize(80, 60);
        imageFile->SetTag(tag);
        imageFile->SetParent(*BarraBotoes);
        return imageFile;
    };
    // Each button needs the permission of the page it opens.
    IWImageFile6 = button("IWImageFile6", "bcadastro.gif", kOwnRegistrationPermission, "Cadastro");
    IWImageFile5 = button("IWImageFile5", "bprodutos.gif", TfmCadProdutos::Class().permission, "Produtos");
    IWImageFile3 = button("IWImageFile3", "bdeclaracao.gif", TfmDeclaracao::Class().permission, "Declaração");
    IWImageFile14 = button("IWImageFile14", "busuarios.gif", TFmUsuarios::Class().permission, "Usuários");
    IWImageFile15 = button("IWImageFile15", "bgrupos.gif", TFmGrupoPermissoes::Class().permission, "Grupos");
    IWImageFile11 = button("IWImageFile11", "bsenha.gif", 0, "Senha");
    IWImageFile10 = button("IWImageFile10", "bsobre.gif", 0, "Sobre");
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

    IWImageFile6->OnClick = [this](webform::Component*) { IWImageFile6Click(); };
    IWImageFile5->OnClick = [this](webform::Component*) { IWImageFile5Click(); };
    IWImageFile3->OnClick = [this](webform::Component*) { IWImageFile3Click(); };
    IWImageFile14->OnClick = [this](webform::Component*) { Usurios1Click(); };
    IWImageFile15->OnClick = [this](webform::Component*) { Grupos1Click(); };
    IWImageFile11->OnClick = [this](webform::Component*) { InformaesdoUsurios1Click(); };
    IWImageFile10->OnClick = [this](webform::Component*) { SobreoRUNDWeb1Click(); };
    IWImageFile8->OnClick = [this](webform::Component*) { Sair2Click(); };
    IWImageFile2->OnClick = [this](webform::Component*) { IWImageFile2Click(); };
    IWImageFile1->OnClick = [this](webform::Component*) { IWImageFile1Click(); };
    // Moving about the site never waits for the boxes of the page below to be filled in.
    for (webform::ImageFile* image : {IWImageFile6, IWImageFile5, IWImageFile3, IWImageFile14, IWImageFile15,
                                      IWImageFile11, IWImageFile10, IWImageFile8, IWImageFile2, IWImageFile1})
        image->SetDoSubmitValidation(false);
}

void TFramMenu::PreparaPagina(webform::Page& page) {
    RUsuario->SetCaption("Usuário : " + TUserSession::Current().LoginUsuario);
    titulopagina->SetCaption(page.Title());
    AplicaPermissoes(page);
}

void TFramMenu::AbrePagina(const webform::PageClass& pageClass) {
    try {
        webform::Session& session = webform::Session::Current();
        const std::string wanted = pageClass.className.substr(1, kMaximumPageNameLength);
        webform::Page* existing = nullptr;
        for (webform::Page* page : session.Pages())
            if (page->Name() == wanted) {
                existing = page;
                break;
            }
        webform::Page* active = session.ActivePage();
        if (existing) {
            if (active && !IsMainMenu(*active) && active->Name() != existing->Name())
                session.Release(*active);
            session.Show(*existing);
            if (existing->OnCreate) existing->OnCreate(*existing);
            return;
        }
        if (active && !IsMainMenu(*active)) session.Release(*active);
        session.Show(session.CreatePage(pageClass));
    } catch (...) {
        // Opening a page never reports (a refused permission is logged where it is checked): the page
        // then on top is shown.
    }
}

void TFramMenu::IWImageFile6Click() {
    TUserSession& user = TUserSession::Current();
    TDM& dm = CurrentDM();
    database::ClientDataSet* dataset = nullptr;
    const webform::PageClass* pageClass = nullptr;
    switch (user.TipoCadastro) {
        case 1:
            dataset = &dm.SDSEmpresas, pageClass = &TfmCadEmpresas::Class();
            break;
        case 2:
            dataset = &dm.SDSAuditores, pageClass = &TfmCadAuditor::Class();
            break;
        case 3:
            dataset = &dm.SDSConsultores, pageClass = &TfmCadConsultor::Class();
            break;
        default:
            return;
    }
    dataset->Close();
    dataset->ParamByName("ID").SetAsInteger(user.CodigoUsuario);
    dataset->Open();
    dataset->Edit();
    AbrePagina(*pageClass);
}

void TFramMenu::IWImageFile5Click() {
    const bool participant = IsParticipant(TUserSession::Current().TipoCadastro);
    AbrePagina(participant ? TfmCadProdutos::Class() : TfmListaEmpProdutos::Class());
}

void TFramMenu::IWImageFile3Click() {
    AbrePagina(TfmDeclaracao::Class());
}

void TFramMenu::Usurios1Click() {
    AbrePagina(TFmUsuarios::Class());
}

void TFramMenu::Grupos1Click() {
    AbrePagina(TFmGrupoPermissoes::Class());
}

void TFramMenu::InformaesdoUsurios1Click() {
    AbrePagina(TfmInfoUsuario::Class());
}

void TFramMenu::SobreoRUNDWeb1Click() {
    AbrePagina(TfmAboutBox::Class());
}

void TFramMenu::Sair2Click() {
    webform::Session::Current().TerminateAndRedirect(site_settings::HomePage());
}

void TFramMenu::IWImageFile2Click() {
    webform::Session::Current().ShowMessageWindow("Help da Página");
}

void TFramMenu::IWImageFile1Click() {
    webform::Session& session = webform::Session::Current();
    if (webform::Page* active = session.ActivePage()) session.Release(*active);
}
