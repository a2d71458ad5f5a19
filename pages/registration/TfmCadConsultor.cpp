#include "pages/registration/TfmCadConsultor.h"

#include "data/TDM.h"

const ParticipantKind TfmCadConsultor::kKind{
    kClassName, "Cadastro de Consultor", &TDM::SDSConsultores, "NOME", 3, false};

TfmCadConsultor::TfmCadConsultor() : PersonRegistrationPage(kKind), DSConsultores(Source()) {}
