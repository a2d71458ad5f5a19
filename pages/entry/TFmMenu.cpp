/*
 * Shows the main menu page: the menu frame in a lower form and one welcome text chosen by the
 * session's TipoCadastro. The constructor loads the three texts into hidden controls, and
 * IWAppFormCreate copies the matching one into the visible Mensagem. Rendering goes through the
 * inherited handler to the override here, which adjusts the frame after its usual preparation.
 */
#include "pages/entry/TFmMenu.h"

#include "pages/SitePages.h"

#include "session/TUserSession.h"

const std::vector<std::string>& TFmMenu::CompanyText() {
    static const std::vector<std::string> lines = {
        "Passos para o registro na Fase 1 da Certificação TAVO-KEM :",
        "",
        "1) Cadastre-se no site da Certificação",
        "",
        "2) Cadastre o(s) sistema(s) na opção \"Produtos\"",
        "",
        "3) Clique em Declaração",
        "",
        "4) Responda ao Questionário de Avaliação",
        "",
        "5) Salve e confirme o questionário",
        "",
        "6) Realize o download da Declaração de Conformidade.",
        "",
        "Com esses passos, a empresa estará indicando à TAVO, ao KEM e a todo o mercado que ",
        "o seu sistema está em conformidade com o Manual de Certificação.",
        "",
        "As empresas que realizarem esses passos serão listadas nos sites da TAVO e do KEM ",
        "como empresas registradas na Fase I da Certificação.",
    };
    return lines;
}

const std::vector<std::string>& TFmMenu::AuditorText() {
    static const std::vector<std::string> lines = {
        "Prezado Auditor,",
        "",
        "Mantenha o seu cadastro atualizado e aguarde contato da Secretaria da Certificação TAVO-KEM.",
    };
    return lines;
}

const std::vector<std::string>& TFmMenu::ConsultantText() {
    static const std::vector<std::string> lines = {
        "Prezado Consultor,",
        "",
        "Mantenha o seu cadastro atualizado e aguarde contato da Secretaria da Certificação TAVO-KEM.",
    };
    return lines;
}

const webform::PageClass& TFmMenu::Class() {
    static const webform::PageClass& pageClass =
        site_pages::Declare<TFmMenu>("TFmMenu", "Certificação TAVO-KEM - Menu Principal");
    return pageClass;
}

namespace {
// Constructed during static initialisation, so no function here has to be called first for it.
const site_pages::Registration<TFmMenu> registration;
}  // namespace

TFmMenu::TFmMenu() : FramedPage(Class()) {
    Titulo = Add<webform::Label>("Titulo", Class().title);
    Titulo->SetHeadingLevel(1);
    Titulo->SetCssClass("wf-reader-only");
    Mensagem = Add<webform::TextLines>("Mensagem");
    Mensagem->GetFont() = {"Verdana", 10, false, false, ""};
    // A starting value only: IWAppFormCreate sets the text again for types 1 to 3 and hides the
    // control for others.
    Mensagem->SetLines(CompanyText());
    MensagemEmpresas = Add<webform::TextLines>("MensagemEmpresas");
    MensagemEmpresas->SetLines(CompanyText());
    MensagemAuditores = Add<webform::TextLines>("MensagemAuditores");
    MensagemAuditores->SetLines(AuditorText());
    MensagemConsultores = Add<webform::TextLines>("MensagemConsultores");
    MensagemConsultores->SetLines(ConsultantText());
    // These three only store text for IWAppFormCreate to copy and are not shown themselves.
    for (webform::TextLines* hidden : {MensagemEmpresas, MensagemAuditores, MensagemConsultores})
        hidden->SetVisible(false);
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TFmMenu::IWAppFormCreate() {
    // Login sets TipoCadastro from the account's first group: group 2, for example, arrives here
    // as case 2 and shows the auditors' text.
    switch (TUserSession::Current().TipoCadastro) {
        case 1:
            Mensagem->SetLines(MensagemEmpresas->Lines());
            break;
        case 2:
            Mensagem->SetLines(MensagemAuditores->Lines());
            break;
        case 3:
            Mensagem->SetLines(MensagemConsultores->Lines());
            break;
        // No text fits, so the control is hidden.
        default:
            Mensagem->SetVisible(false);
    }
}

void TFmMenu::IWAppFormRender() {
    FramedPage::IWAppFormRender();
    // Replaces the height of 107 that the frame's constructor sets for all three of its bars.
    FramMenu1->SetHeight(66);
    FramMenu1->BarraTitulo->SetVisible(false);
}
