/*
 * Runs statements and explicit transactions over one Firebird attachment, opened or borrowed from
 * a pool when a call first needs it. Server work on transactions and statements goes through
 * Bounded with statementTimeout_ as its limit; an error of kind ConnectionFailure then ends the
 * whole session through DropSessionAfter before the exception travels on. session_ is the central
 * state: null means closed, and its transaction list, in start order, decides which transaction is
 * current. Hooks run only once their transaction has left that list, so they never find it still
 * active.
 */
#include "database/Connection.h"

#include <algorithm>

#include <firebird/Interface.h>
#include <fmt/core.h>

#include "database/AttachmentPool.h"
#include "database/DatabaseError.h"
#include "database/internal/Attachment.h"
#include "database/internal/Bounded.h"
#include "database/internal/DatabaseMetrics.h"
#include "database/internal/FirebirdHandle.h"
#include "database/internal/Latin1.h"

namespace database {

using internal::Bounded;
using internal::FirebirdHandle;

namespace {

using UndoList = std::vector<std::function<void()>>;

// Hooks a, b, c run as c, b, a, so each one finds the state its own work left behind. The catch
// sits inside the loop: one failing hook does not keep the others from running.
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

/// Counts one statement with its time, whatever its outcome.
template <class Run>
StatementResult Counted(const std::string& sql, Run&& run) {
    // A steady clock keeps the measured time right when the system's wall clock is changed
    // meanwhile.
    const auto started = std::chrono::steady_clock::now();
    const auto count = [&](bool failed) {
        internal::DatabaseMetrics::Instance().Statement(sql, std::chrono::steady_clock::now() - started,
                                                        failed);
    };
    try {
        StatementResult result = run();
        count(false);
        return result;
    } catch (...) {
        // The bare rethrow keeps the exception's type, which the callers need to recognise a
        // DatabaseError.
        count(true);
        throw;
    }
}

}  // namespace

// Id is the caller's choice and can be used again once the transaction ends; Serial is never
// repeated within a connection. Of the two hook lists at most one ever runs, and the other is
// dropped with the transaction.
struct Connection::OpenTransaction {
    int Id = 0;
    std::uint64_t Serial = 0;
    FirebirdHandle<Firebird::ITransaction> Handle;
    UndoList Undo;
    UndoList AfterCommit;
};

// Exists exactly as long as the connection is open. Transactions is declared last and so destroyed
// first, before the attachment its handles belong to.
struct Connection::Session {
    std::unique_ptr<internal::Attachment> Attachment;
    /// The pool the attachment was borrowed from; null when it is the connection's own.
    std::shared_ptr<AttachmentPool> Lender;
    // In the order started.
    std::vector<OpenTransaction> Transactions;

    /// Rolls back every transaction quietly and hands back their undo work, most recent first; clean
    /// turns false when a rollback could not reach the server.
    std::vector<UndoList> AbandonTransactions(bool& clean) noexcept {
        // One list per transaction, newest first, each still in order of registration because
        // RunUndo does the inner reversal. With transaction 1 holding a, b and transaction 2
        // holding c, the result is {c}, {a, b} and the hooks run c, b, a.
        std::vector<UndoList> undo;
        for (auto transaction = Transactions.rbegin(); transaction != Transactions.rend(); ++transaction) {
            // A failed rollback only lowers the flag; the loop goes on, so every transaction still
            // hands over its undo work.
            if (!internal::Attachment::RollBackQuietly(transaction->Handle)) clean = false;
            undo.push_back(std::move(transaction->Undo));
        }
        Transactions.clear();
        return undo;
    }

    /// Gives the attachment back to its pool, or drops it: detached, or only forgotten by the pool when it
    /// can no longer serve (broken).
    void LetAttachmentGo(bool usable, bool broken) noexcept {
        // Without a lender both flags are irrelevant: the attachment is simply destroyed.
        if (!Lender) {
            Attachment.reset();
        } else if (usable) {
            Lender->GiveBack(std::move(Attachment));
        } else {
            Lender->Discard(std::move(Attachment), broken);
        }
    }

