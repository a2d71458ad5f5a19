#pragma once

#include <cstdint>

#include "database/Connection.h"

namespace database {

/// An explicit transaction of a connection as a scope: started by the constructor and rolled back by the
/// destructor unless Commit or Rollback was called. Not copyable, not movable; the connection must outlive
/// it.
class Transaction {
  public:
    /// Starts a transaction known by id. Throws DatabaseError (Usage when that id is already active).
    Transaction(Connection& connection, int id);
    /// Starts a transaction with an id no active transaction of the connection holds: a negative number,
    /// so it never meets the ids callers draw from a database generator. Throws DatabaseError.
    explicit Transaction(Connection& connection);
    /// Rolls back unless Commit or Rollback was called; never throws.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Commits. Throws DatabaseError: Usage when the transaction is no longer active (ended, or lost with
    /// the connection), the server's error otherwise; after a failed commit it is still active and the
    /// destructor rolls it back.
    void Commit();
    /// Rolls back; nothing to do when no longer active. Throws DatabaseError; the transaction is over
    /// either way.
    void Rollback();
    int Id() const { return id_; }
    /// True until it commits or rolls back, here or through the connection, or the connection is lost.
    bool Active() const;
    Connection& GetConnection() const { return connection_; }

    /// Runs one statement in this transaction (see Connection::Execute). Throws DatabaseError (Usage when
    /// the transaction is no longer active).
    StatementResult Execute(const std::string& sql, const std::vector<Value>& parameters = {});
    /// Undo work for when this transaction rolls back (see Connection::AtRollback), dropped when it
    /// commits.
    void AtRollback(std::function<void()> undo);
    /// Work that waits for this transaction's commit: run once it has committed, dropped when it rolls
    /// back; what it throws is swallowed.
    void AtCommit(std::function<void()> after);

  private:
    Connection& connection_;
    int id_;
    std::uint64_t serial_ = 0;
};

}  // namespace database
