#include "core/UserMessages.h"

#include "common/SilentAbort.h"
#include "core/SiteLog.h"
#include "database/DatabaseError.h"
#include "webform/Session.h"

namespace site {

void ShowMessage(const std::string& text) {
    if (auto* session = webform::Session::CurrentOrNull()) session->ShowMessage(text);
}

void ReportError(const std::exception& error) {
    if (auto* session = webform::Session::CurrentOrNull()) {
        session->ReportError(error);
        return;
    }
    if (!dynamic_cast<const platform::SilentAbort*>(&error)) LogError(error.what());
}

std::string UserTextOf(const std::exception& error) {
    const auto* database = dynamic_cast<const database::DatabaseError*>(&error);
    // Errors of the site and of the data layer itself are in Portuguese already.
    if (database == nullptr || database->GdsCode() == 0) return error.what();
    switch (database->Kind()) {
        case database::ErrorKind::ConnectionFailure:
            return "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes.";
        case database::ErrorKind::Timeout:
            return "O banco de dados não respondeu a tempo: a operação foi cancelada. Tente novamente em alguns "
                   "instantes.";
        case database::ErrorKind::UniqueViolation:
            return "Já existe um registro com estes dados: a operação não foi concluída.";
        case database::ErrorKind::UpdateConflict:
            return "Os dados foram alterados por outro usuário ao mesmo tempo: a operação não foi concluída.";
        default:
            return "O banco de dados recusou a operação: ela não foi concluída.";
    }
}

}  // namespace site
