/*
 * Adds the session's actor to the entry and writes it through the caller's executor.
 */
#include "services/Audit.h"

#include "session/TUserSession.h"

void RecordAudit(database::Executor on, AuditKind kind, const std::string& object, const std::string& before,
                 const std::string& after) {
    RecordAuditEntry(on, TUserSession::Current().Actor(), AuditEntry{kind, object, before, after});
}
