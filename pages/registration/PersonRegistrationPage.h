#pragma once

#include "pages/registration/RegistrationPage.h"

/// The registration page of a person, auditor or consultant: the same rows on
/// both, over the kind's own table; every box but Complemento required.
class PersonRegistrationPage : public RegistrationPage {
  public:
    webform::DBEdit* IWDBEdit1;
    webform::DBEdit* IWDBEdit3;
    webform::DBEdit* IWDBEdit4;
    webform::DBEdit* IWDBEdit5;
    webform::DBEdit* IWDBEdit6;
    webform::DBComboBox* IWDBComboBox1;
    webform::DBEdit* IWDBEdit7;
    webform::DBEdit* IWDBEdit8;
    webform::DBEdit* IWDBEdit9;
    webform::DBEdit* IWDBEdit10;
    webform::DBEdit* IWDBEdit17;
    webform::DBEdit* IWDBEdit2;
    webform::DBCheckBox* IWDBCheckBox1;
    webform::Button* IWButton1;
    webform::Button* IWButton2;
    webform::Label* IWLabel24;

    /// The frame's password button, as on every framed page.
    void FramMenu1IWImageFile11Click();

  protected:
    PersonRegistrationPage(const webform::PageClass& pageClass, const ParticipantKind& kind);
};
