/*
 * Keeps loaded rows in memory, moves a cursor over them and tells the linked data sources when the
 * state, the position or a value changes. Open builds the fields first, then the records sized to
 * them, and only then enters Browse; Close takes it all down again. state_ decides which record a
 * field access reaches: the one under the cursor, the edit buffer, or the record lent to a
 * calculation or filter callback through calculating_. Each record holds its loaded values in
 * Original and its present ones, followed by the calculated fields, in Values.
 */
#include "database/DataSet.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/Text.h"
#include "database/DataSource.h"
#include "database/DatabaseError.h"
#include "database/internal/NamedParameters.h"
#include "database/internal/TextCollation.h"
#include "database/internal/ValueConversion.h"

namespace database {

namespace {

// Returned by reference where no stored value exists, so it has to outlive the call.
const Value kNull;


bool MatchesText(const Value& stored, const std::string& wanted, const FieldDefinition& definition,
                 LocateOptions options) {
    const auto* text = std::get_if<std::string>(&stored);
    // Empty text finds both null and empty fields. Decided before the options are looked at, since
    // with PartialKey every text would begin with an empty one.
    if (wanted.empty()) return text == nullptr || text->empty();
    if (text == nullptr) return false;
    std::string_view have = *text;
    std::string_view want = wanted;
    // CHAR values come padded with blanks to their declared length: stored "SP   " has to match a
    // wanted "SP". Other text types keep their trailing blanks as significant.
    if (definition.Type == DataType::Char) {
        have = platform::text::TrimEnd(have);
        want = platform::text::TrimEnd(want);
    }
    if (options.PartialKey) return internal::StartsWithText(have, want, options.CaseInsensitive);
    return options.CaseInsensitive ? internal::EqualsIgnoringCase(have, want) : have == want;
}

}  // namespace

DataSet::DataSet() = default;

DataSet::~DataSet() {
    // Walks a copy, so that changes to sources_ made while a source unlinks cannot disturb the
    // loop.
    for (DataSource* source : std::vector<DataSource*>(sources_)) source->Unlink();
}

void DataSet::CheckActive() const {
    if (!Active()) throw DatabaseError(ErrorKind::Usage, "O conjunto de dados está fechado.");
}

void DataSet::SetState(DataSetState state) {
    if (state_ == state) return;
    state_ = state;
    // A callback may link or unlink sources. The copy keeps the iteration valid, and the search in
    // the live list skips a source that an earlier callback removed and that may no longer exist.
    for (DataSource* source : std::vector<DataSource*>(sources_)) {
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->StateChanged();
    }
}

void DataSet::NotifyDataChange(const Field* field) {
    for (DataSource* source : std::vector<DataSource*>(sources_)) {
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->DataChanged(field);
    }
}

void DataSet::NotifyUpdateData() {
    for (DataSource* source : std::vector<DataSource*>(sources_)) {
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end())
            source->UpdateDataRequested();
    }
}

void DataSet::DoAfterScroll() {
    // The hook runs before the sources are told, so they read whatever it changed.
    if (AfterScroll) AfterScroll(*this);
    NotifyDataChange(nullptr);
}

