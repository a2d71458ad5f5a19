#pragma once

#include "database/Transaction.h"

class TDM;

/// A page's unit of work on the session's connection: the statements and dataset writes that follow
/// run in it until Commit. Every other way out, an exception included, rolls it back, and what the
/// datasets had applied in it is pending in them again. Keys that GeraChave draws meanwhile stay
/// drawn: it commits them in a transaction of its own.
class UnitOfWork {
  public:
    /// On the current session's data module.
    UnitOfWork();
    explicit UnitOfWork(TDM& dm);
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    /// Throws DatabaseError; the unit of work then rolls back when it goes.
    void Commit() { transaction_.Commit(); }

  private:
    database::Transaction transaction_;
};
