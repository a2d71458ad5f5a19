/*
 * Ties one transaction of a connection to a scope. The serial read right after the start
 * identifies this transaction, so Active can tell it from a later one started under the same id.
 * The other operations consult Active before they reach the connection, and a serial of 0 marks
 * the object as ended.
 */
#include "database/Transaction.h"

#include "database/DatabaseError.h"

namespace database {

namespace {

int UnusedId(const Connection& connection) {
    // With -1 and -2 in use, the search stops at -3.
    int id = -1;
    while (connection.InTransaction(id)) --id;
    return id;
}

}  // namespace

Transaction::Transaction(Connection& connection, int id) : connection_(connection), id_(id) {
    connection_.StartTransaction(id_);
    serial_ = connection_.TransactionSerial(id_);
}

Transaction::Transaction(Connection& connection) : Transaction(connection, UnusedId(connection)) {}

Transaction::~Transaction() {
    try {
        Rollback();
    } catch (...) {
        // The transaction is over either way; a destructor has nobody to tell.
    }
}

bool Transaction::Active() const {
    return serial_ != 0 && connection_.TransactionSerial(id_) == serial_;
}

void Transaction::Commit() {
    if (!Active()) {
        throw DatabaseError(ErrorKind::Usage, "A transação já terminou: não há o que confirmar.");
    }
    connection_.Commit(id_);
    // Reached only when the commit did not throw; otherwise the serial stands and a rollback is
    // still possible.
    serial_ = 0;
}

StatementResult Transaction::Execute(const std::string& sql, const std::vector<Value>& parameters) {
    if (!Active()) throw DatabaseError(ErrorKind::Usage, "A transação já terminou: o comando não foi executado.");
    return connection_.ExecuteIn(id_, sql, parameters);
}

void Transaction::AtRollback(std::function<void()> undo) {
    // Once the transaction is over, the work is dropped without being run or reported.
    if (Active()) connection_.AtRollback(id_, std::move(undo));
}

void Transaction::AtCommit(std::function<void()> after) {
    if (Active()) connection_.AtCommit(id_, std::move(after));
}

void Transaction::Rollback() {
    if (!Active()) return;
    // Cleared before the call, so the object counts as ended even if the rollback throws.
    serial_ = 0;
    connection_.Rollback(id_);
}

}  // namespace database
