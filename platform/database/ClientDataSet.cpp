/*
 * Keeps a query's rows in memory, records what is changed in them, and writes those changes back
 * one statement at a time. Loaded rows are shared records: natural_ holds them in query order,
 * records_ is the filtered and sorted view of the same pointers, and log_ lists the records with a
 * pending change. An edit works on editBuffer_ until PostRecord moves it into a record, logs it
 * and rebuilds the view. Apply turns log entries into SQL, and RestoreApplied makes them pending
 * again if the transaction rolls back. Methods that rebuild the view or apply changes first end an
 * edit in progress.
 */
#include "database/ClientDataSet.h"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "common/Text.h"
#include "database/internal/NamedParameters.h"
#include "database/internal/ValueConversion.h"

namespace database {

namespace {

// Compares the first count values. Callers pass DataFieldCount() to leave calculated values out:
// with count 2, {1, 2, 9} equals {1, 2}. A list shorter than count is reported as different, so
// the iterators below stay in range.
bool SameData(const std::vector<Value>& left, const std::vector<Value>& right, std::size_t count) {
    if (left.size() < count || right.size() < count) return false;
    return std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(count), right.begin());
}

/// A CHAR value compares without its padding.
Value ComparableKey(const Value& value, const FieldDefinition& definition) {
    if (definition.Type == DataType::Char) {
        if (const auto* text = std::get_if<std::string>(&value))
            return std::string(platform::text::TrimEnd(*text));
    }
    return value;
}

}  // namespace

ClientDataSet::ClientDataSet(Connection& connection) : connection_(connection) {}

// Closes first, because the rows and pending changes held belong to the old query. The parameter
// list is then rebuilt from the names found in the new text.
void ClientDataSet::SetCommandText(const std::string& text) {
    Close();
    commandText_ = text;
    params_.Rebuild(internal::ToPositional(text).Names);
}

// Parses the command text on each load and lays out the parameter values by the occurrences of
// that same parse, so the SQL and its value list agree.
StatementResult ClientDataSet::LoadData() {
    const internal::PositionalSql positional = internal::ToPositional(commandText_);
    return connection_.Execute(positional.Sql, params_.ValuesFor(positional.Occurrences));
}

// Takes the freshly read order as natural_ before the view is built, since RebuildView reads from
// natural_ and overwrites records_. Index names stored while closed are resolved here, when the
// fields are known.
void ClientDataSet::Loaded() {
    natural_ = records_;
    log_.clear();
    indexFields_ = FieldIndexes(indexFieldNames_);
    RebuildView(nullptr);
    // Each opening gets its own token, so a rollback hook registered during an earlier opening
    // finds its token expired and leaves the new rows alone.
    openToken_ = std::make_shared<ClientDataSet*>(this);
}

// Dropping the token disarms the rollback hooks still registered with a transaction. filter_ and
// indexFieldNames_ are kept, and Loaded uses them at the next opening.
void ClientDataSet::Closing() {
    openToken_.reset();
    natural_.clear();
    log_.clear();
    indexFields_.clear();
    editing_.reset();
    insertBefore_.reset();
}

// The order given becomes the new natural order. The rows are shown exactly as passed; the filter
// and index order take part again at the next RebuildView.
void ClientDataSet::ReplaceRows(std::vector<std::vector<Value>> rows, std::size_t current) {
    records_ = MakeRecords(std::move(rows));
    natural_ = records_;
    log_.clear();
    editing_.reset();
    insertBefore_.reset();
    SetPosition(current);
}

