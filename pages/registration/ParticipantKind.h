#pragma once

#include <cstdint>

#include "database/ClientDataSet.h"

class TDM;

/// What sets one kind of participant apart on the shared registration page:
/// everything else (checks, messages, account, mail, log-in) is the same.
struct ParticipantKind {
    /// The data module's dataset over the participant's table.
    database::ClientDataSet TDM::*dataset;
    /// The column holding the participant's name: the account's NOME, the mail's greeting, NomeUsuario.
    const char* nameField;
    /// The group of USUARIOS_GRUPO a new participant joins; also its TipoCadastro.
    std::int32_t group;
    /// Whether the labels of required boxes carry a red "*".
    bool marksRequiredLabels;
};
