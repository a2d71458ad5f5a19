#pragma once

#include <cstdint>
#include <string>

#include "database/Executor.h"

/// The participants' own rows (CERT_EMPRESAS, CERT_AUDITORES, CERT_CONSULTORES), by the kind of user
/// (TipoCadastro: 1 company, 2 auditor, 3 consultant).

/// Whether a kind of user has a row of its own: companies, auditors and consultants do, staff do not.
bool IsParticipant(int tipoCadastro);

/// The password kept in the participant's own row, for a participant; nothing for any other kind. Throws
/// DatabaseError.
void SetParticipantPassword(database::Executor on, int tipoCadastro, std::int32_t codigo,
                            const std::string& senha);