// Derives records_ from natural_ by filtering, then sorting, then finding keep again. The work is
// done on a local list, so an exception from the filter leaves the old view and position in place.
// If keep is null or was filtered out, the position becomes the first record.
void ClientDataSet::RebuildView(const RecordPointer& keep) {
    std::vector<RecordPointer> view;
    if (filter_) {
        // A copy: the filter may replace itself.
        const auto accept = filter_;
        for (const RecordPointer& record : natural_) {
            if (Accepts(accept, *record)) view.push_back(record);
        }
    } else {
        view = natural_;
    }
    if (!indexFields_.empty()) {
        // A stable sort keeps records with equal index fields in natural order: sorting (B,1),
        // (A,2), (B,3) by the letter gives (A,2), (B,1), (B,3).
        std::stable_sort(
            view.begin(), view.end(), [this](const RecordPointer& left, const RecordPointer& right) {
                for (const std::size_t index : indexFields_) {
                    const int order = internal::CompareValues(left->Values[index], right->Values[index]);
                    if (order != 0) return order < 0;
                }
                return false;
            });
    }
    records_ = std::move(view);
    const auto found = std::find(records_.begin(), records_.end(), keep);
    SetPosition(found == records_.end() ? 0 : static_cast<std::size_t>(found - records_.begin()));
}

void ClientDataSet::CheckBrowseMode() {
    if (State() != DataSetState::Edit && State() != DataSetState::Insert) return;
    // Observers are told before modified_ is read, so a value they write in response still decides
    // between posting and cancelling.
    NotifyUpdateData();
    if (modified_) {
        PostRecord();
    } else {
        Cancel();
    }
}

// Prepares an empty buffer and enters Insert state; no list changes until PostRecord. An exception
// from BeforeInsert comes before any of this, and one from OnNewRecord is undone below.
void ClientDataSet::BeginInsert(bool append) {
    CheckActive();
    CheckBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    editBuffer_ = Record{};
    editBuffer_.Values.assign(Fields().size(), std::monostate{});
    editBuffer_.Status = RecordStatus::Inserted;
    // Remembers the neighbouring record rather than its index, since positions in the view and in
    // natural_ differ under a filter or sort. Null means the end of natural_, for Append and for
    // an empty view.
    insertBefore_ = append || records_.empty() ? nullptr : records_[current_];
    modified_ = false;
    SetState(DataSetState::Insert);
    try {
        if (OnNewRecord) OnNewRecord(*this);
        CalculateFields(editBuffer_);
    } catch (...) {
        // Reached when OnNewRecord or the calculation throws, an abort included: the buffer is
        // dropped and Browse state restored before the exception goes on.
        DiscardEdit();
        SetState(DataSetState::Browse);
        throw;
    }
    // Values OnNewRecord gave are defaults: a record nobody touched is dropped when the user moves on.
    modified_ = false;
    if (AfterInsert) AfterInsert(*this);
    NotifyDataChange(nullptr);
}

void ClientDataSet::Insert() {
    BeginInsert(false);
}

void ClientDataSet::Append() {
    BeginInsert(true);
}

void ClientDataSet::Edit() {
    CheckActive();
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) return;
    if (records_.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit) BeforeEdit(*this);
    // The buffer is a copy, so the shared record keeps its values until PostRecord, and cancelling
    // just discards the copy. editing_ holds the record that the post will write to.
    editing_ = records_[current_];
    editBuffer_ = *editing_;
    modified_ = false;
    SetState(DataSetState::Edit);
    if (AfterEdit) AfterEdit(*this);
}

void ClientDataSet::Post() {
    CheckActive();
    if (State() != DataSetState::Edit && State() != DataSetState::Insert) return;
    NotifyUpdateData();
    PostRecord();
}

