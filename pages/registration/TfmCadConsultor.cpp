#include "pages/registration/TfmCadConsultor.h"

#include "data/TDM.h"

const ParticipantKind TfmCadConsultor::kKind{&TDM::SDSConsultores, "NOME", 3, false};

const webform::PageClass& TfmCadConsultor::Class() {
    static const webform::PageClass pageClass =
        webform::DeclarePage<TfmCadConsultor>("TfmCadConsultor", "Cadastro de Consultor");
    return pageClass;
}

TfmCadConsultor::TfmCadConsultor() : PersonRegistrationPage(Class(), kKind), DSConsultores(Source()) {}
