#include "core/UserMessages.h"

#include "core/SiteErrors.h"
#include "database/DatabaseError.h"

namespace site {

std::string UserTextOf(const std::exception& error) {
    if (dynamic_cast<const LoginTaken*>(&error)) return "Login já existente, informe outro";
    if (dynamic_cast<const WriteRefused*>(&error)) return "Erro ao realizar a gravação dos dados";
    if (dynamic_cast<const InvalidSearch*>(&error))
        return "Valor inválido para pesquisa. Observe o conteúdo do campo a ser pesquisado";
    if (const auto* last = dynamic_cast<const LastHolderOfRight*>(&error))
        return "Alteração não realizada: nenhum usuário ficaria com a permissão \"" + last->Description() + "\".";
    if (dynamic_cast<const OwnAccountDeletion*>(&error)) return "Um usuário não pode excluir a própria conta.";
    if (const auto* missing = dynamic_cast<const MissingSetting*>(&error))
        return missing->What() + " não está configurada (" + missing->Key() + ").";
    const auto* database = dynamic_cast<const database::DatabaseError*>(&error);
    if (database == nullptr) return error.what();
    // A database out of reach is told alike whoever found it: the server, or the data layer itself (no
    // attachment of the pool free in time, a request that lost the connection).
    switch (database->Kind()) {
        case database::ErrorKind::ConnectionFailure:
            return "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes.";
        case database::ErrorKind::Timeout:
            return "O banco de dados não respondeu a tempo: a operação foi cancelada. Tente novamente em alguns "
                   "instantes.";
        default:
            break;
    }
    // Other errors of the data layer itself are in Portuguese already.
    if (database->GdsCode() == 0) return error.what();
    switch (database->Kind()) {
        case database::ErrorKind::UniqueViolation:
            return "Já existe um registro com estes dados: a operação não foi concluída.";
        case database::ErrorKind::UpdateConflict:
            return "Os dados foram alterados por outro usuário ao mesmo tempo: a operação não foi concluída.";
        default:
            return "O banco de dados recusou a operação: ela não foi concluída.";
    }
}

}  // namespace site
