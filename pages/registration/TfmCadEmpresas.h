#pragma once

#include "pages/registration/RegistrationPage.h"

/// Company registration ("Cadastro de Empresas/Instituições"): a software
/// company or institution registers itself, or edits its own row.
class TfmCadEmpresas : public RegistrationPage {
  public:
    static const webform::PageClass& Class();
    /// Company, group 1, named by RAZAO_SOCIAL.
    static const ParticipantKind kKind;

    TfmCadEmpresas();

    database::DataSource& DSEmpresas;
    webform::DBEdit* IWDBEdit1;
    webform::DBEdit* IWDBEdit2;
    webform::DBEdit* IWDBEdit3;
    webform::DBEdit* IWDBEdit4;
    webform::DBEdit* IWDBEdit5;
    webform::DBEdit* IWDBEdit6;
    webform::DBComboBox* IWDBComboBox1;
    webform::DBEdit* IWDBEdit7;
    webform::DBEdit* IWDBEdit8;
    webform::DBEdit* IWDBEdit9;
    webform::DBEdit* IWDBEdit10;
    webform::DBEdit* IWDBEdit11;
    webform::DBEdit* IWDBEdit13;
    webform::DBEdit* IWDBEdit12;
    webform::DBEdit* IWDBEdit16;
    webform::DBEdit* IWDBEdit17;
    webform::DBCheckBox* IWDBCheckBox1;
    webform::Button* IWButton1;
    webform::Button* IWButton2;
    webform::TextLines* IWText1;
    webform::Label* IWLabel24;

    /// A company editing its own row does not see the text meant for visitors.
    void IWAppFormCreate();

    /// The information text for visitors, line by line.
    static const std::vector<std::string>& InformationText();
};
