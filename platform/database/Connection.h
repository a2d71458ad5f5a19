#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/StatementResult.h"
#include "database/Value.h"

namespace database {

class AttachmentPool;
class DatabaseError;

/// Whether a newly created database writes every page through to disk at once.
enum class ForcedWrites { On, Off };

/// One attachment to a Firebird database, made lazily at the first access: its own, or one borrowed from a
/// pool of warm attachments (UsePool) and given back when the connection closes.
///
/// The connection parameters come from Params() and the OnLogin callback, read afresh at every connect
/// (with a pool: every borrow); a failed connect leaves the connection closed and the next access tries
/// again. Statements are prepared once per attachment and kept for later runs of the same text. Statements outside an
/// explicit transaction run in their own transaction, committed as soon as they complete. A lost connection
/// or Close ends every explicit transaction (the server rolls them back). Text crosses the boundary as
/// UTF-8 and is converted to and from ISO 8859-1, the connection's character set (see CanStoreText).
///
/// Data sets keep a reference to their connection: it must outlive them. Not copyable, not movable; used by
/// one thread at a time.
class Connection {
  public:
    Connection();
    /// Rolls back the explicit transactions still active (running their rollback hooks) and detaches;
    /// never throws.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Called at every connect with a copy of Params(); it fills "Name=Value" entries: DriverName=Interbase,
    /// Database=<path or host[/port]:path>, User_Name, Password, ServerCharSet=ISO8859_1, SQLDialect=3,
    /// CommitRetain=False, WaitOnLocks=True|False, Interbase TransIsolation=ReadCommited, Trim
    /// Char=True|False.
    std::function<void(std::vector<std::string>& params)> OnLogin;

    /// The entries given to OnLogin at each connect (may hold the settings that never change).
    std::vector<std::string>& Params() { return params_; }

    /// From now on the connection borrows its attachment from pool (null: attaches on its own). Closes the
    /// connection first.
    void UsePool(std::shared_ptr<AttachmentPool> pool);

    /// Bounds the time a connect to a server may take (0: the client library's default).
    void SetConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    int ConnectTimeout() const { return connectTimeout_; }
    /// Bounds every statement, commit and rollback (0: no bound). Past the limit the operation is cancelled
    /// on the attachment and fails with a DatabaseError of kind Timeout; when the server does not even
    /// answer the cancel (a hung server), the connection is cut and the call fails as a ConnectionFailure.
    /// With a pool it also bounds the wait for an attachment to borrow (then a ConnectionFailure).
    void SetStatementTimeout(std::chrono::milliseconds limit) { statementTimeout_ = limit; }
    std::chrono::milliseconds StatementTimeout() const { return statementTimeout_; }

    /// Connects unless connected. Throws DatabaseError: Usage for bad login entries, the driver's error
    /// (ConnectionFailure when the server is unreachable or no attachment of the pool became free in time,
    /// told to OnConnectionFailure first) otherwise; the connection then stays closed.
    void EnsureConnected();
    /// True while the connection holds an attachment.
    bool Connected() const;
    /// Rolls back the explicit transactions still active (running their rollback hooks), then detaches, or
    /// gives the attachment back to its pool. Never throws.
    void Close();

    /// Creates the database the login entries name (default character set ISO8859_1) and stays connected
    /// to it. Throws DatabaseError.
    void CreateDatabase(ForcedWrites forcedWrites = ForcedWrites::On);
    /// Drops the database this connection is attached to (connecting first), rolling back the explicit
    /// transactions still active. Throws DatabaseError.
    void DropDatabase();

    // Explicit transactions. Several may be active at once, each known by its id and independent of the
    // others (a Firebird transaction of its own). The current one is the most recently started one still
    // active; when it ends, the one started before it (if still active) is current again.