void DataSet::Open() {
    if (Active()) return;
    // Stays outside the try block: when loading fails, nothing has been built yet and there is
    // nothing to undo.
    StatementResult result = LoadData();
    try {
        dataFieldCount_ = result.Columns.size();
        for (std::size_t index = 0; index < result.Columns.size(); ++index) {
            // The index is the field's place in Record::Values, so columns must be added in the
            // order the rows hold them.
            fields_.push_back(std::make_unique<Field>(*this, std::move(result.Columns[index]), index));
        }
        for (const FieldDefinition& definition : calculatedDefinitions_) {
            // Calculated fields continue the numbering: after 3 columns, two of them get indexes 3
            // and 4.
            fields_.push_back(std::make_unique<Field>(*this, definition, fields_.size()));
        }
        // Plain pointers to the objects fields_ owns; the two lists have to be filled and cleared
        // together.
        for (const auto& field : fields_) fieldList_.push_back(field.get());
        // One null per field, read in Browse when there is no record under the cursor.
        emptyValues_.assign(fields_.size(), std::monostate{});
        // Needs the complete field list: MakeRecords sizes each record by it, and OnCalcFields may
        // look up fields by name.
        records_ = MakeRecords(std::move(result.Rows));
        SetPosition(0);
        Loaded();
    } catch (...) {
        // The state has not left Inactive yet, so clearing these lists is enough for a later Open
        // to start afresh.
        records_.clear();
        fieldList_.clear();
        fields_.clear();
        dataFieldCount_ = 0;
        throw;
    }
    // Comes before the hooks, which can then read the first record.
    SetState(DataSetState::Browse);
    if (AfterOpen) AfterOpen(*this);
    // An empty result does not call AfterScroll, as there is no record to arrive at, but the
    // sources still have to refresh.
    if (!records_.empty()) {
        DoAfterScroll();
    } else {
        NotifyDataChange(nullptr);
    }
}

std::vector<DataSet::RecordPointer> DataSet::MakeRecords(std::vector<std::vector<Value>> rows) {
    std::vector<RecordPointer> records;
    records.reserve(rows.size());
    for (std::vector<Value>& row : rows) {
        auto record = std::make_shared<Record>();
        record->Original = std::move(row);
        record->Values = record->Original;
        // Only Values grows. With 3 columns and 2 calculated fields, Original keeps 3 entries and
        // Values has 5, the last two null until calculated.
        record->Values.resize(fields_.size());
        CalculateFields(*record);
        records.push_back(std::move(record));
    }
    return records;
}

void DataSet::Close() {
    if (!Active()) return;
    // Runs while the records and fields are still in place, so the hook can read them; AfterClose
    // finds neither.
    if (BeforeClose) BeforeClose(*this);
    Closing();
    records_.clear();
    editBuffer_ = Record{};
    modified_ = false;
    current_ = 0;
    bof_ = eof_ = true;
    // The state changes before the fields go, so observers see an inactive data set and drop them.
    SetState(DataSetState::Inactive);
    fieldList_.clear();
    fields_.clear();
    dataFieldCount_ = 0;
    if (AfterClose) AfterClose(*this);
}

// Keeps current_ inside the records: index 9 among 3 records becomes 2. The empty case is handled
// apart because size() - 1 would wrap around. Both end flags are cleared when there are records,
// so callers that want one set do it afterwards.
void DataSet::SetPosition(std::size_t index) {
    current_ = records_.empty() ? 0 : std::min(index, records_.size() - 1);
    bof_ = eof_ = records_.empty();
}

void DataSet::First() {
    CheckActive();
    CheckBrowseMode();
    SetPosition(0);
    // Must follow SetPosition, which has just cleared the flag.
    bof_ = true;
    DoAfterScroll();
}

void DataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    SetPosition(records_.empty() ? 0 : records_.size() - 1);
    eof_ = true;
    DoAfterScroll();
}

void DataSet::Next() {
    MoveBy(1);
}

void DataSet::Prior() {
    MoveBy(-1);
}

// Returns the steps really taken, negative when going back. An end flag is set only by trying to
// pass the end: among 3 records, from index 1, MoveBy(1) reaches index 2 with eof_ still false,
// and the next MoveBy(1) stays there, sets eof_ and returns 0. MoveBy(5) from index 1 does both at
// once and returns 1.
int DataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    // Already at that end: returns without any scroll event, so a repeated Next past the last
    // record stays silent.
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    bof_ = eof_ = false;
    int moved = 0;
    if (records_.empty()) {
        bof_ = eof_ = true;
    }
    while (!records_.empty() && distance > 0) {
        if (current_ + 1 >= records_.size()) {
            eof_ = true;
            break;
        }
        ++current_;
        ++moved;
        --distance;
    }
    while (!records_.empty() && distance < 0) {
        if (current_ == 0) {
            bof_ = true;
            break;
        }
        --current_;
        --moved;
        ++distance;
    }
    // Reached even when the cursor stood still, because an end flag has changed then.
    DoAfterScroll();
    return moved;
}

