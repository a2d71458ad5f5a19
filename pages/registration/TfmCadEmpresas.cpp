/*
 * Builds the company form over its own dataset, with more rows than the person form and an
 * information text beside them. The constructor adds the controls in page order and hooks
 * IWAppFormCreate, which then looks at the dataset's state. Checks and saving stay in the base
 * class.
 */
#include "pages/registration/TfmCadEmpresas.h"

#include "pages/SitePages.h"

#include "data/TDM.h"

// The account and the mail take the name from RAZAO_SOCIAL, and required labels get their star.
const ParticipantKind TfmCadEmpresas::kKind{&TDM::SDSEmpresas, "RAZAO_SOCIAL", 1, true};

const webform::PageClass& TfmCadEmpresas::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmCadEmpresas>(
        "TfmCadEmpresas", "Cadastro de Empresas/Instituições", 0, RegistrationPage::OwnRowButton(kKind));
    return pageClass;
}

namespace {
const site_pages::Registration<TfmCadEmpresas> registration;
}  // namespace

const std::vector<std::string>& TfmCadEmpresas::InformationText() {
    static const std::vector<std::string> lines = {
        "Este cadastro deve ser preenchido pelas empresas ",
        "desenvolvedoras de software para a área da saúde ",
        "que desejam obter a certificação TAVO-KEM. ",
        "",
        "O cadastramento é gratuito. Taxas serão cobradas ",
        "somente na solicitação de Certificação Fase II.",
    };
    return lines;
}

TfmCadEmpresas::TfmCadEmpresas() : RegistrationPage(Class(), kKind), DSEmpresas(Source()) {
    // Fifty characters ask for 50 * 9 + 20 = 470, which BoxWidth caps at 360; the 18 of CNPJ give
    // 182.
    IWDBEdit1 = AddFieldBox("IWDBEdit1", "Razão Social", "RAZAO_SOCIAL", 50, "Razão Social");
    IWDBEdit2 = AddFieldBox("IWDBEdit2", "Nome Fantasia", "NOME_FANTASIA", 50);
    IWDBEdit3 = AddFieldBox("IWDBEdit3", "Endereço", "ENDERECO", 50);
    IWDBEdit4 = AddFieldBox("IWDBEdit4", "Complemento", "COMPLEMENTO", 20);
    IWDBEdit5 = AddFieldBox("IWDBEdit5", "Bairro", "BAIRRO", 25);
    IWDBEdit6 = AddFieldBox("IWDBEdit6", "Cidade", "CIDADE", 25);
    IWDBComboBox1 = AddStateList("IWDBComboBox1");
    IWDBEdit7 = AddFieldBox("IWDBEdit7", "CEP", "CEP", 9);
    IWDBEdit8 = AddFieldBox("IWDBEdit8", "Fone", "FONE", 20);
    IWDBEdit9 = AddFieldBox("IWDBEdit9", "Fax", "FAX", 20);
    IWDBEdit10 = AddFieldBox("IWDBEdit10", "E-mail", "EMAIL", 100, "E-mail");
    IWDBEdit11 = AddFieldBox("IWDBEdit11", "Web Site", "WEBSITE", 100);
    IWDBEdit13 = AddFieldBox("IWDBEdit13", "CNPJ", "CNPJ", 18, "CNPJ");
    IWDBEdit12 = AddFieldBox("IWDBEdit12", "Contato", "CONTATO", 25);
    IWDBEdit16 = AddFieldBox("IWDBEdit16", "Login", "LOGIN", 15, "Login");
    IWDBEdit17 = AddPasswordBox("IWDBEdit17");
    AddPasswordConfirmation();
    IWDBCheckBox1 = AddMembershipCheckBox("IWDBCheckBox1");
    AddButtons(IWButton1, IWButton2);
    IWText1 = AddInformation("IWText1", InformationText());
    // The 17 rows and 6 stars use the automatic names up to IWLabel23, so one more row would reach
    // this name.
    IWLabel24 = AddNote("IWLabel24", "* Campos Obrigatórios");

    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

// OwnRowButton puts the dataset in Edit before opening, so a registered company doesn't see the
// invitation to register.
void TfmCadEmpresas::IWAppFormCreate() {
    if (Dataset().State() == database::DataSetState::Edit) IWText1->SetVisible(false);
}
