#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/DataSet.h"
#include "database/DatabaseError.h"
#include "database/ParamList.h"

namespace database {

/// Which kind of pending change an apply was sending.
enum class UpdateKind { Insert, Modify, Delete };

/// An in-memory data set fed by its own query. Inserts, edits and deletes happen in memory and go to the
/// change log; ApplyUpdates sends each pending change to the query's single table as one statement of its
/// own. Rows can be ordered by fields (SetIndexFieldNames) and searched in that order (FindNearest).
class ClientDataSet : public DataSet {
  public:
    explicit ClientDataSet(Connection& connection);

    /// The select that feeds the data set, with ":name" parameters. Closes the data set.
    void SetCommandText(const std::string& text);
    const std::string& CommandText() const { return commandText_; }
    ParamList& Params() { return params_; }
    /// Throws DatabaseError (Usage) when the command text has no parameter of that name.
    Param& ParamByName(const std::string& name) { return params_.ParamByName(name); }

    // Editing, all in memory. Each may be cancelled by Abort from its Before... event (OnNewRecord too),
    // leaving the data set as it was. Throw DatabaseError (Usage) when closed.

    /// Adds an empty record before the current one, in Insert state: BeforeInsert, OnNewRecord, AfterInsert.
    void Insert();
    /// As Insert, at the end.
    void Append();
    /// Puts the current record in Edit state (an empty data set inserts instead): BeforeEdit, AfterEdit.
    void Edit();
    /// Keeps the edited or inserted record and logs the change: BeforePost, then a check that required
    /// fields have values (DatabaseError InvalidValue naming the field otherwise), AfterPost. No effect
    /// outside Edit and Insert.
    void Post();
    /// Discards the edit or the inserted record: BeforeCancel, AfterCancel.
    void Cancel();
    /// Removes the current record (in Insert state: cancels it): BeforeDelete, AfterDelete, AfterScroll.
    /// Throws DatabaseError (Usage) when empty.
    void Delete();
    /// True when a field changed since Edit or Insert.
    bool Modified() const { return modified_; }

    /// Sends each pending change as one statement (auto-committed unless the connection is in an explicit
    /// transaction): inserts with the fields that have values; updates and deletes find the row by the
    /// original values of all non-blob columns and update only the changed ones. A change that fails, or
    /// whose statement affects no row, stays pending (OnReconcileError is told); applied ones leave the log.
    /// Stops once more than maxErrors failed (-1: never). Returns the number that failed.
    /// Throws DatabaseError: Usage when the columns do not come from a single table, ConnectionFailure when
    /// the connection is lost (the remaining changes stay pending).
    int ApplyUpdates(int maxErrors);
    /// The number of pending changes.
    int ChangeCount() const { return static_cast<int>(log_.size()); }
    /// The table changes are written to; empty when the columns come from several tables or none.
    std::string UpdateTableName() const;
    bool CanApplyUpdates() const { return !UpdateTableName().empty(); }

    /// Orders the records by these fields (";"-separated, ascending; text in the data sets' collation);
    /// empty restores the query's order. Throws DatabaseError (Usage) for an unknown field when open.
    void SetIndexFieldNames(const std::string& fieldNames);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    /// Moves to the first record whose ordering fields are >= the values in that order (the last record
    /// when none is). Throws DatabaseError: Usage without SetIndexFieldNames, InvalidValue for a value that
    /// cannot be compared with its field's type.
    void FindNearest(const std::vector<std::string>& values);
    void FindNearest(const std::string& value);

    std::function<void(DataSet&)> BeforeInsert;
    std::function<void(DataSet&)> OnNewRecord;
    std::function<void(DataSet&)> AfterInsert;
    std::function<void(DataSet&)> BeforeEdit;
    std::function<void(DataSet&)> AfterEdit;
    std::function<void(DataSet&)> BeforePost;
    std::function<void(DataSet&)> AfterPost;
    std::function<void(DataSet&)> BeforeCancel;
    std::function<void(DataSet&)> AfterCancel;
    std::function<void(DataSet&)> BeforeDelete;
    std::function<void(DataSet&)> AfterDelete;
    /// A pending change failed during ApplyUpdates.
    std::function<void(ClientDataSet&, const DatabaseError& error, UpdateKind kind)> OnReconcileError;

  protected:
    StatementResult LoadData() override;
    void Loaded() override;
    void Closing() override;
    void CheckBrowseMode() override;

  private:
    void BeginInsert(bool append);
    void PostRecord();
    void DiscardEdit();
    void RebuildView(const RecordPointer& keep);
    void ApplyChange(const RecordPointer& record, const std::string& table);
    bool Writable(std::size_t index, const std::string& table) const;

    Connection& connection_;
    std::string commandText_;
    ParamList params_;
    std::vector<RecordPointer> natural_;  ///< the query's order, with inserted records where they were put
    std::vector<RecordPointer> log_;      ///< pending changes, in the order they were first made
    std::string indexFieldNames_;
    std::vector<std::size_t> indexFields_;
    RecordPointer editing_;
    RecordPointer insertBefore_;
};

}  // namespace database
