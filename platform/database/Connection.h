#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/StatementResult.h"
#include "database/Value.h"

namespace database {

class DatabaseError;

/// Whether a newly created database writes every page through to disk at once.
enum class ForcedWrites { On, Off };

/// One attachment to a Firebird database, made lazily at the first access.
///
/// The connection parameters come from Params() and the OnLogin callback, read afresh at every connect;
/// a failed connect leaves the connection closed and the next access tries again. Statements outside an
/// explicit transaction run in their own transaction, committed as soon as they complete. Text crosses the
/// boundary as UTF-8 and is converted to and from ISO 8859-1, the connection's character set.
///
/// Data sets keep a reference to their connection: it must outlive them. Not copyable, not movable; used by
/// one thread at a time.
class Connection {
  public:
    Connection();
    /// Rolls back an explicit transaction still active and detaches; never throws.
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

    /// Bounds the time a connect to a server may take (0: the client library's default).
    void SetConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    int ConnectTimeout() const { return connectTimeout_; }

    /// Connects unless connected. Throws DatabaseError: Usage for bad login entries, the driver's error
    /// (ConnectionFailure when the server is unreachable) otherwise; the connection then stays closed.
    void EnsureConnected();
    bool Connected() const;
    /// Rolls back an explicit transaction still active and detaches. Never throws.
    void Close();

    /// Creates the database the login entries name (default character set ISO8859_1) and stays connected
    /// to it. Throws DatabaseError.
    void CreateDatabase(ForcedWrites forcedWrites = ForcedWrites::On);
    /// Drops the database this connection is attached to (connecting first). Throws DatabaseError.
    void DropDatabase();

    /// Starts an explicit transaction; statements run in it until Commit or Rollback. The id is only
    /// informational. Throws DatabaseError (Usage when one is already active).
    void StartTransaction(int id = 0);
    /// Commits the explicit transaction (a plain commit). Throws DatabaseError (Usage when none is active);
    /// after a failed commit the transaction is still active.
    void Commit();
    /// Rolls back the explicit transaction; nothing to do when none is active. Throws DatabaseError; the
    /// transaction is over either way.
    void Rollback();
    bool InTransaction() const;
    /// The id given to the active explicit transaction.
    int TransactionId() const { return transactionId_; }

    /// Runs one statement with positional "?" parameters and returns all its rows. The primitive behind
    /// Query, StoredProcedure and ClientDataSet. Throws DatabaseError (EncodingError for text
    /// ISO 8859-1 cannot hold, before anything reaches the server). A lost connection closes the connection.
    StatementResult Execute(const std::string& sql, const std::vector<Value>& parameters = {});

  private:
    struct Session;

    std::unique_ptr<Session> Attach(bool create, ForcedWrites forcedWrites);
    void DropSessionAfter(const DatabaseError& error);

    std::vector<std::string> params_;
    int connectTimeout_ = 0;
    int transactionId_ = 0;
    std::unique_ptr<Session> session_;
};

}  // namespace database
