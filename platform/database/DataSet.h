#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/DataType.h"
#include "database/Field.h"
#include "database/FieldValue.h"
#include "database/FieldDefinition.h"
#include "database/LocateOptions.h"
#include "database/StatementResult.h"
#include "database/Value.h"

namespace database {

class DataSource;

enum class DataSetState {
    Inactive,
    Browse,
    Edit,
    Insert,
    CalcFields,  ///< while OnCalcFields runs
    Filter,      ///< while a filter decides on a record: fields read that record and cannot be written
};

/// What a record holds compared to the database.
enum class RecordStatus { Unmodified, Modified, Inserted, Deleted };

/// Rows held in memory with a current record, fields and navigation: the part Query and ClientDataSet
/// share. Owned by one session and used by one thread at a time.
///
/// Events are std::function members; any event may throw Abort to cancel the operation it precedes.
class DataSet {
  public:
    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    /// Runs the data set's statement and holds all its rows, positioned on the first; no effect when open.
    /// Throws DatabaseError; the data set then stays closed.
    void Open();
    /// Discards the rows, the fields and any pending change. No effect when closed.
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }

    // Navigation. Each first ends an edit (posting it when modified, cancelling it otherwise), then moves
    // and runs AfterScroll. Throws DatabaseError (Usage) when closed.
    virtual void First();
    virtual void Last();
    void Next();
    void Prior();
    /// Moves by distance records (negative: backwards); returns how many it moved.
    virtual int MoveBy(int distance);
    /// True past the last record (after Next on it, or Last), and when empty.
    bool Eof() const { return eof_; }
    /// True on the first record after First, before it after Prior, and when empty.
    bool Bof() const { return bof_; }
    virtual int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    /// 1-based position of the current record; 0 when empty.
    virtual int RecNo() const;
    /// Moves to the record at this 1-based position (clamped to the records there are).
    virtual void SetRecNo(int recordNumber);

    /// Throws DatabaseError (Usage) naming the field when there is none of that name (case-insensitive).
    Field& FieldByName(const std::string& name);
    /// nullptr when there is none of that name.
    Field* FindField(const std::string& name);
    /// Data fields in the statement's column order, then calculated fields. Empty while closed.
    const std::vector<Field*>& Fields() const { return fieldList_; }
    /// Adds a field OnCalcFields fills; only while closed. Throws DatabaseError (Usage) when open or when a
    /// field of that name was already added.
    void AddCalculatedField(const std::string& name, DataType type, int size = 0);

    /// Moves to the first record whose fields (";"-separated) equal the values, given as text and read
    /// per field type; returns false and stays put when none does. Throws DatabaseError (InvalidValue) for
    /// a value that does not fit its field's type.
    virtual bool Locate(const std::string& fieldNames, const std::vector<std::string>& values,
                        LocateOptions options = {});
    bool Locate(const std::string& fieldName, const std::string& value, LocateOptions options = {});

    /// A field's value in the record at a 1-based position, as stored (not as being edited), without
    /// moving the current record or running any event: what a grid showing a page of rows needs.
    /// Throws DatabaseError (Usage) when closed or the position is not among the records.
    virtual FieldValue RecordValue(int recordNumber, const Field& field) const;
    /// The status of the current record.
    RecordStatus UpdateStatus() const;
    /// Why the database last refused the current record's pending change (ClientDataSet's ApplyUpdates);
    /// empty when it did not, and once the change is applied or cancelled.
    std::string UpdateError() const;
    /// The same for the record at a 1-based position, as RecordValue reads it. Throws DatabaseError (Usage)
    /// when closed or the position is not among the records.
    virtual std::string RecordUpdateError(int recordNumber) const;

    /// How a field's value is shown (Field::DisplayText), such as a code as its name; an empty function
    /// removes it. The name is case-insensitive; kept across Close and Open, and may be set while closed
    /// (when open, observers are told so controls repaint). text must not keep the FieldValue it is given:
    /// that refers to the field's definition.
    void SetDisplayText(const std::string& fieldName,
                        std::function<std::string(const FieldValue& value)> text);

