#pragma once

#include <string>
#include <vector>

#include "webform/Page.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"

/// Mails an account's login and password to its e-mail address, found by the
/// login or by the address. Needs no login and carries no menu frame.
class TfmEnvioSenha : public webform::Page {
  public:
    static const webform::PageClass& Class();

    TfmEnvioSenha();

    webform::Region* IWRegion1;
    webform::Rectangle* IWRectangle1;
    webform::Label* IWLabel9;
    webform::Label* IWLabel10;
    webform::Edit* IDVirtual2;
    webform::Button* IWButton7;
    webform::Button* IWButton8;
    webform::Label* IWLabel2;
    webform::Label* IWLabel13;
    webform::Label* IWLabel1;
    webform::Edit* EdtEmail;
    webform::Button* IWButton5;
    webform::Button* IWButton6;

    /// Looks the account up (by e-mail when that box holds text, else by
    /// login) and mails its data; on success leaves the confirmation in
    /// MensagemPendente and releases the page.
    void IWButton2Click();
    /// Releases the page.
    void IWButton1Click();

    /// The ten lines of the mail.
    static std::vector<std::string> MailBody(const std::string& nome, const std::string& login,
                                             const std::string& senha);
};