int DataSet::RecordCount() const {
    return Active() ? static_cast<int>(records_.size()) : 0;
}

// Reads the record list directly, without moving the cursor or looking at the edit buffer, so a
// change not yet posted is not seen. Record numbers start at 1: number 1 is records_[0].
FieldValue DataSet::RecordValue(int recordNumber, const Field& field) const {
    CheckActive();
    if (recordNumber < 1 || recordNumber > static_cast<int>(records_.size()))
        throw DatabaseError(ErrorKind::Usage, fmt::format("Registro {} fora do conjunto de dados.", recordNumber));
    return FieldValue(field.Definition(), records_[static_cast<std::size_t>(recordNumber - 1)]->Values.at(field.Index()));
}

int DataSet::RecNo() const {
    return records_.empty() ? 0 : static_cast<int>(current_) + 1;
}

void DataSet::SetRecNo(int recordNumber) {
    CheckActive();
    CheckBrowseMode();
    // Has to come before the clamp, whose upper bound of 0 would lie below its lower bound of 1.
    if (records_.empty()) return;
    // Out of range numbers go to the nearest record: among 3 records, 0 leads to the first and 10
    // to the third.
    SetPosition(static_cast<std::size_t>(std::clamp(recordNumber, 1, static_cast<int>(records_.size())) - 1));
    DoAfterScroll();
}

Field* DataSet::FindField(const std::string& name) {
    const std::string key = internal::NormalizeName(name);
    // Data columns come before calculated fields in the list, so a column wins when both have the
    // same normalised name.
    for (Field* field : fieldList_) {
        if (internal::NormalizeName(field->FieldName()) == key) return field;
    }
    return nullptr;
}

Field& DataSet::FieldByName(const std::string& name) {
    Field* field = FindField(name);
    if (field == nullptr)
        throw DatabaseError(ErrorKind::Usage, fmt::format("Campo {} não encontrado.", name));
    return *field;
}

void DataSet::AddCalculatedField(const std::string& name, DataType type, int size) {
    // Fields and record sizes are fixed in Open, so a definition added later would have no place
    // in the records. Definitions survive Close and serve every later Open.
    if (Active()) {
        throw DatabaseError(ErrorKind::Usage,
                            "Campos calculados são criados com o conjunto de dados fechado.");
    }
    const std::string key = internal::NormalizeName(name);
    for (const FieldDefinition& definition : calculatedDefinitions_) {
        if (internal::NormalizeName(definition.Name) == key) {
            throw DatabaseError(ErrorKind::Usage, fmt::format("O campo calculado {} já existe.", name));
        }
    }
    FieldDefinition definition;
    definition.Name = name;
    definition.Type = type;
    definition.Size = size;
    // CheckWritable goes by this flag to allow writes only inside OnCalcFields.
    definition.Calculated = true;
    calculatedDefinitions_.push_back(std::move(definition));
}

std::vector<std::size_t> DataSet::FieldIndexes(const std::string& fieldNames) {
    std::vector<std::size_t> indexes;
    std::size_t start = 0;
    // The bound is inclusive so that the last name, which no semicolon follows, ends the loop
    // through start = end + 1. "ID; NAME" gives two names without blanks; in "ID;" the empty piece
    // at the end is skipped.
    while (start <= fieldNames.size()) {
        std::size_t end = fieldNames.find(';', start);
        if (end == std::string::npos) end = fieldNames.size();
        const std::string name = std::string(platform::text::Trim(fieldNames.substr(start, end - start), " "));
        if (!name.empty()) indexes.push_back(FieldByName(name).Index());
        start = end + 1;
    }
    return indexes;
}

