#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Executor.h"
#include "database/Query.h"

/// The audit trail (AUDITORIA) of what staff changed, of this system and the configured company. An entry is
/// written where its change is, in the change's own transaction: no change goes unrecorded and no entry
/// outlives a change that rolled back. Each throws DatabaseError (site::InvalidSetting when the company is no
/// number).

/// What kind of change an entry records.
enum class AuditKind {
    AccountInserted,
    AccountChanged,
    AccountDeleted,
    MembershipAdded,
    MembershipRemoved,
    GrantAdded,
    GrantRemoved,
    GroupInserted,
    GroupChanged,
    GroupDeleted,
    PublicationAuthorised,
    PublicationWithdrawn,
    ProductDeleted,
};

/// Every kind, in the order the staff page offers them.
const std::vector<AuditKind>& AuditKinds();
/// The code an entry stores for the kind ("CONTA_INCLUIDA").
std::string AuditKindCode(AuditKind kind);
/// The kind of a stored code; nothing for a code no kind has.
std::optional<AuditKind> AuditKindOf(const std::string& code);

/// Who made a change: the session's account and the client's address.
struct AuditActor {
    std::int32_t codigo = 0;
    std::string login;
    std::string endereco;
};

/// How an entry names its object: "usuário 12 (CARLA)", "produto 91 (Prontuário Livre)"; without a name,
/// "grupo 7".
std::string AuditObject(std::string_view what, std::int64_t code, const std::string& name);

/// One change: its kind, what it changed (AuditObject) and that object's values before and after,
/// as text (empty where there was or is none). Never a password.
struct AuditEntry {
    AuditKind kind;
    std::string object;
    std::string before;
    std::string after;
};

/// Writes the entry where `on` says, stamped with the database's time; the operator's log gets its line
/// once that is committed (at once when `on` runs each statement alone).
void RecordAuditEntry(database::Executor on, const AuditActor& actor, const AuditEntry& entry);

/// Which entries the staff page lists: those of an account (by the login that made them, as stored) and
/// of a kind; empty and unset: all.
struct AuditFilter {
    std::string login;
    std::optional<AuditKind> kind;
};

/// Gives the query the newest entries the filter lets through, `count` of them after skipping `skipped`,
/// newest first, and opens it: MOMENTO, LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS. The database reads
/// only those rows, through an index.
void OpenAuditEntries(database::Query& query, const AuditFilter& filter, int skipped, int count);