// Moves the buffer into the data. BeforePost and the required check run before anything is
// changed, so if either throws, the state and the buffer stay as they were and the user can
// correct the record and post again.
void ClientDataSet::PostRecord() {
    if (BeforePost) BeforePost(*this);
    for (std::size_t index = 0; index < DataFieldCount(); ++index) {
        const Field& field = *Fields()[index];
        if (field.Required() && IsNull(editBuffer_.Values[index])) {
            throw DatabaseError(ErrorKind::InvalidValue,
                                fmt::format("O campo {} precisa ter um valor.", field.FieldName()));
        }
    }
    RecordPointer posted;
    if (State() == DataSetState::Insert) {
        posted = std::make_shared<Record>(std::move(editBuffer_));
        // An inserted record has no database row yet, so it has no original values until Apply
        // succeeds.
        posted->Original.clear();
        posted->Status = RecordStatus::Inserted;
        // A null insertBefore_ puts the record at the end. So does a neighbour that is no longer
        // in natural_, because the search then returns end().
        const auto before = std::find(natural_.begin(), natural_.end(), insertBefore_);
        natural_.insert(insertBefore_ ? before : natural_.end(), posted);
        LogChange(posted);
    } else {
        posted = editing_;
        // Posting an edit that changed nothing leaves status and log untouched.
        if (!SameData(posted->Values, editBuffer_.Values, editBuffer_.Values.size())) {
            posted->Values = std::move(editBuffer_.Values);
            // A record is logged at its first change and keeps that place. With 5 in the database,
            // posting 7 sets Modified and logs it, posting 8 adds no entry, and posting 5 again
            // takes it out. An Inserted record stays Inserted whatever is edited.
            if (posted->Status == RecordStatus::Unmodified) {
                posted->Status = RecordStatus::Modified;
                LogChange(posted);
            } else if (posted->Status == RecordStatus::Modified &&
                       SameData(posted->Values, posted->Original, DataFieldCount())) {
                // Edited back to what the database holds: nothing left to send.
                posted->Status = RecordStatus::Unmodified;
                DropFromLog(posted);
            }
        }
    }
    DiscardEdit();
    // The new values may change the record's sorted place or make the filter reject it. In the
    // latter case it stays in natural_ and the view goes to its first record.
    RebuildView(posted);
    SetState(DataSetState::Browse);
    if (AfterPost) AfterPost(*this);
    NotifyDataChange(nullptr);
}

// Clears what belongs to an edit or insert but not the state, which callers set themselves.
void ClientDataSet::DiscardEdit() {
    editBuffer_ = Record{};
    modified_ = false;
    editing_.reset();
    insertBefore_.reset();
}

void ClientDataSet::Cancel() {
    CheckActive();
    if (State() != DataSetState::Edit && State() != DataSetState::Insert) return;
    if (BeforeCancel) BeforeCancel(*this);
    DiscardEdit();
    SetState(DataSetState::Browse);
    if (AfterCancel) AfterCancel(*this);
    NotifyDataChange(nullptr);
}