bool DataSet::Locate(const std::string& fieldNames, const std::vector<std::string>& values,
                     LocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const std::vector<std::size_t> indexes = FieldIndexes(fieldNames);
    // Empty pieces of the name list are not counted, so it is the names really found that must
    // equal the values in number.
    if (indexes.size() != values.size() || indexes.empty()) {
        throw DatabaseError(ErrorKind::Usage, fmt::format("Locate recebeu {} campo(s) e {} valor(es).",
                                                          indexes.size(), values.size()));
    }
    std::vector<Value> keys;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const FieldDefinition& definition = fieldList_[indexes[i]]->Definition();
        // Other types are parsed once, before the scan, and compared as typed values. Text is
        // matched from the original string, since the options apply to it alone.
        keys.push_back(IsTextType(definition.Type) ? Value(values[i])
                                                   : internal::ParseText(values[i], definition));
    }
    // Scans from the first record, wherever the cursor is: repeating a call finds the same record
    // again. Without a match the cursor is not moved.
    for (std::size_t position = 0; position < records_.size(); ++position) {
        const Record& record = *records_[position];
        bool matches = true;
        for (std::size_t i = 0; i < indexes.size() && matches; ++i) {
            const FieldDefinition& definition = fieldList_[indexes[i]]->Definition();
            const Value& stored = record.Values[indexes[i]];
            matches = IsTextType(definition.Type) ? MatchesText(stored, values[i], definition, options)
                                                  : internal::CompareValues(stored, keys[i]) == 0;
        }
        if (matches) {
            SetPosition(position);
            DoAfterScroll();
            return true;
        }
    }
    return false;
}

bool DataSet::Locate(const std::string& fieldName, const std::string& value, LocateOptions options) {
    return Locate(fieldName, std::vector<std::string>{value}, options);
}

RecordStatus DataSet::UpdateStatus() const {
    // A filter callback asks about the record being tested, not about the one under the cursor.
    if (state_ == DataSetState::Filter) return calculating_->Status;
    if (state_ == DataSetState::Insert) return RecordStatus::Inserted;
    if (state_ == DataSetState::Edit) return editBuffer_.Status;
    if (records_.empty() || !Active()) return RecordStatus::Unmodified;
    return records_[current_]->Status;
}

std::string DataSet::UpdateError() const {
    switch (state_) {
        case DataSetState::CalcFields:
        case DataSetState::Filter:
            return calculating_->UpdateError;
        case DataSetState::Edit:
        case DataSetState::Insert:
            return editBuffer_.UpdateError;
        case DataSetState::Browse:
            return records_.empty() ? std::string() : records_[current_]->UpdateError;
        case DataSetState::Inactive:
            break;
    }
    return {};
}

std::string DataSet::RecordUpdateError(int recordNumber) const {
    CheckActive();
    if (recordNumber < 1 || recordNumber > static_cast<int>(records_.size()))
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Registro {} fora do conjunto de dados.", recordNumber));
    return records_[static_cast<std::size_t>(recordNumber - 1)]->UpdateError;
}

void DataSet::SetDisplayText(const std::string& fieldName,
                             std::function<std::string(const FieldValue& value)> text) {
    const std::string key = internal::NormalizeName(fieldName);
    // An empty function removes the hook. Entries are kept by normalised name, not by field, so
    // they can be set while closed and remain through Close and Open.
    if (text) {
        displayTexts_[key] = std::move(text);
    } else {
        displayTexts_.erase(key);
    }
    // The stored values are unchanged, but what the sources show may differ now.
    if (Active()) NotifyDataChange(nullptr);
}

std::string DataSet::DisplayTextOf(const Field& field, const FieldValue& value) const {
    if (!displayTexts_.empty()) {
        const auto found = displayTexts_.find(internal::NormalizeName(field.FieldName()));
        if (found != displayTexts_.end()) {
            // A copy: the hook may replace itself.
            const auto text = found->second;
            return text(value);
        }
    }
    return value.AsString();
}

