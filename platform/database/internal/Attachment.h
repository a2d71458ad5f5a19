#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "database/Connection.h"
#include "database/StatementResult.h"
#include "database/Value.h"
#include "database/internal/FirebirdHandle.h"
#include "database/internal/FirebirdStatus.h"
#include "database/internal/LoginSettings.h"
#include "database/internal/StatementCache.h"

namespace database::internal {

/// One attachment to a database, with the settings its login entries gave and the statements prepared
/// on it. Used by one thread at a time: a connection's, or idle in a pool between them.
class Attachment {
  public:
    /// Attaches to (or creates) the database the entries name. Throws DatabaseError: Usage for bad
    /// entries, the driver's error otherwise.
    static std::unique_ptr<Attachment> Open(const std::vector<std::string>& entries, int connectTimeout,
                                            bool create, ForcedWrites forcedWrites);
    /// Frees its statements and detaches, quietly.
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    const LoginSettings& Settings() const { return settings_; }
    Firebird::IAttachment* Handle() const { return handle_.Get(); }
    StatusWrapper& Status() { return status_; }
    const StatementCache& Statements() const { return statements_; }
    /// After a commit: a definition run since the last one now shows to every attachment's statements.
    void Committed() {
        if (statements_.TakeDefinitionRan()) StatementCache::DefinitionsChanged();
    }

    /// A new transaction as the settings say (read only: one that cannot write). Throws DatabaseError.
    FirebirdHandle<Firebird::ITransaction> Begin(bool readOnly = false);
    /// Runs one statement (ISO 8859-1 text) in transaction, prepared once for this attachment.
    StatementResult Run(Firebird::ITransaction* transaction, const std::string& sql,
                        const std::vector<Value>& parameters);
    /// Runs one statement in a transaction of its own, committed as soon as it completes: a read-only one
    /// when readOnly says so (a write then fails). Otherwise a query already prepared here that reads
    /// only runs in a read-only transaction too, which commits without a write to the database; should it
    /// write after all (a selectable procedure's changes), it runs again in one that may, and so from
    /// then on.
    StatementResult RunAlone(const std::string& sql, const std::vector<Value>& parameters, bool readOnly);
    /// Asks the server whether the attachment still stands. Throws DatabaseError.
    void Ping();
    /// Rolls transaction back without throwing; false when the server could not be told, which leaves the
    /// attachment doubtful.
    static bool RollBackQuietly(FirebirdHandle<Firebird::ITransaction>& transaction) noexcept;
    /// Frees the statements kept: before the database is dropped.
    void FreeStatements() { statements_.Clear(); }
    /// After the database was dropped: there is nothing left to detach from.
    void Dropped() { handle_.Forget(); }

    // Kept by the pool that lends the attachment.
    std::string Key;                                   ///< the login entries that opened it
    std::chrono::steady_clock::time_point LastUsed{};  ///< when it was last given back
    std::uint64_t TrustedSince = 0;                    ///< the pool's count of broken ones when it was lent

  private:
    Attachment() = default;

    StatementResult RunInTransactionOfItsOwn(bool readOnly, const std::string& sql,
                                             const std::vector<Value>& parameters);

    LoginSettings settings_;
    StatusWrapper status_;
    FirebirdHandle<Firebird::IAttachment> handle_;
    // Declared after the handle: freed before it detaches.
    StatementCache statements_;
};

}  // namespace database::internal