// Takes the record out of both lists but keeps it alive through the log if the database must still
// hear of it. A record being inserted is just cancelled, and an edit is cancelled before its
// record is deleted.
void ClientDataSet::Delete() {
    CheckActive();
    if (State() == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (State() == DataSetState::Edit) Cancel();
    if (records_.empty()) throw DatabaseError(ErrorKind::Usage, "Não há registro para excluir.");
    if (BeforeDelete) BeforeDelete(*this);
    const RecordPointer victim = records_[current_];
    const auto place = std::find(natural_.begin(), natural_.end(), victim);
    if (place != natural_.end()) {
        // The successor has to be read before the erase. CancelUpdates uses it to put the record
        // back in its place.
        victim->FollowedBy = std::next(place) != natural_.end() ? *std::next(place) : nullptr;
        natural_.erase(place);
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(current_));
    // The database does not know a pending insert, so its deletion leaves nothing to send. A
    // Modified record is already logged and keeps its entry, which becomes a delete once the
    // status changes below.
    if (victim->Status == RecordStatus::Inserted) {
        DropFromLog(victim);
    } else {
        if (victim->Status == RecordStatus::Unmodified) LogChange(victim);
    }
    victim->Status = RecordStatus::Deleted;
    // Stays at the same index, now the next record, or steps back from the end: with three
    // records, deleting index 2 gives min(2, 1) = 1.
    SetPosition(records_.empty() ? 0 : std::min(current_, records_.size() - 1));
    if (AfterDelete) AfterDelete(*this);
    DoAfterScroll();
}

// Collects the distinct source tables of the data fields. Columns without one, such as
// expressions, are ignored, so they do not prevent updating; two different tables give an empty
// name.
std::string ClientDataSet::UpdateTableName() const {
    std::set<std::string> tables;
    for (std::size_t index = 0; index < DataFieldCount(); ++index) {
        const std::string& relation = Fields()[index]->RelationName();
        if (!relation.empty()) tables.insert(relation);
    }
    return tables.size() == 1 ? *tables.begin() : std::string();
}

// A column can be sent if it is not calculated, comes from the target table and has a name there.
bool ClientDataSet::Writable(std::size_t index, const std::string& table) const {
    const Field& field = *Fields()[index];
    return !field.Calculated() && field.RelationName() == table && !field.OriginName().empty();
}

// Builds and runs one statement for a record. Updates and deletes match the row by its original
// column values, so a row someone else has changed is not found and the change is reported as a
// conflict instead of overwriting theirs.
void ClientDataSet::ApplyChange(const RecordPointer& record, const std::string& table, const ApplyTarget& target) {
    std::string sql;
    std::vector<Value> parameters;
    std::string where;
    std::vector<Value> whereParameters;
    if (record->Status != RecordStatus::Inserted) {
        for (std::size_t index = 0; index < DataFieldCount(); ++index) {
            const DataType type = Fields()[index]->DataType();
            // Blobs are left out of the search condition, though a changed blob is still written
            // by an update. "is not distinct from" is used because "=" does not match null with
            // null.
            if (!Writable(index, table) || type == DataType::Blob || type == DataType::BlobText) continue;
            where += where.empty() ? " where " : " and ";
            where += internal::QuoteIdentifier(Fields()[index]->OriginName()) + " is not distinct from ?";
            whereParameters.push_back(record->Original[index]);
        }
        // Without a condition the update or delete would hit every row of the table.
        if (where.empty()) {
            throw DatabaseError(
                ErrorKind::Usage,
                fmt::format("A tabela {} não tem colunas que identifiquem o registro.", table));
        }
    }
    if (record->Status == RecordStatus::Inserted) {
        std::string columns;
        std::string markers;
        for (std::size_t index = 0; index < DataFieldCount(); ++index) {
            // Null fields are left out of the insert, so the table's own column defaults can
            // apply. When no field has a value, the statement becomes "default values".
            if (!Writable(index, table) || IsNull(record->Values[index])) continue;
            columns +=
                (columns.empty() ? "" : ", ") + internal::QuoteIdentifier(Fields()[index]->OriginName());
            markers += markers.empty() ? "?" : ", ?";
            parameters.push_back(record->Values[index]);
        }
        sql = "insert into " + internal::QuoteIdentifier(table) +
              (columns.empty() ? " default values" : " (" + columns + ") values (" + markers + ")");
    } else if (record->Status == RecordStatus::Modified) {
        std::string assignments;
        for (std::size_t index = 0; index < DataFieldCount(); ++index) {
            if (!Writable(index, table) || record->Values[index] == record->Original[index]) continue;
            assignments += (assignments.empty() ? "" : ", ") +
                           internal::QuoteIdentifier(Fields()[index]->OriginName()) + " = ?";
            parameters.push_back(record->Values[index]);
        }
        // The change touched no writable column, so nothing is sent. Apply takes the normal return
        // as success and removes the record from the log.
        if (assignments.empty()) return;
        sql = "update " + internal::QuoteIdentifier(table) + " set " + assignments + where;
    } else {
        sql = "delete from " + internal::QuoteIdentifier(table) + where;
    }
    // Markers are filled in text order, so the values of "set" come before those of "where".
    // Changing NAME from A to B in row 1 (columns ID and NAME) sends B, 1, A.
    parameters.insert(parameters.end(), whereParameters.begin(), whereParameters.end());
    const StatementResult result = target.run(sql, parameters);
    if (result.RowsAffected == 0) {
        throw DatabaseError(
            ErrorKind::UpdateConflict,
            fmt::format("O registro não foi encontrado na tabela {}: foi alterado ou excluído por outro "
                        "usuário.",
                        table));
    }
}

int ClientDataSet::ApplyUpdates(int maxErrors) {
    ApplyTarget target{[this](const std::string& sql, const std::vector<Value>& parameters) {
                           return connection_.Execute(sql, parameters);
                       },
                       nullptr};
    // Outside an explicit transaction each statement commits at once, so there is nothing to undo
    // and atRollback stays null.
    if (connection_.InTransaction())
        target.atRollback = [this](std::function<void()> undo) { connection_.AtRollback(std::move(undo)); };
    return Apply(maxErrors, target);
}

int ClientDataSet::ApplyUpdates(int maxErrors, const Executor& on) {
    // The records and their original values were read through this data set's connection, so an
    // executor on another one is refused before anything is sent.
    if (&on.GetConnection() != &connection_)
        throw DatabaseError(ErrorKind::Usage, "As alterações só podem ser gravadas na conexão do conjunto de dados.");
    ApplyTarget target{[&on](const std::string& sql, const std::vector<Value>& parameters) {
                           return on.Execute(sql, parameters);
                       },
                       nullptr};
    if (on.GetTransaction())
        target.atRollback = [&on](std::function<void()> undo) { on.AtRollback(std::move(undo)); };
    return Apply(maxErrors, target);
}

// Sends the log in order. An edit in progress is posted first so it goes along. An empty log
// returns before the table check, so a data set over several tables can be applied when nothing is
// pending.
int ClientDataSet::Apply(int maxErrors, const ApplyTarget& target) {
    CheckActive();
    CheckBrowseMode();
    if (log_.empty()) return 0;
    const std::string table = UpdateTableName();
    if (table.empty()) {
        throw DatabaseError(ErrorKind::Usage,
                            "As colunas deste conjunto de dados não vêm de uma única tabela: as "
                            "alterações não podem ser gravadas.");
    }
    std::shared_ptr<AppliedBatch> batch;
    if (target.atRollback) {
        // Registered before the first change goes, so a connection lost halfway still restores what went.
        batch = std::make_shared<AppliedBatch>();
        // The hook shares the batch, so it sees entries added after its registration. It holds the
        // data set through the weak token, because the transaction may outlast it.
        target.atRollback([batch, token = std::weak_ptr<ClientDataSet*>(openToken_)] {
            if (const auto owner = token.lock()) (**owner).RestoreApplied(*batch);
        });
    }
    int errors = 0;
    // Iterates over a copy, because each success erases from log_.
    for (const RecordPointer& record : std::vector<RecordPointer>(log_)) {
        const UpdateKind kind = record->Status == RecordStatus::Inserted   ? UpdateKind::Insert
                                : record->Status == RecordStatus::Modified ? UpdateKind::Modify
                                                                           : UpdateKind::Delete;
        try {
            ApplyChange(record, table, target);
        } catch (const DatabaseError& error) {
            // With the connection lost, later statements would fail too. The exception leaves this
            // record and the rest in the log, and those already sent are out of it.
            if (error.Kind() == ErrorKind::ConnectionFailure) throw;
            record->UpdateError = error.what();
            ++errors;
            if (OnReconcileError) OnReconcileError(*this, error, kind);
            // With maxErrors 0 the first failure stops the loop, with 2 the third does, and a
            // negative value lets it run through. The failed record remains in the log with its
            // error text.
            if (maxErrors >= 0 && errors > maxErrors) break;
            continue;
        }
        // Saved before the status and original values are overwritten below, as RestoreApplied
        // needs the earlier ones.
        if (batch) batch->push_back({record, record->Status, record->Original, record->LogOrder});
        std::erase(log_, record);
        record->UpdateError.clear();
        if (record->Status != RecordStatus::Deleted) {
            // What was sent is now what the database holds, so it becomes the base for the next
            // comparison. Calculated values behind the data fields are not copied.
            record->Original.assign(record->Values.begin(),
                                    record->Values.begin() + static_cast<std::ptrdiff_t>(DataFieldCount()));
            record->Status = RecordStatus::Unmodified;
        }
    }
    return errors;
}

// The counter just grows, so appending keeps log_ sorted by LogOrder. PutBackInLog relies on that
// for its binary search.
void ClientDataSet::LogChange(const RecordPointer& record) {
    record->LogOrder = ++lastLogOrder_;
    log_.push_back(record);
}

void ClientDataSet::DropFromLog(const RecordPointer& record) {
    std::erase(log_, record);
    record->UpdateError.clear();
}

// The record may already be logged again for a later change, so that entry goes first; this avoids
// a duplicate and keeps the list sorted for the search. Putting order 7 into 2, 5, 9 places it
// before 9.
void ClientDataSet::PutBackInLog(const RecordPointer& record) {
    std::erase(log_, record);
    const auto place = std::upper_bound(
        log_.begin(), log_.end(), record->LogOrder,
        [](std::uint64_t order, const RecordPointer& logged) { return order < logged->LogOrder; });
    log_.insert(place, record);
}

// Merges the saved state with whatever happened to each record since the apply. Current values are
// kept; status, original values and log place go back. For example, 5 changed to 7 and applied has
// original 7; after the rollback it is 5 again and the record is Modified.
void ClientDataSet::RestoreApplied(const AppliedBatch& batch) {
    for (const AppliedChange& change : batch) {
        const RecordPointer& record = change.Target;
        // Deleted in memory since the apply (pending, or applied too).
        const bool deletedSince = record->Status == RecordStatus::Deleted;
        record->UpdateError.clear();
        if (change.Status == RecordStatus::Inserted) {
            if (deletedSince) {
                // Inserted and deleted again: nothing for the database to know.
                DropFromLog(record);
                continue;
            }
            // Edits made since the apply are folded in: the record goes back to one pending insert
            // carrying its current values.
            record->Status = RecordStatus::Inserted;
            record->Original.clear();
        } else {
            record->Original = change.Original;
            // A deletion wins, whether it was the change applied or was made afterwards, since the
            // row is back in the database and must still be removed.
            record->Status = change.Status == RecordStatus::Deleted || deletedSince ? RecordStatus::Deleted
                                                                                    : RecordStatus::Modified;
            if (record->Status == RecordStatus::Modified &&
                SameData(record->Values, record->Original, DataFieldCount())) {
                // Edited back since to what the database holds again.
                record->Status = RecordStatus::Unmodified;
                DropFromLog(record);
                continue;
            }
        }
        record->LogOrder = change.LogOrder;
        PutBackInLog(record);
    }
    // The edit buffer copied status and original values when the edit began, so it is brought in
    // line with the restored record.
    if (editing_) {
        editBuffer_.Status = editing_->Status;
        editBuffer_.Original = editing_->Original;
    }
    // A filter may read the records' status.
    if (filter_) RebuildView(records_.empty() ? nullptr : records_[current_]);
    NotifyDataChange(nullptr);
}

void ClientDataSet::CancelUpdates() {
    CheckActive();
    // Discards the edit directly, because CheckBrowseMode would post a modified one.
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) {
        DiscardEdit();
        SetState(DataSetState::Browse);
    }
    const RecordPointer current = records_.empty() ? nullptr : records_[current_];
    // Latest first, so each deleted record finds the successor it had when it went.
    for (auto change = log_.rbegin(); change != log_.rend(); ++change) {
        const RecordPointer& record = *change;
        record->UpdateError.clear();
        if (record->Status == RecordStatus::Inserted) {
            std::erase(natural_, record);
            continue;
        }
        if (record->Status == RecordStatus::Deleted) {
            RecordPointer successor = record->FollowedBy;
            // A successor may itself be deleted and not yet back, so its own link is followed.
            // From A B C D, modify C, then delete B and C: B is handled first, skips C and goes
            // before D, then C goes before D, giving A B C D.
            while (successor && std::find(natural_.begin(), natural_.end(), successor) == natural_.end())
                successor = successor->FollowedBy;
            natural_.insert(
                successor ? std::find(natural_.begin(), natural_.end(), successor) : natural_.end(), record);
            record->FollowedBy.reset();
        }
        // Original values cover the data fields, so calculated ones are worked out again
        // afterwards.
        std::copy(record->Original.begin(), record->Original.end(), record->Values.begin());
        record->Status = RecordStatus::Unmodified;
        CalculateFields(*record);
    }
    log_.clear();
    RebuildView(current);
    NotifyDataChange(nullptr);
}

