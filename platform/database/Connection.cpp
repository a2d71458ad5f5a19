#include "database/Connection.h"

#include <algorithm>

#include <firebird/Interface.h>
#include <fmt/core.h>

#include "database/DatabaseError.h"
#include "database/internal/FirebirdHandle.h"
#include "database/internal/FirebirdStatus.h"
#include "database/internal/Latin1.h"
#include "database/internal/LoginSettings.h"
#include "database/internal/StatementExecutor.h"
#include "database/internal/StatementWatchdog.h"

namespace database {

using internal::FirebirdHandle;

namespace {

using UndoList = std::vector<std::function<void()>>;

void RunUndo(UndoList& undo) noexcept {
    for (auto hook = undo.rbegin(); hook != undo.rend(); ++hook) {
        try {
            (*hook)();
        } catch (...) {
            // Undo work has nobody to report to: the rollback it follows already happened.
        }
    }
    undo.clear();
}

void RunAfterCommit(UndoList& after) noexcept {
    for (auto& hook : after) {
        try {
            hook();
        } catch (...) {
            // The commit it follows stands; there is nobody left to tell.
        }
    }
    after.clear();
}

/// Runs call with the watchdog on the attachment. A call the watchdog cancelled fails as Timeout, or as a
/// ConnectionFailure when the connection had to be cut for it; the server's codes stay.
template <class Call>
auto Bounded(Firebird::IAttachment* attachment, std::chrono::milliseconds limit, Call&& call) -> decltype(call()) {
    internal::StatementWatchdog watchdog(attachment, limit);
    try {
        return call();
    } catch (const DatabaseError& error) {
        if (!watchdog.Cancelled()) throw;
        const auto seconds = std::chrono::duration<double>(limit).count();
        if (watchdog.Aborted())
            throw DatabaseError(ErrorKind::ConnectionFailure,
                                fmt::format("O servidor não respondeu dentro do tempo limite de {} s e a conexão foi "
                                            "encerrada: {}", seconds, error.what()),
                                error.SqlCode(), error.GdsCode());
        throw DatabaseError(ErrorKind::Timeout,
                            fmt::format("Comando cancelado após o tempo limite de {} s: {}", seconds, error.what()),
                            error.SqlCode(), error.GdsCode());
    }
}

}  // namespace

struct Connection::OpenTransaction {
    int Id = 0;
    std::uint64_t Serial = 0;
    FirebirdHandle<Firebird::ITransaction> Handle;
    UndoList Undo;
    UndoList AfterCommit;
};

struct Connection::Session {
    internal::LoginSettings Settings;
    internal::StatusWrapper Status;
    FirebirdHandle<Firebird::IAttachment> Attachment;
    // Declared after the attachment: destroyed (rolled back) before it detaches. In the order started.
    std::vector<OpenTransaction> Transactions;

    /// Rolls back every transaction quietly and hands back their undo work, most recent first.
    std::vector<UndoList> AbandonTransactions() noexcept {
        std::vector<UndoList> undo;
        for (auto transaction = Transactions.rbegin(); transaction != Transactions.rend(); ++transaction) {
            transaction->Handle.Reset();
            undo.push_back(std::move(transaction->Undo));
        }
        Transactions.clear();
        return undo;
    }

