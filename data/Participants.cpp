/*
 * Picks a participant's table by kind of user and writes the password there.
 */
#include "data/Participants.h"

namespace {

const char* TableOf(int tipoCadastro) {
    switch (tipoCadastro) {
        case 1:
            return "CERT_EMPRESAS";
        case 2:
            return "CERT_AUDITORES";
        case 3:
            return "CERT_CONSULTORES";
        default:
            return nullptr;
    }
}

}  // namespace

bool IsParticipant(int tipoCadastro) {
    return TableOf(tipoCadastro) != nullptr;
}

void SetParticipantPassword(database::Executor on, int tipoCadastro, std::int32_t codigo,
                            const std::string& senha) {
    // A table name cannot be a statement parameter, so it is joined into the text, only ever from
    // TableOf's literals. Kind 4 gives null, and nothing runs.
    if (const char* table = TableOf(tipoCadastro))
        on.Execute(std::string("update ") + table + " set SENHA=? where CODIGO=?",
                   {senha, std::int64_t{codigo}});
}
