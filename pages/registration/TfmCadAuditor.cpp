#include "pages/registration/TfmCadAuditor.h"

#include "data/TDM.h"

const ParticipantKind TfmCadAuditor::kKind{&TDM::SDSAuditores, "NOME", 2, false};

const webform::PageClass& TfmCadAuditor::Class() {
    static const webform::PageClass pageClass =
        webform::DeclarePage<TfmCadAuditor>("TfmCadAuditor", "Cadastro de Auditor");
    return pageClass;
}

TfmCadAuditor::TfmCadAuditor() : PersonRegistrationPage(Class(), kKind), DSAuditores(Source()) {}