// The reference leads into the record itself, so it is good only until that record is changed,
// replaced or cleared.
const Value& DataSet::ActiveValue(std::size_t index) const {
    switch (state_) {
        case DataSetState::CalcFields:
        case DataSetState::Filter:
            return calculating_->Values[index];
        case DataSetState::Edit:
        case DataSetState::Insert:
            return editBuffer_.Values[index];
        case DataSetState::Browse:
            return records_.empty() ? emptyValues_[index] : records_[current_]->Values[index];
        case DataSetState::Inactive:
            break;
    }
    return kNull;
}

const Value& DataSet::OriginalValue(std::size_t index) const {
    const Record* record = nullptr;
    switch (state_) {
        case DataSetState::CalcFields:
        case DataSetState::Filter:
            record = calculating_;
            break;
        case DataSetState::Edit:
        case DataSetState::Insert:
            record = &editBuffer_;
            break;
        case DataSetState::Browse:
            record = records_.empty() ? nullptr : records_[current_].get();
            break;
        case DataSetState::Inactive:
            break;
    }
    // Original has no entries for calculated fields, whose indexes start past its end, so their
    // original value is null.
    if (record == nullptr || index >= record->Original.size()) return kNull;
    return record->Original[index];
}

void DataSet::CheckWritable(const Field& field) const {
    if (state_ == DataSetState::Filter) {
        throw DatabaseError(
            ErrorKind::Usage,
            fmt::format("O campo {} não pode ser alterado durante a filtragem.", field.FieldName()));
    }
    // This state is tested before the general rules because it turns them round: only calculated
    // fields may be written, though the data set is not in Edit or Insert.
    if (state_ == DataSetState::CalcFields) {
        if (!field.Calculated()) {
            throw DatabaseError(
                ErrorKind::Usage,
                fmt::format("O campo {} não pode ser alterado durante OnCalcFields.", field.FieldName()));
        }
        return;
    }
    if (field.Calculated()) {
        throw DatabaseError(
            ErrorKind::Usage,
            fmt::format("O campo calculado {} só recebe valor em OnCalcFields.", field.FieldName()));
    }
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("O conjunto de dados não está em modo de edição ou inserção "
                                        "(campo {}).",
                                        field.FieldName()));
    }
}

void DataSet::WriteValue(const Field& field, Value value) {
    CheckWritable(field);
    // Writes made by OnCalcFields end here. Going further would start the calculation again from
    // within itself, and would mark the record as modified by the user.
    if (state_ == DataSetState::CalcFields) {
        calculating_->Values[field.Index()] = std::move(value);
        return;
    }
    editBuffer_.Values[field.Index()] = std::move(value);
    modified_ = true;
    // Calculated fields depend on the new value, so they are renewed before the sources are told
    // and read them.
    CalculateFields(editBuffer_);
    NotifyDataChange(&field);
}

void DataSet::CalculateFields(Record& record) {
    if (calculatedDefinitions_.empty()) return;
    // Cleared first, so a field the hook leaves unset becomes null instead of keeping a result
    // from earlier values.
    for (std::size_t index = dataFieldCount_; index < record.Values.size(); ++index)
        record.Values[index] = std::monostate{};
    if (!OnCalcFields) return;
    ReadRecord(record, DataSetState::CalcFields, [this] { OnCalcFields(*this); });
}

bool DataSet::Accepts(const std::function<bool(DataSet&)>& accept, Record& record) {
    bool accepted = false;
    ReadRecord(record, DataSetState::Filter, [&] { accepted = accept(*this); });
    return accepted;
}

void DataSet::ReadRecord(Record& record, DataSetState state, const std::function<void()>& read) {
    // Restores state and record even when the callback throws. Saving the previous pair also lets
    // one read run inside another, such as a calculation started during a filter.
    struct Restore {
        DataSet& dataSet;
        DataSetState state;
        Record* calculating;
        ~Restore() {
            dataSet.state_ = state;
            dataSet.calculating_ = calculating;
        }
    } restore{*this, state_, calculating_};
    calculating_ = &record;
    // Set directly and not through SetState, so the sources are not told of a state that lasts
    // only as long as the callback.
    state_ = state;
    read();
}

}  // namespace database
