#include "pages/administration/TfmInfoUsuario.h"

#include <initializer_list>

#include "core/SiteConfiguration.h"
#include "core/StrToInt.h"
#include "core/UserMessages.h"
#include "data/TDM.h"
#include "data/TUserSession.h"
#include "data/UnitOfWork.h"
#include "database/Query.h"
#include "pages/registration/RegistrationPage.h"
#include "webform/Session.h"

namespace {

const char* ParticipantTable(int tipoCadastro) {
    switch (tipoCadastro) {
        case 1:
            return "CERT_EMPRESAS";
        case 2:
            return "CERT_AUDITORES";
        case 3:
            return "CERT_CONSULTORES";
        default:
            return nullptr;
    }
}

}  // namespace

const webform::PageClass& TfmInfoUsuario::Class() {
    static const webform::PageClass pageClass =
        webform::DeclarePage<TfmInfoUsuario>("TfmInfoUsuario", "Mudança de Senha do Usuário");
    return pageClass;
}

TfmInfoUsuario::TfmInfoUsuario() : FramedPage(Class()) {
    const webform::Font bold{"Verdana", 10, true, false, ""};
    IWRegion1 = Add<webform::Region>("IWRegion1");
    IWRegion1->SetBackgroundColor("#ECF9FF");
    IWRegion1->SetCssClass("centralizado");
    IWLabel1 = Add<webform::Label>("IWLabel1", "Usuário");
    EdtUsuario = Add<webform::Edit>("EdtUsuario");
    EdtUsuario->SetReadOnly(true);
    IWLabel2 = Add<webform::Label>("IWLabel2", "Senha atual");
    EdtSenha = Add<webform::Edit>("EdtSenha");
    IWLabel3 = Add<webform::Label>("IWLabel3", "Nova Senha");
    NovaSenha = Add<webform::Edit>("NovaSenha");
    IWLabel4 = Add<webform::Label>("IWLabel4", "Confirme Senha");
    ConfirmaSenha = Add<webform::Edit>("ConfirmaSenha");
    IWButton2 = Add<webform::Button>("IWButton2", "Mudar Senha");
    IWButton2->SetConfirmation("Confirma a mudança de senha");
    IWButton1 = Add<webform::Button>("IWButton1", "Cancelar");
    for (webform::Label* label : {IWLabel1, IWLabel2, IWLabel3, IWLabel4}) label->GetFont() = bold;
    for (webform::Edit* box : {EdtSenha, NovaSenha, ConfirmaSenha}) box->SetPasswordPrompt(true);
    EdtUsuario->SetAutocomplete("username");
    EdtSenha->SetAutocomplete("current-password");
    NovaSenha->SetAutocomplete("new-password");
    ConfirmaSenha->SetAutocomplete("new-password");
    IWLabel1->SetFor(EdtUsuario);
    IWLabel2->SetFor(EdtSenha);
    IWLabel3->SetFor(NovaSenha);
    IWLabel4->SetFor(ConfirmaSenha);
    for (webform::Control* control :
         std::initializer_list<webform::Control*>{IWLabel1, EdtUsuario, IWLabel2, EdtSenha, IWLabel3,
                                                  NovaSenha, IWLabel4, ConfirmaSenha, IWButton2, IWButton1})
        control->SetParent(*IWRegion1);
    SetActiveControl(EdtSenha);

    IWButton2->OnClick = [this](webform::Component*) { IWButton2Click(); };
    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmInfoUsuario::IWAppFormCreate() {
    EdtUsuario->SetText(TUserSession::Current().LoginUsuario);
}

void TfmInfoUsuario::IWButton1Click() {
    webform::Session& session = webform::Session::Current();
    session.Release(*this);
}

void TfmInfoUsuario::IWButton2Click() {
    try {
        ChangePassword();
    } catch (const std::exception& error) {
        site::ReportError(error);
    }
}

void TfmInfoUsuario::ChangePassword() {
    const std::string current = EdtSenha->Text();
    const std::string password = NovaSenha->Text();
    const std::string confirmation = ConfirmaSenha->Text();
    const TUserSession& user = TUserSession::Current();
    const auto values = SiteConfiguration::Values();
    const std::int32_t sistema = StrToInt(values->Sistema);
    const std::int32_t empresa = StrToInt(values->Empresa);

    if (current.empty() || password.empty() || confirmation.empty()) {
        site::ShowMessage("Preencha todos os campos");
        return;
    }

    // No row reads as an empty stored password.
    database::Query& query = CurrentDM().Query1;
    query.Close();
    query.SQL().Clear();
    query.SQL().Add("Select Codigo, Nome, Login, Senha from Usuarios");
    query.SQL().Add("where Usuarios.Codigo=:codigo");
    query.SQL().Add("and Usuarios.Empresa=:empresa");
    query.SQL().Add("and Usuarios.Sistema=:sistema");
    query.ParamByName("codigo").SetAsInteger(user.CodigoUsuario);
    query.ParamByName("empresa").SetAsInteger(empresa);
    query.ParamByName("sistema").SetAsInteger(sistema);
    query.Open();
    const std::string stored = query.Eof() ? std::string() : query.FieldByName("Senha").AsString();
    query.Close();
    if (stored != current) {
        site::ShowMessage("Senha Inválida");
        return;
    }

    if (password != confirmation) {
        site::ShowMessage("Confirma Senha deve ser igual a Nova Senha");
        return;
    }
    // What the account's column cannot hold is told before anything is written.
    if (webform::LimitCharacters(password, RegistrationPage::kPasswordLength) != password) {
        site::ShowMessage("O campo \"Nova Senha\" aceita no máximo " +
                          std::to_string(RegistrationPage::kPasswordLength) + " caracteres.");
        return;
    }

    // The account and the participant's row change together or not at all.
    UnitOfWork work;
    query.SQL().Clear();
    query.SQL().Add("update USUARIOS set SENHA=:senha");
    query.SQL().Add("where CODIGO=:codigo and EMPRESA=:empresa and SISTEMA=:sistema");
    query.ParamByName("senha").SetAsString(password);
    query.ParamByName("codigo").SetAsInteger(user.CodigoUsuario);
    query.ParamByName("empresa").SetAsInteger(empresa);
    query.ParamByName("sistema").SetAsInteger(sistema);
    query.ExecSQL();
    if (const char* table = ParticipantTable(user.TipoCadastro)) {
        query.SQL().Clear();
        query.SQL().Add(std::string("update ") + table + " set SENHA=:senha where CODIGO=:codigo");
        query.ParamByName("senha").SetAsString(password);
        query.ParamByName("codigo").SetAsInteger(user.CodigoUsuario);
        query.ExecSQL();
    }
    work.Commit();

    site::ShowMessage("Senha alterada com sucesso");
}
