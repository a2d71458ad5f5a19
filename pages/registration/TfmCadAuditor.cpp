/*
 * Ties the shared person form to the auditors' dataset and group 2, without starred labels.
 */
#include "pages/registration/TfmCadAuditor.h"

#include "pages/SitePages.h"

#include "data/TDM.h"

const ParticipantKind TfmCadAuditor::kKind{&TDM::SDSAuditores, "NOME", 2, false};

// The button's lambdas keep a reference to kKind, so it must stay a static object.
const webform::PageClass& TfmCadAuditor::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmCadAuditor>(
        "TfmCadAuditor", "Cadastro de Auditor", 0, RegistrationPage::OwnRowButton(kKind));
    return pageClass;
}

namespace {
const site_pages::Registration<TfmCadAuditor> registration;
}  // namespace

TfmCadAuditor::TfmCadAuditor() : PersonRegistrationPage(Class(), kKind), DSAuditores(Source()) {}