    FirebirdHandle<Firebird::ITransaction> Begin(bool readOnly = false) {
        FirebirdHandle<Firebird::IXpbBuilder> tpb(internal::Master()->getUtilInterface()->getXpbBuilder(
            &Status, Firebird::IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&Status, readOnly ? isc_tpb_read : isc_tpb_write);
        tpb->insertTag(&Status, Settings.WaitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        switch (Settings.TransactionIsolation) {
            case internal::Isolation::ReadCommitted:
                tpb->insertTag(&Status, isc_tpb_read_committed);
                tpb->insertTag(&Status, isc_tpb_rec_version);
                break;
            case internal::Isolation::Snapshot:
                tpb->insertTag(&Status, isc_tpb_concurrency);
                break;
            case internal::Isolation::Serializable:
                tpb->insertTag(&Status, isc_tpb_consistency);
                break;
        }
        return FirebirdHandle<Firebird::ITransaction>(
            Attachment->startTransaction(&Status, tpb->getBufferLength(&Status), tpb->getBuffer(&Status)));
    }

    StatementResult Run(Firebird::ITransaction* transaction, const std::string& sql,
                        const std::vector<Value>& parameters) {
        internal::StatementExecutor executor(Attachment.Get(), transaction, Status, Settings.Dialect,
                                             Settings.TrimChar);
        return executor.Run(sql, parameters);
    }
};

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

bool Connection::Connected() const {
    return session_ != nullptr;
}

void Connection::EndSession() noexcept {
    if (!session_) return;
    // The session is gone before any hook runs, so a hook sees a closed connection.
    std::unique_ptr<Session> session = std::move(session_);
    std::vector<UndoList> undo = session->AbandonTransactions();
    session.reset();
    for (UndoList& hooks : undo) RunUndo(hooks);
}

void Connection::Close() {
    EndSession();
}

void Connection::TellConnectionFailure(const DatabaseError& error) const noexcept {
    if (!OnConnectionFailure) return;
    const auto tell = OnConnectionFailure;
    try {
        tell(error);
    } catch (...) {
        // The caller gets the original error.
    }
}

std::unique_ptr<Connection::Session> Connection::Attach(bool create, ForcedWrites forcedWrites) {
    std::vector<std::string> entries = params_;
    if (OnLogin) OnLogin(entries);
    auto session = std::make_unique<Session>();
    session->Settings = internal::ParseLoginSettings(entries);
    const internal::LoginSettings& settings = session->Settings;
    internal::StatusWrapper& status = session->Status;

    FirebirdHandle<Firebird::IXpbBuilder> dpb(internal::Master()->getUtilInterface()->getXpbBuilder(
        &status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    if (!settings.UserName.empty()) dpb->insertString(&status, isc_dpb_user_name, settings.UserName.c_str());
    if (!settings.Password.empty()) dpb->insertString(&status, isc_dpb_password, settings.Password.c_str());
    dpb->insertString(&status, isc_dpb_lc_ctype, settings.CharacterSet.c_str());
    dpb->insertInt(&status, isc_dpb_sql_dialect, settings.Dialect);
    if (connectTimeout_ > 0) dpb->insertInt(&status, isc_dpb_connect_timeout, connectTimeout_);
    // The location alone decides embedded or server: no fallback from one provider to the other.
    dpb->insertString(&status, isc_dpb_config, settings.Remote ? "Providers=Remote" : "Providers=Engine12");
    if (create) {
        dpb->insertString(&status, isc_dpb_set_db_charset, "ISO8859_1");
        dpb->insertInt(&status, isc_dpb_force_write, forcedWrites == ForcedWrites::On ? 1 : 0);
    }
    const std::string location = internal::Utf8ToLatin1(settings.Database);
    Firebird::IProvider* provider = internal::Master()->getDispatcher();
    try {
        Firebird::IAttachment* attachment =
            create ? provider->createDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status))
                   : provider->attachDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status));
        session->Attachment = FirebirdHandle<Firebird::IAttachment>(attachment);
    } catch (...) {
        provider->release();
        throw;
    }
    provider->release();
    return session;
}

std::unique_ptr<Connection::Session> Connection::AttachOrTell(bool create, ForcedWrites forcedWrites) {
    try {
        return Attach(create, forcedWrites);
    } catch (const DatabaseError& error) {
        if (error.Kind() == ErrorKind::ConnectionFailure) TellConnectionFailure(error);
        throw;
    }
}

void Connection::EnsureConnected() {
    if (session_) return;
    session_ = AttachOrTell(false, ForcedWrites::On);
}

void Connection::CreateDatabase(ForcedWrites forcedWrites) {
    Close();
    session_ = AttachOrTell(true, forcedWrites);
}

void Connection::DropDatabase() {
    EnsureConnected();
    std::vector<UndoList> undo = session_->AbandonTransactions();
    const auto runUndo = [&undo] {
        for (UndoList& hooks : undo) RunUndo(hooks);
    };
    try {
        session_->Attachment->dropDatabase(&session_->Status);
    } catch (const DatabaseError& error) {
        runUndo();
        DropSessionAfter(error);
        throw;
    }
    session_->Attachment.Forget();
    session_.reset();
    runUndo();
}

void Connection::DropSessionAfter(const DatabaseError& error) {
    if (error.Kind() != ErrorKind::ConnectionFailure) return;
    EndSession();
    TellConnectionFailure(error);
}

Connection::OpenTransaction* Connection::Find(int id) const {
    if (!session_) return nullptr;
    const auto found =
        std::find_if(session_->Transactions.begin(), session_->Transactions.end(),
                     [id](const OpenTransaction& transaction) { return transaction.Id == id; });
    return found == session_->Transactions.end() ? nullptr : &*found;
}

void Connection::StartTransaction(int id) {
    EnsureConnected();
    if (Find(id) != nullptr) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Já existe uma transação ativa de número {} nesta conexão.", id));
    }
    try {
        OpenTransaction transaction;
        transaction.Id = id;
        transaction.Handle = Bounded(session_->Attachment.Get(), statementTimeout_, [&] { return session_->Begin(); });
        transaction.Serial = ++lastSerial_;
        session_->Transactions.push_back(std::move(transaction));
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

void Connection::Commit(int id) {
    OpenTransaction* transaction = Find(id);
    if (transaction == nullptr) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Não há transação ativa de número {} para confirmar.", id));
    }
    try {
        Bounded(session_->Attachment.Get(), statementTimeout_, [&] { transaction->Handle->commit(&session_->Status); });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
    transaction->Handle.Forget();
    UndoList after = std::move(transaction->AfterCommit);
    std::erase_if(session_->Transactions, [id](const OpenTransaction& open) { return open.Id == id; });
    RunAfterCommit(after);
}

void Connection::Rollback(int id) {
    OpenTransaction* found = Find(id);
    if (found == nullptr) return;
    // Out of the list first: the transaction is over whatever the server says, and hooks see it so.
    OpenTransaction transaction = std::move(*found);
    std::erase_if(session_->Transactions, [id](const OpenTransaction& open) { return open.Id == id; });
    try {
        Bounded(session_->Attachment.Get(), statementTimeout_, [&] { transaction.Handle->rollback(&session_->Status); });
        transaction.Handle.Forget();
    } catch (const DatabaseError& error) {
        transaction.Handle.Reset();
        RunUndo(transaction.Undo);
        DropSessionAfter(error);
        throw;
    }
    RunUndo(transaction.Undo);
}

bool Connection::InTransaction() const {
    return session_ && !session_->Transactions.empty();
}

bool Connection::InTransaction(int id) const {
    return Find(id) != nullptr;
}

int Connection::TransactionId() const {
    return InTransaction() ? session_->Transactions.back().Id : 0;
}

std::uint64_t Connection::TransactionSerial(int id) const {
    const OpenTransaction* transaction = Find(id);
    return transaction == nullptr ? 0 : transaction->Serial;
}

void Connection::AtRollback(std::function<void()> undo) {
    if (!InTransaction() || !undo) return;
    session_->Transactions.back().Undo.push_back(std::move(undo));
}

void Connection::AtRollback(int id, std::function<void()> undo) {
    OpenTransaction* transaction = Find(id);
    if (transaction != nullptr && undo) transaction->Undo.push_back(std::move(undo));
}

void Connection::AtCommit(int id, std::function<void()> after) {
    OpenTransaction* transaction = Find(id);
    if (transaction != nullptr && after) transaction->AfterCommit.push_back(std::move(after));
}

StatementResult Connection::Execute(const std::string& sql, const std::vector<Value>& parameters) {
    EnsureConnected();
    if (session_->Transactions.empty()) return ExecuteCommitted(sql, parameters);
    return ExecuteIn(session_->Transactions.back().Id, sql, parameters);
}

StatementResult Connection::ExecuteCommitted(const std::string& sql, const std::vector<Value>& parameters) {
    return ExecuteAlone(sql, parameters, false);
}

StatementResult Connection::ExecuteReadOnly(const std::string& sql, const std::vector<Value>& parameters) {
    return ExecuteAlone(sql, parameters, true);
}

StatementResult Connection::ExecuteAlone(const std::string& sql, const std::vector<Value>& parameters,
                                         bool readOnly) {
    EnsureConnected();
    const std::string encodedSql = internal::Utf8ToLatin1(sql);
    try {
        return Bounded(session_->Attachment.Get(), statementTimeout_, [&] {
            // The engine starts a read-only read-committed transaction committed: ending it writes nothing.
            FirebirdHandle<Firebird::ITransaction> transaction = session_->Begin(readOnly);
            StatementResult result = session_->Run(transaction.Get(), encodedSql, parameters);
            transaction->commit(&session_->Status);
            transaction.Forget();
            return result;
        });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

StatementResult Connection::ExecuteIn(int transactionId, const std::string& sql,
                                      const std::vector<Value>& parameters) {
    const OpenTransaction* transaction = Find(transactionId);
    if (transaction == nullptr) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Não há transação ativa de número {} nesta conexão.", transactionId));
    }
    const std::string encodedSql = internal::Utf8ToLatin1(sql);
    try {
        return Bounded(session_->Attachment.Get(), statementTimeout_,
                       [&] { return session_->Run(transaction->Handle.Get(), encodedSql, parameters); });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

}  // namespace database