    // Both accessors dereference Attachment, so neither may be called after LetAttachmentGo.
    internal::StatusWrapper& Status() { return Attachment->Status(); }
    Firebird::IAttachment* Handle() const { return Attachment->Handle(); }
};

// Defined here rather than in the header because session_ is a unique_ptr to Session, which is a
// complete type only in this file.
Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

bool Connection::Connected() const {
    // Says only that a session is held. A server that has gone away since is noticed by the next
    // call that reaches it.
    return session_ != nullptr;
}

namespace {
constexpr std::chrono::milliseconds kBrokenSessionRollbackLimit{2000};
}  // namespace

void Connection::EndSession(bool broken) noexcept {
    // Makes a second call harmless, as when the destructor follows an explicit Close.
    if (!session_) return;
    // The session is gone before any hook runs, so a hook sees a closed connection.
    std::unique_ptr<Session> session = std::move(session_);
    // Starts false for a broken session and can only be lowered afterwards, so one failed rollback
    // during an ordinary Close also keeps the attachment from being lent again.
    bool clean = !broken;
    std::vector<UndoList> undo;
    {
        // A server that has dropped the attachment may never answer its rollbacks (seen with an attachment
        // deleted from the monitoring tables): the watchdog cuts the connection rather than wait for ever.
        const internal::StatementWatchdog watchdog(broken ? session->Handle() : nullptr,
                                                   kBrokenSessionRollbackLimit);
        undo = session->AbandonTransactions(clean);
    }
    // The watchdog ended with the block above, so it no longer watches the attachment when that
    // goes back to a pool and perhaps to another borrower.
    session->LetAttachmentGo(clean, !clean);
    // The undo lists were moved out of the session, so they outlive it. A hook that uses this
    // connection again makes it connect anew.
    session.reset();
    for (UndoList& hooks : undo) RunUndo(hooks);
}

void Connection::Close() {
    EndSession(false);
}

void Connection::UsePool(std::shared_ptr<AttachmentPool> pool) {
    Close();
    pool_ = std::move(pool);
}

void Connection::TellConnectionFailure(const DatabaseError& error) const noexcept {
    if (!OnConnectionFailure) return;
    // Calls a copy, because the callback may assign OnConnectionFailure and would otherwise
    // destroy the function it is running in.
    const auto tell = OnConnectionFailure;
    try {
        tell(error);
    } catch (...) {
        // The caller gets the original error.
    }
}

std::unique_ptr<Connection::Session> Connection::Attach(bool create, ForcedWrites forcedWrites) {
    // Works on a copy so that entries added by OnLogin do not pile up in params_ from one connect
    // to the next.
    std::vector<std::string> entries = params_;
    // OnLogin may set the limits too: they are read after it.
    if (OnLogin) OnLogin(entries);
    auto session = std::make_unique<Session>();
    // Creating a database bypasses the pool even when one is set.
    if (pool_ && !create) {
        session->Attachment = pool_->Borrow(entries, connectTimeout_, statementTimeout_);
        // The session holds its own share of the pool, which keeps the pool alive until the
        // attachment has been returned.
        session->Lender = pool_;
    } else {
        session->Attachment = internal::Attachment::Open(entries, connectTimeout_, create, forcedWrites);
    }
    return session;
}

std::unique_ptr<Connection::Session> Connection::AttachOrTell(bool create, ForcedWrites forcedWrites) {
    try {
        return Attach(create, forcedWrites);
    } catch (const DatabaseError& error) {
        // Other kinds, such as Usage for bad login entries, are thrown on without calling the
        // callback.
        if (error.Kind() == ErrorKind::ConnectionFailure) TellConnectionFailure(error);
        throw;
    }
}

void Connection::EnsureConnected() {
    if (session_) return;
    // The assignment happens only when attaching succeeded, so after an exception session_ is
    // still null.
    session_ = AttachOrTell(false, ForcedWrites::On);
}

void Connection::CreateDatabase(ForcedWrites forcedWrites) {
    // Ends the old session before trying the new one: if the creation fails, the connection is
    // left closed, not back on the former database.
    Close();
    session_ = AttachOrTell(true, forcedWrites);
}

void Connection::DropDatabase() {
    EnsureConnected();
    bool clean = true;
    // The hooks are held back until the outcome of the drop is known, but they are owed either way
    // since the transactions are already rolled back.
    std::vector<UndoList> undo = session_->AbandonTransactions(clean);
    const auto runUndo = [&undo] {
        for (UndoList& hooks : undo) RunUndo(hooks);
    };
    // Statements stay prepared for the life of the attachment, so they are let go while it still
    // exists.
    session_->Attachment->FreeStatements();
    try {
        session_->Handle()->dropDatabase(&session_->Status());
    } catch (const DatabaseError& error) {
        // Runs before DropSessionAfter, which may call OnConnectionFailure, and that callback is
        // promised to come after the hooks. With any other kind of error the connection stays
        // attached, without transactions.
        runUndo();
        DropSessionAfter(error);
        throw;
    }
    session_->Attachment->Dropped();
    // Not usable, so a pool will not lend it again; not broken either, since the server answered.
    session_->LetAttachmentGo(false, false);
    session_.reset();
    runUndo();
}

void Connection::DropSessionAfter(const DatabaseError& error) {
    // Any other error leaves the session and its transactions as they are, and the caller decides
    // whether to go on or roll back.
    if (error.Kind() != ErrorKind::ConnectionFailure) return;
    // Destroys the session and every OpenTransaction in it, so callers must not touch a pointer
    // obtained from Find after this.
    EndSession(true);
    TellConnectionFailure(error);
}

// The pointer leads into the Transactions vector and is valid only until a transaction is added or
// removed or the session ends.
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
        // The transaction begins before it enters the list, so a failed start leaves the list
        // unchanged.
        transaction.Handle =
            Bounded(session_->Handle(), statementTimeout_, [&] { return session_->Attachment->Begin(); });
        // Incremented before use: the first serial is 1, which leaves 0 free to mean that no
        // transaction was found.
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
        Bounded(session_->Handle(), statementTimeout_, [&] { transaction->Handle->commit(&session_->Status()); });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
    // A successful commit releases Firebird's transaction interface, so the handle must let go of
    // it without releasing it again.
    transaction->Handle.Forget();
    session_->Attachment->Committed();
    // Taken out before the erase below destroys the element; from there on the transaction pointer
    // is invalid. The undo hooks go with the element.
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
        Bounded(session_->Handle(), statementTimeout_, [&] { transaction.Handle->rollback(&session_->Status()); });
        transaction.Handle.Forget();
    } catch (const DatabaseError& error) {
        // Gives up the handle before DropSessionAfter can let go of the attachment it belongs to.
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
    // Empty functions are refused here, so RunUndo never meets one. The hook belongs to the
    // transaction current now, even if another is started later.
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
    // With transactions 1 and 2 started in that order, the statement runs in 2; once 2 has ended,
    // it runs in 1.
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
    // Converted outside Counted, so a statement whose text cannot be encoded does not enter the
    // metrics.
    const std::string encodedSql = internal::Utf8ToLatin1(sql);
    try {
        return Counted(sql, [&] {
            // Bounded runs inside Counted, so a statement that times out is counted as failed,
            // with the time it waited.
            return Bounded(session_->Handle(), statementTimeout_,
                           [&] { return session_->Attachment->RunAlone(encodedSql, parameters, readOnly); });
        });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

StatementResult Connection::ExecuteIn(int transactionId, const std::string& sql,
                                      const std::vector<Value>& parameters) {
    // Does not connect first: a closed connection has no transactions, so Find returns null and
    // the call ends in the Usage error.
    const OpenTransaction* transaction = Find(transactionId);
    if (transaction == nullptr) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Não há transação ativa de número {} nesta conexão.", transactionId));
    }
    const std::string encodedSql = internal::Utf8ToLatin1(sql);
    try {
        return Counted(sql, [&] {
            return Bounded(session_->Handle(), statementTimeout_, [&] {
                return session_->Attachment->Run(transaction->Handle.Get(), encodedSql, parameters);
            });
        });
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

}  // namespace database
