#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/StatementResult.h"
#include "database/Transaction.h"
#include "database/Value.h"

namespace database {

/// Where a statement runs, said by the caller: in a transaction it holds, or on a connection alone, each
/// statement then in a transaction of its own committed as soon as it completes (never in a transaction
/// some other code started). Cheap to copy; the connection or transaction must outlive it.
class Executor {
  public:
    /// Each statement alone: committed at once, whatever transactions the connection has open.
    Executor(Connection& connection) : connection_(&connection) {}
    /// Each statement in this transaction.
    Executor(Transaction& transaction) : connection_(&transaction.GetConnection()), transaction_(&transaction) {}
    /// Each statement alone in a read-only transaction (see Connection::ExecuteReadOnly): for reads made
    /// at every request.
    static Executor ReadOnly(Connection& connection) {
        Executor reader(connection);
        reader.readOnly_ = true;
        return reader;
    }

    /// Throws DatabaseError.
    StatementResult Execute(const std::string& sql, const std::vector<Value>& parameters = {}) const {
        if (transaction_) return transaction_->Execute(sql, parameters);
        return readOnly_ ? connection_->ExecuteReadOnly(sql, parameters) : connection_->ExecuteCommitted(sql, parameters);
    }
    Connection& GetConnection() const { return *connection_; }
    /// The transaction the statements run in; null when each runs alone.
    Transaction* GetTransaction() const { return transaction_; }
    /// Undo work for the transaction's rollback; alone, nothing is ever rolled back.
    void AtRollback(std::function<void()> undo) const {
        if (transaction_) transaction_->AtRollback(std::move(undo));
    }
    /// Work for once the statements are committed: at the transaction's commit, or at once when alone.
    void AtCommit(std::function<void()> after) const {
        if (transaction_)
            transaction_->AtCommit(std::move(after));
        else if (after)
            after();
    }

  private:
    Connection* connection_;
    Transaction* transaction_ = nullptr;
    bool readOnly_ = false;
};

}  // namespace database
