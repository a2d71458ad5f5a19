#pragma once

#include "database/Transaction.h"

class TDM;

/// A page's unit of work on the session's connection: the datasets' writes run in its transaction until
/// Commit, and so do the statements the page gives it (`Transaction()`); a statement given the connection
/// alone runs apart, committed at once. Every other way out, an exception included, rolls it back, and
/// what the datasets had applied in it is pending in them again. Keys that GeraChave draws meanwhile stay
/// drawn: it commits them in a transaction of its own.
class UnitOfWork {
  public:
    explicit UnitOfWork(TDM& dm);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    /// Where the unit's statements run.
    database::Transaction& Transaction() { return transaction_; }
    /// Throws DatabaseError; the unit of work then rolls back when it goes.
    void Commit() { transaction_.Commit(); }

  private:
    TDM& dm_;
    UnitOfWork* previous_;
    database::Transaction transaction_;
};