    std::function<void(DataSet&)> AfterOpen;
    std::function<void(DataSet&)> BeforeClose;
    std::function<void(DataSet&)> AfterClose;
    std::function<void(DataSet&)> AfterScroll;
    /// Fills the calculated fields of the record being read or changed; data fields are read-only here.
    std::function<void(DataSet&)> OnCalcFields;

    // Used by Field.
    const Value& ActiveValue(std::size_t index) const;
    const Value& OriginalValue(std::size_t index) const;
    /// Throws DatabaseError (Usage) unless the field may be written in the current state.
    void CheckWritable(const Field& field) const;
    void WriteValue(const Field& field, Value value);
    /// The display text SetDisplayText gave for the field, else the value as text.
    std::string DisplayTextOf(const Field& field, const FieldValue& value) const;

  protected:
    struct Record {
        std::vector<Value> Values;    ///< data fields, then calculated fields
        std::vector<Value> Original;  ///< data fields as read; empty for a record not yet in the database
        RecordStatus Status = RecordStatus::Unmodified;
        std::string UpdateError;  ///< why the database last refused the pending change
        // Kept by ClientDataSet's change log.
        std::uint64_t LogOrder = 0;          ///< when the change entered the log
        std::shared_ptr<Record> FollowedBy;  ///< a deleted record's successor at the time, to put it back
    };
    using RecordPointer = std::shared_ptr<Record>;

    /// Runs the statement that feeds the data set.
    virtual StatementResult LoadData() = 0;
    /// After the rows are loaded and before AfterOpen.
    virtual void Loaded() {}
    /// While closing, before the rows are discarded.
    virtual void Closing() {}

    void CheckActive() const;
    /// Ends an edit: posts it when modified, cancels it otherwise.
    virtual void CheckBrowseMode() {}
    void SetState(DataSetState state);
    void CalculateFields(Record& record);
    /// accept's answer for record, with the fields reading it (state Filter).
    bool Accepts(const std::function<bool(DataSet&)>& accept, Record& record);
    /// Runs read with the fields reading record in state (CalcFields or Filter); the state before comes
    /// back on every path.
    void ReadRecord(Record& record, DataSetState state, const std::function<void()>& read);
    void NotifyDataChange(const Field* field);
    void NotifyUpdateData();
    void DoAfterScroll();
    /// Sets the current record and the Bof/Eof flags without events.
    void SetPosition(std::size_t index);
    /// Sets only the Bof/Eof flags, for a data set that moves among more records than it holds.
    void SetBounds(bool bof, bool eof) { bof_ = bof, eof_ = eof; }
    /// Records made of rows read (data fields in column order), their calculated fields computed.
    std::vector<RecordPointer> MakeRecords(std::vector<std::vector<Value>> rows);
    std::size_t DataFieldCount() const { return dataFieldCount_; }
    /// The index of each ";"-separated field name. Throws DatabaseError (Usage) for an unknown name.
    std::vector<std::size_t> FieldIndexes(const std::string& fieldNames);

    std::vector<RecordPointer> records_;  ///< in the order the data set shows them
    std::size_t current_ = 0;
    Record editBuffer_;
    bool modified_ = false;

  private:
    friend class DataSource;

    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<Field*> fieldList_;
    std::vector<FieldDefinition> calculatedDefinitions_;
    std::size_t dataFieldCount_ = 0;
    DataSetState state_ = DataSetState::Inactive;
    bool bof_ = true;
    bool eof_ = true;
    Record* calculating_ = nullptr;  ///< the record OnCalcFields or a filter reads
    std::vector<Value> emptyValues_;
    std::map<std::string, std::function<std::string(const FieldValue&)>> displayTexts_;  ///< by NormalizeName
    std::vector<DataSource*> sources_;
};

}  // namespace database
