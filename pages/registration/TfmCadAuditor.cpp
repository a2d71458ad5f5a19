#include "pages/registration/TfmCadAuditor.h"

#include "data/TDM.h"

const ParticipantKind TfmCadAuditor::kKind{kClassName, "Cadastro de Auditor", &TDM::SDSAuditores, "NOME", 2,
                                           false};

TfmCadAuditor::TfmCadAuditor() : PersonRegistrationPage(kKind), DSAuditores(Source()) {}