void ClientDataSet::SetFilter(std::function<bool(DataSet&)> accept) {
    if (!Active()) {
        filter_ = std::move(accept);
        return;
    }
    CheckBrowseMode();
    // After the swap, accept holds the old filter, which the catch block puts back if the new one
    // throws during the rebuild.
    std::swap(filter_, accept);
    try {
        RebuildView(records_.empty() ? nullptr : records_[current_]);
    } catch (...) {
        filter_ = std::move(accept);
        throw;
    }
    NotifyDataChange(nullptr);
}

void ClientDataSet::SetIndexFieldNames(const std::string& fieldNames) {
    if (!Active()) {
        indexFieldNames_ = fieldNames;
        return;
    }
    CheckBrowseMode();
    // Resolved before either member is assigned, so an unknown name throws and leaves the previous
    // order in force.
    indexFields_ = FieldIndexes(fieldNames);
    indexFieldNames_ = fieldNames;
    RebuildView(records_.empty() ? nullptr : records_[current_]);
    NotifyDataChange(nullptr);
}

// Scans the view from the start for the first record not below the keys. Fewer values than index
// fields are allowed and compare just the leading ones. The keys are converted before the position
// moves, so a value that cannot be parsed leaves it where it was.
void ClientDataSet::FindNearest(const std::vector<std::string>& values) {
    CheckActive();
    CheckBrowseMode();
    if (indexFields_.empty()) {
        throw DatabaseError(ErrorKind::Usage,
                            "FindNearest precisa de uma ordem definida por SetIndexFieldNames.");
    }
    if (values.empty() || values.size() > indexFields_.size()) {
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("FindNearest recebeu {} valor(es) para {} campo(s) de ordem.",
                                        values.size(), indexFields_.size()));
    }
    std::vector<Value> keys;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldDefinition& definition = Fields()[indexFields_[i]]->Definition();
        // Padding is trimmed from CHAR keys here and from the records' values below, so both sides
        // compare alike.
        keys.push_back(IsTextType(definition.Type) ? ComparableKey(values[i], definition)
                                                   : internal::ParseText(values[i], definition));
    }
    std::size_t position = records_.empty() ? 0 : records_.size() - 1;
    for (std::size_t candidate = 0; candidate < records_.size(); ++candidate) {
        int order = 0;
        // Later fields count only while the earlier ones are equal. For keys (B,3) over (A,1),
        // (B,2), (B,5), the first two compare lower and the third higher, so position 2 is chosen.
        for (std::size_t i = 0; i < keys.size() && order == 0; ++i) {
            const std::size_t index = indexFields_[i];
            order = internal::CompareValues(
                ComparableKey(records_[candidate]->Values[index], Fields()[index]->Definition()), keys[i]);
        }
        if (order >= 0) {
            position = candidate;
            break;
        }
    }
    SetPosition(position);
    DoAfterScroll();
}

void ClientDataSet::FindNearest(const std::string& value) {
    FindNearest(std::vector<std::string>{value});
}

}  // namespace database
