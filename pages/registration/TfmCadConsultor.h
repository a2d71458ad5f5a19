#pragma once

#include "pages/registration/PersonRegistrationPage.h"

/// Consultant registration ("Cadastro de Consultor"): an accredited consultant registers, or edits the own
/// row.
class TfmCadConsultor : public PersonRegistrationPage {
  public:
    static const webform::PageClass& Class();
    /// Group 3, named by NOME.
    static const ParticipantKind kKind;

    TfmCadConsultor();

    database::DataSource& DSConsultores;
};
