#pragma once

#include "pages/entry/FramedPage.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"

/// The password change ("Mudança de Senha do Usuário"): the logged-in user
/// replaces the own password, in the login account and, for a participant,
/// in the participant's own row too.
class TfmInfoUsuario : public FramedPage {
  public:
    static const webform::PageClass& Class();

    TfmInfoUsuario();

    webform::Region* IWRegion1;
    webform::Label* IWLabel1;
    webform::Edit* EdtUsuario;
    webform::Label* IWLabel2;
    webform::Edit* EdtSenha;
    webform::Label* IWLabel3;
    webform::Edit* NovaSenha;
    webform::Label* IWLabel4;
    webform::Edit* ConfirmaSenha;
    webform::Button* IWButton2;
    webform::Button* IWButton1;

    /// Shows the user's login.
    void IWAppFormCreate();
    /// "Cancelar": releases the page; nothing is written.
    void IWButton1Click();
    /// "Mudar Senha": the checks in their order, then both rows or neither.
    void IWButton2Click();

  private:
    void ChangePassword();
};