    /// Starts an explicit transaction known by id and makes it the current one. Throws DatabaseError
    /// (Usage when a transaction with that id is already active).
    void StartTransaction(int id);
    /// Commits that transaction (a plain commit) and drops its rollback hooks. Throws DatabaseError (Usage
    /// when no such transaction is active); after a failed commit the transaction is still active.
    void Commit(int id);
    /// Rolls back that transaction, then runs its rollback hooks; nothing to do when it is not active.
    /// Throws DatabaseError; the transaction is over (and its hooks have run) either way.
    void Rollback(int id);
    /// True when any explicit transaction is active.
    bool InTransaction() const;
    bool InTransaction(int id) const;
    /// The current transaction's id; 0 when none is active.
    int TransactionId() const;
    /// Registers undo work for the current transaction, run when it rolls back (Rollback, a Transaction
    /// scope that ends uncommitted, a lost connection, Close) in reverse order of registration and dropped
    /// when it commits; when several transactions end at once, the most recently started one's run first.
    /// Ignored when no transaction is active. undo must not throw (what it throws is swallowed).
    void AtRollback(std::function<void()> undo);

    /// Runs one statement with positional "?" parameters and returns all its rows: in the current
    /// transaction, or in one of its own committed as soon as it completes when none is active. The
    /// primitive behind Query, StoredProcedure and ClientDataSet. Throws DatabaseError (EncodingError for
    /// text ISO 8859-1 cannot hold, before anything reaches the server). A lost connection closes the
    /// connection. Code that must say where its statement runs uses ExecuteCommitted or a Transaction
    /// (see Executor).
    StatementResult Execute(const std::string& sql, const std::vector<Value>& parameters = {});
    /// As Execute, always in a transaction of its own committed as soon as it completes, whatever
    /// explicit transactions are active: it neither sees their uncommitted work nor goes with them.
    StatementResult ExecuteCommitted(const std::string& sql, const std::vector<Value>& parameters = {});
    /// As ExecuteCommitted, in a read-only transaction of its own, which costs the engine next to nothing
    /// to end: for a read made at every request. A statement that writes fails (DatabaseError).
    StatementResult ExecuteReadOnly(const std::string& sql, const std::vector<Value>& parameters = {});
    /// As Execute, in the explicit transaction known by transactionId. Throws DatabaseError (Usage when
    /// that transaction is not active).
    StatementResult ExecuteIn(int transactionId, const std::string& sql,
                              const std::vector<Value>& parameters = {});

    /// Called when an error of kind ConnectionFailure ends the attachment (a lost connection) or makes a
    /// connect fail, after every transaction is over and its rollback hooks have run. What it throws is
    /// ignored: the original error is thrown on.
    std::function<void(const DatabaseError& error)> OnConnectionFailure;

  private:
    StatementResult ExecuteAlone(const std::string& sql, const std::vector<Value>& parameters, bool readOnly);

    friend class Transaction;
    struct Session;
    struct OpenTransaction;

    /// The hooks of the transaction known by id (Transaction's own): undo work at its rollback, and work
    /// that waits for its commit (run after it, in order of registration, dropped at a rollback; what
    /// it throws is swallowed). Ignored when that transaction is not active.
    void AtRollback(int id, std::function<void()> undo);
    void AtCommit(int id, std::function<void()> after);

    std::unique_ptr<Session> Attach(bool create, ForcedWrites forcedWrites);
    std::unique_ptr<Session> AttachOrTell(bool create, ForcedWrites forcedWrites);
    OpenTransaction* Find(int id) const;
    /// Ends every transaction and lets the attachment go (back to its pool unless broken), then runs their
    /// rollback hooks.
    void EndSession(bool broken) noexcept;
    /// After a lost connection: ends the session and tells OnConnectionFailure.
    void DropSessionAfter(const DatabaseError& error);
    void TellConnectionFailure(const DatabaseError& error) const noexcept;
    /// Unique for every transaction this connection started, so a Transaction scope never mistakes a
    /// later transaction that reuses its id for its own. 0 when the id is not active.
    std::uint64_t TransactionSerial(int id) const;

    std::vector<std::string> params_;
    int connectTimeout_ = 0;
    std::chrono::milliseconds statementTimeout_{0};
    std::uint64_t lastSerial_ = 0;
    std::shared_ptr<AttachmentPool> pool_;
    std::unique_ptr<Session> session_;
};

}  // namespace database
