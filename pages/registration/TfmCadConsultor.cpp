/*
 * Ties the shared person form to the consultants' dataset and group 3, without starred labels.
 */
#include "pages/registration/TfmCadConsultor.h"

#include "pages/SitePages.h"

#include "data/TDM.h"

const ParticipantKind TfmCadConsultor::kKind{&TDM::SDSConsultores, "NOME", 3, false};

const webform::PageClass& TfmCadConsultor::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmCadConsultor>(
        "TfmCadConsultor", "Cadastro de Consultor", 0, RegistrationPage::OwnRowButton(kKind));
    return pageClass;
}

namespace {
const site_pages::Registration<TfmCadConsultor> registration;
}  // namespace

// DSConsultores only aliases the base's data source, which exists by then because bases are
// constructed first.
TfmCadConsultor::TfmCadConsultor() : PersonRegistrationPage(Class(), kKind), DSConsultores(Source()) {}
