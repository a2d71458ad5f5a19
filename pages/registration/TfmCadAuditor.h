#pragma once

#include "pages/registration/PersonRegistrationPage.h"

/// Auditor registration ("Cadastro de Auditor"): an accredited auditor registers, or edits the own row.
class TfmCadAuditor : public PersonRegistrationPage {
  public:
    static const webform::PageClass& Class();
    /// Group 2, named by NOME.
    static const ParticipantKind kKind;

    TfmCadAuditor();

    database::DataSource& DSAuditores;
};
