/*
 * Builds the form auditors and consultants share: each helper binds a control to the kind's
 * dataset and returns it for the page's member. Call order is row order, and the first field box
 * takes the focus.
 */
#include "pages/registration/PersonRegistrationPage.h"

PersonRegistrationPage::PersonRegistrationPage(const webform::PageClass& pageClass,
                                               const ParticipantKind& kind)
    : RegistrationPage(pageClass, kind) {
    IWDBEdit1 = AddFieldBox("IWDBEdit1", "Nome", "NOME", 50, "Nome");
    IWDBEdit3 = AddFieldBox("IWDBEdit3", "Endereço", "ENDERECO", 50, "Endereço");
    // Without a friendly name the box stays optional, and a refused value names it by its label.
    IWDBEdit4 = AddFieldBox("IWDBEdit4", "Complemento", "COMPLEMENTO", 20);
    IWDBEdit5 = AddFieldBox("IWDBEdit5", "Bairro", "BAIRRO", 25, "Bairro");
    IWDBEdit6 = AddFieldBox("IWDBEdit6", "Cidade", "CIDADE", 25, "Cidade");
    IWDBComboBox1 = AddStateList("IWDBComboBox1");
    IWDBEdit7 = AddFieldBox("IWDBEdit7", "CEP", "CEP", 9, "CEP");
    IWDBEdit8 = AddFieldBox("IWDBEdit8", "Fone", "FONE", 20, "Fone");
    IWDBEdit9 = AddFieldBox("IWDBEdit9", "Celular", "CELULAR", 20, "Celular");
    IWDBEdit10 = AddFieldBox("IWDBEdit10", "E-mail", "EMAIL", 100, "Email");
    IWDBEdit17 = AddFieldBox("IWDBEdit17", "Login", "LOGIN", 15, "Login");
    // Both password rows must exist before the first render, since IWAppFormRender uses their
    // boxes without a null test.
    IWDBEdit2 = AddPasswordBox("IWDBEdit2");
    AddPasswordConfirmation();
    IWDBCheckBox1 = AddMembershipCheckBox("IWDBCheckBox1");
    AddButtons(IWButton1, IWButton2);
    IWLabel24 = AddNote("IWLabel24", "* Todos os campos são obrigatórios");

    FramMenu1->Button("IWImageFile11")->OnClick = [this](webform::Component*) {
        FramMenu1IWImageFile11Click();
    };
}

void PersonRegistrationPage::FramMenu1IWImageFile11Click() {
    FramMenu1->InformaesdoUsurios1Click();
}
