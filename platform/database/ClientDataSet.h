#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/DataSet.h"
#include "database/DatabaseError.h"
#include "database/Executor.h"
#include "database/ParamList.h"

namespace database {

/// Which kind of pending change an apply was sending.
enum class UpdateKind { Insert, Modify, Delete };

/// An in-memory data set fed by its own query. Inserts, edits and deletes happen in memory and go to the
/// change log; ApplyUpdates sends each pending change to the query's single table as one statement of its
/// own. Rows can be ordered by fields (SetIndexFieldNames) and searched in that order (FindNearest), and
/// the view narrowed to the rows a filter accepts (SetFilter).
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
    virtual void Delete();
    /// True when a field changed since Edit or Insert.
    bool Modified() const { return modified_; }

    /// Sends each pending change as one statement (auto-committed unless the connection is in an explicit
    /// transaction): inserts with the fields that have values; updates and deletes find the row by the
    /// original values of all non-blob columns and update only the changed ones. A change that fails, or
    /// whose statement affects no row, stays pending and keeps the error (UpdateError; OnReconcileError is
    /// told); applied ones leave the log. Stops once more than maxErrors failed (-1: never). Returns the
    /// number that failed.
    ///
    /// Inside an explicit transaction, a later rollback of it (also by a lost connection or Close) makes
    /// the changes this call applied pending again, as if they had never been applied: each record gets
    /// back the status and original values it had, in its old place in the log, and observers are told.
    /// Nothing is restored once the data set was closed, reopened or destroyed.
    ///
    /// Throws DatabaseError: Usage when the columns do not come from a single table, ConnectionFailure when
    /// the connection is lost (the remaining changes stay pending).
    int ApplyUpdates(int maxErrors);
    /// As ApplyUpdates, with each statement run where `on` says: in its transaction (whose rollback makes
    /// the changes pending again, as above) or alone, each committed at once. `on` must be on this data
    /// set's connection (DatabaseError Usage otherwise).
    int ApplyUpdates(int maxErrors, const Executor& on);
    /// Discards every pending change and an edit or insert in progress, in memory only: modified records
    /// get their original values back, deleted ones return to their places, inserted ones go. No events
    /// but the observers' state and data notifications. Throws DatabaseError (Usage) when closed.
    void CancelUpdates();
    /// The number of pending changes.
    int ChangeCount() const { return static_cast<int>(log_.size()); }
    /// The table changes are written to; empty when the columns come from several tables or none.
    std::string UpdateTableName() const;
    bool CanApplyUpdates() const { return !UpdateTableName().empty(); }

    /// Orders the records by these fields (";"-separated, ascending; text in the data sets' collation);
    /// empty restores the query's order. Throws DatabaseError (Usage) for an unknown field when open.
    virtual void SetIndexFieldNames(const std::string& fieldNames);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    /// Moves to the first record whose ordering fields are >= the values in that order (the last record
    /// when none is). Throws DatabaseError: Usage without SetIndexFieldNames, InvalidValue for a value that
    /// cannot be compared with its field's type.
    virtual void FindNearest(const std::vector<std::string>& values);
    void FindNearest(const std::string& value);

    /// Narrows the view (RecordCount, navigation, RecNo, RecordValue, Locate, FindNearest) to the records
    /// accept returns true for, in the index order; an empty function shows every record again. accept
    /// reads the candidate record through the data set's fields (state Filter; writing a field throws
    /// DatabaseError Usage) and should not throw: what it throws propagates and leaves the view as it was.
    /// When open, ends an edit and rebuilds the view, keeping the current record when it passes (else
    /// going to the first). A posted record that no longer passes leaves the view but stays in the data
    /// and the change log. Kept across Close and Open.
    void SetFilter(std::function<bool(DataSet&)> accept);
    bool Filtered() const { return static_cast<bool>(filter_); }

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
    /// Holds these rows instead of those read or held before, on the one at current (called in browse
    /// state): the pending changes and the query's order go with the old ones. No events.
    void ReplaceRows(std::vector<std::vector<Value>> rows, std::size_t current);

  private:
    /// What a record was before an apply inside an explicit transaction sent its change.
    struct AppliedChange {
        RecordPointer Target;
        RecordStatus Status;
        std::vector<Value> Original;
        std::uint64_t LogOrder;
    };
    using AppliedBatch = std::vector<AppliedChange>;

    void BeginInsert(bool append);
    void PostRecord();
    void DiscardEdit();
    void RebuildView(const RecordPointer& keep);
    /// Where an apply sends its statements and registers its undo work.
    struct ApplyTarget {
        std::function<StatementResult(const std::string& sql, const std::vector<Value>& parameters)> run;
        /// Null when nothing the apply sends can be rolled back.
        std::function<void(std::function<void()> undo)> atRollback;
    };

    int Apply(int maxErrors, const ApplyTarget& target);
    void ApplyChange(const RecordPointer& record, const std::string& table, const ApplyTarget& target);
    bool Writable(std::size_t index, const std::string& table) const;
    /// Appends a record's first pending change to the log.
    void LogChange(const RecordPointer& record);
    /// Takes a record's change out of the log without applying it.
    void DropFromLog(const RecordPointer& record);
    /// Puts a record back into the log at the place its LogOrder gives.
    void PutBackInLog(const RecordPointer& record);
    /// The transaction that applied batch rolled back: its changes are pending again.
    void RestoreApplied(const AppliedBatch& batch);

    Connection& connection_;
    std::string commandText_;
    ParamList params_;
    std::vector<RecordPointer> natural_;  ///< the query's order, with inserted records where they were put
    std::vector<RecordPointer> log_;      ///< pending changes, in the order they were first made
    std::string indexFieldNames_;
    std::vector<std::size_t> indexFields_;
    RecordPointer editing_;
    RecordPointer insertBefore_;
    std::function<bool(DataSet&)> filter_;
    std::uint64_t lastLogOrder_ = 0;
    /// Lives while the data set is open: rollback hooks hold it weakly and do nothing once it expired.
    std::shared_ptr<ClientDataSet*> openToken_;
};

}  // namespace database
