#include "pages/entry/TFmPrincipal.h"

#include "app/SiteConfiguration.h"
#include "app/TUserSession.h"

TFmPrincipal::TFmPrincipal() : Page(kClassName) {
    SetTitle("Login de Acesso ao Sistema");
    Mensagem = Add<webform::Label>("Mensagem", "Mensagem");
    Mensagem->SetVisible(false);
    Mensagem->GetFont() = {"", 10, true, false, "#FF0000"};
    IWLabel3 = Add<webform::Label>("IWLabel3", "Certificação de Software em Saúde");
    IWLabel3->GetFont() = {"", 18, true, false, ""};
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
    OnRender = [this](webform::Page&) { IWAppFormRender(); };
}

void TFmPrincipal::IWAppFormCreate() { SiteConfiguration::Load(); }

void TFmPrincipal::IWAppFormRender() {
    const std::string& pending = TUserSession::Current().MensagemPendente;
    Mensagem->SetVisible(!pending.empty());
    Mensagem->SetCaption(pending);
}
