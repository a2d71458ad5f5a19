/*
 * Opens a Firebird attachment and runs statements on it, either in a transaction the caller holds
 * (Run) or in one made for the statement (RunAlone). Open turns the login entries into settings,
 * which later decide how Begin configures each transaction. Calls report errors through the shared
 * status_, except the quiet rollback, which has a status of its own. The statement cache outlives
 * the single run and also tells RunAlone which statements are known only to read.
 */
#include "database/internal/Attachment.h"

#include "database/DatabaseError.h"
#include "database/internal/Latin1.h"
#include "database/internal/StatementExecutor.h"

namespace database::internal {

std::unique_ptr<Attachment> Attachment::Open(const std::vector<std::string>& entries, int connectTimeout,
                                             bool create, ForcedWrites forcedWrites) {
    std::unique_ptr<Attachment> attachment(new Attachment);
    attachment->settings_ = ParseLoginSettings(entries);
    const LoginSettings& settings = attachment->settings_;
    StatusWrapper& status = attachment->status_;

    FirebirdHandle<Firebird::IXpbBuilder> dpb(
        Master()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    // An empty user name or password is left out of the buffer rather than sent as an empty
    // string.
    if (!settings.UserName.empty()) dpb->insertString(&status, isc_dpb_user_name, settings.UserName.c_str());
    if (!settings.Password.empty()) dpb->insertString(&status, isc_dpb_password, settings.Password.c_str());
    dpb->insertString(&status, isc_dpb_lc_ctype, settings.CharacterSet.c_str());
    dpb->insertInt(&status, isc_dpb_sql_dialect, settings.Dialect);
    if (connectTimeout > 0) dpb->insertInt(&status, isc_dpb_connect_timeout, connectTimeout);
    // The location alone decides embedded or server: no fallback from one provider to the other.
    dpb->insertString(&status, isc_dpb_config, settings.Remote ? "Providers=Remote" : "Providers=Engine12");
    if (create) {
        dpb->insertString(&status, isc_dpb_set_db_charset, "ISO8859_1");
        dpb->insertInt(&status, isc_dpb_force_write, forcedWrites == ForcedWrites::On ? 1 : 0);
    }
    // Converted before the provider is obtained, so an exception here leaves no provider reference
    // to release.
    const std::string location = Utf8ToLatin1(settings.Database);
    Firebird::IProvider* provider = Master()->getDispatcher();
    try {
        Firebird::IAttachment* handle =
            create ? provider->createDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status))
                   : provider->attachDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status));
        attachment->handle_ = FirebirdHandle<Firebird::IAttachment>(handle);
    } catch (...) {
        // The provider is a raw reference-counted pointer that no handle owns, so the failing path
        // has to release it as well.
        provider->release();
        throw;
    }
    provider->release();
    return attachment;
}

Attachment::~Attachment() = default;

FirebirdHandle<Firebird::ITransaction> Attachment::Begin(bool readOnly) {
    FirebirdHandle<Firebird::IXpbBuilder> tpb(
        Master()->getUtilInterface()->getXpbBuilder(&status_, Firebird::IXpbBuilder::TPB, nullptr, 0));
    tpb->insertTag(&status_, readOnly ? isc_tpb_read : isc_tpb_write);
    // On a lock conflict, wait blocks until the other transaction ends, while nowait fails at
    // once.
    tpb->insertTag(&status_, settings_.WaitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    switch (settings_.TransactionIsolation) {
        case Isolation::ReadCommitted:
            tpb->insertTag(&status_, isc_tpb_read_committed);
            // With record versions, a reader gets the last committed version of a row instead of
            // conflicting with a pending change to it.
            tpb->insertTag(&status_, isc_tpb_rec_version);
            break;
        case Isolation::Snapshot:
            tpb->insertTag(&status_, isc_tpb_concurrency);
            break;
        case Isolation::Serializable:
            tpb->insertTag(&status_, isc_tpb_consistency);
            break;
    }
    return FirebirdHandle<Firebird::ITransaction>(
        handle_->startTransaction(&status_, tpb->getBufferLength(&status_), tpb->getBuffer(&status_)));
}

StatementResult Attachment::Run(Firebird::ITransaction* transaction, const std::string& sql,
                                const std::vector<Value>& parameters) {
    // The executor lives for one run only; what it prepares can be reused because the cache it
    // receives belongs to the attachment.
    StatementExecutor executor(handle_.Get(), transaction, status_, settings_.Dialect, settings_.TrimChar,
                               statements_);
    return executor.Run(sql, parameters);
}

StatementResult Attachment::RunAlone(const std::string& sql, const std::vector<Value>& parameters,
                                     bool readOnly) {
    // An explicit read-only request is never retried, so a refused write reaches the caller as an
    // error.
    if (readOnly) return RunInTransactionOfItsOwn(true, sql, parameters);
    if (statements_.ReadsOnly(sql)) {
        try {
            return RunInTransactionOfItsOwn(true, sql, parameters);
        } catch (const DatabaseError& error) {
            // Only the refusal to write in a read-only transaction leads to a second run; other
            // errors go to the caller. The first attempt never reached its commit, so running
            // again does not apply changes twice.
            if (error.GdsCode() != isc_read_only_trans) throw;
            statements_.Writes(sql);
        }
    }
    return RunInTransactionOfItsOwn(false, sql, parameters);
}

StatementResult Attachment::RunInTransactionOfItsOwn(bool readOnly, const std::string& sql,
                                                     const std::vector<Value>& parameters) {
    FirebirdHandle<Firebird::ITransaction> transaction = Begin(readOnly);
    StatementResult result = Run(transaction.Get(), sql, parameters);
    transaction->commit(&status_);
    // A successful commit already released the interface, so the handle must let go of the pointer
    // or it would be released twice. If commit throws, this line is skipped and the handle still
    // owns the transaction.
    transaction.Forget();
    // Must follow the commit, because other attachments cannot see a changed definition before it.
    Committed();
    return result;
}

void Attachment::Ping() { handle_->ping(&status_); }

bool Attachment::RollBackQuietly(FirebirdHandle<Firebird::ITransaction>& transaction) noexcept {
    if (!transaction) return true;
    // A local status collects the failure for the check below, since this static noexcept method
    // has no attachment status and may not throw.
    QuietStatus status;
    transaction->rollback(&status);
    if (!status.Failed()) {
        transaction.Forget();
        return true;
    }
    // The failed rollback left the transaction with the handle, so it is given up here, and false
    // tells the caller to doubt the attachment.
    transaction.Reset();
    return false;
}

}  // namespace database::internal
