/*
 * Shows a long query as one list while holding a single page of it. Positions are 0-based over the
 * whole query and record numbers 1-based; windowStart_ is the position of the first row held, and
 * current_ counts from there. Navigation, Locate by key and FindNearest work out a position and
 * give it to Hold, which reads another page when needed and corrects total_. Bounds and scroll
 * events come after Hold, since it raises none itself and may change the count.
 */
#include "database/PagedDataSet.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/NamedParameters.h"
#include "database/internal/ValueConversion.h"

namespace database {

namespace {

// Compares names trimmed and normalized on both sides, so different spellings of one field still
// match.
bool SameField(const std::string& left, const std::string& right) {
    return internal::NormalizeName(std::string(platform::text::Trim(left, " "))) ==
           internal::NormalizeName(std::string(platform::text::Trim(right, " ")));
}

}  // namespace

PagedDataSet::PagedDataSet(Connection& connection, std::unique_ptr<Source> source)
    : ClientDataSet(connection), database_(connection), source_(std::move(source)) {}

// An order chosen while the data set was closed is kept; the source's default fills in only when
// none was set.
StatementResult PagedDataSet::LoadData() {
    if (order_.empty()) order_ = source_->DefaultOrder();
    total_ = source_->Count(database_);
    windowStart_ = 0;
    StatementResult page = source_->Rows(database_, order_, 0, pageSize_);
    CountAsRead(0, page.Rows.size());
    return page;
}

// With pages of 10, 4 rows read from position 20 set total_ to 24, while 10 rows raise a total_ of
// 25 to 30. No further count query is needed.
void PagedDataSet::CountAsRead(std::int64_t start, std::size_t rows) {
    const auto end = start + static_cast<std::int64_t>(rows);
    // Rows come and go between the count and a page: a short page is the last, a full one ends no earlier.
    if (static_cast<int>(rows) < pageSize_)
        total_ = end;
    else
        total_ = std::max(total_, end);
}

// Positions outside the list are clamped, and an empty list gives position 0. readAgain forces a
// read even when the page start is unchanged, for callers that know the rows or their order
// changed. With no records held, the page is read at each call.
void PagedDataSet::Hold(std::int64_t position, bool readAgain) {
    position = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(total_ - 1, 0));
    std::int64_t start = PageOf(position);
    if (!readAgain && start == windowStart_ && !records_.empty()) {
        SetPosition(static_cast<std::size_t>(position - windowStart_));
        return;
    }
    StatementResult page = source_->Rows(database_, order_, start, pageSize_);
    if (page.Rows.empty() && start > 0) {
        // Rows went since they were counted: the list as it is now.
        total_ = source_->Count(database_);
        // The target is worked out again from the new count: if position 30 was wanted and 25 rows
        // remain, it becomes 24, on the page starting at 20.
        position = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(total_ - 1, 0));
        start = PageOf(position);
        page = source_->Rows(database_, order_, start, pageSize_);
    }
    CountAsRead(start, page.Rows.size());
    windowStart_ = start;
    ReplaceRows(std::move(page.Rows), static_cast<std::size_t>(position - start));
}

void PagedDataSet::MoveTo(std::int64_t position) {
    Hold(position);
    DoAfterScroll();
}

void PagedDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    Hold(0);
    // total_ is tested after Hold, which may have found the list emptied or grown.
    SetBounds(true, total_ == 0);
    DoAfterScroll();
}

void PagedDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    Hold(total_ - 1);
    SetBounds(total_ == 0, true);
    DoAfterScroll();
}

// Returns the distance really moved. From record 24 of 25, a distance of 5 wants position 28, Hold
// clamps it to 24, and the result is 1 with the end bound set. Landing exactly on the last record
// leaves that bound unset.
int PagedDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && Eof()) || (distance < 0 && Bof())) return 0;
    if (total_ == 0) {
        SetBounds(true, true);
        DoAfterScroll();
        return 0;
    }
    const std::int64_t from = RecNo() - 1;
    const std::int64_t wanted = from + distance;
    Hold(wanted);
    const std::int64_t to = RecNo() - 1;
    SetBounds(wanted < 0, wanted > total_ - 1);
    DoAfterScroll();
    return static_cast<int>(to - from);
}

int PagedDataSet::RecordCount() const {
    return Active() ? static_cast<int>(total_) : 0;
}

int PagedDataSet::RecNo() const {
    return records_.empty() ? 0 : static_cast<int>(windowStart_ + static_cast<std::int64_t>(current_)) + 1;
}

// Numbers outside the list go to the nearest end through Hold's clamping; an empty list returns
// without a scroll event.
void PagedDataSet::SetRecNo(int recordNumber) {
    CheckActive();
    CheckBrowseMode();
    if (total_ == 0) return;
    MoveTo(std::int64_t{recordNumber} - 1);
}

// Translates to the numbering the base class uses: with windowStart_ at 20, record 23 becomes 3.
int PagedDataSet::HeldRecordNumber(int recordNumber) const {
    const std::int64_t index = recordNumber - 1 - windowStart_;
    if (!Active() || index < 0 || index >= static_cast<std::int64_t>(records_.size()))
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("Registro {} fora da página do conjunto de dados.", recordNumber));
    return static_cast<int>(index) + 1;
}

FieldValue PagedDataSet::RecordValue(int recordNumber, const Field& field) const {
    return ClientDataSet::RecordValue(HeldRecordNumber(recordNumber), field);
}

std::string PagedDataSet::RecordUpdateError(int recordNumber) const {
    return ClientDataSet::RecordUpdateError(HeldRecordNumber(recordNumber));
}

bool PagedDataSet::Locate(const std::string& fieldNames, const std::vector<std::string>& values,
                          LocateOptions options) {
    // Only an exact search by the key field can be answered by the source; other searches go to
    // the base class and see just the page held.
    if (values.size() != 1 || options.PartialKey || !SameField(fieldNames, source_->KeyField()))
        return ClientDataSet::Locate(fieldNames, values, options);
    CheckActive();
    CheckBrowseMode();
    const Value key = internal::ParseText(values[0], FieldByName(source_->KeyField()).Definition());
    // A text that does not parse to an integer, such as an empty one read as NULL, finds nothing.
    const auto* number = std::get_if<std::int64_t>(&key);
    if (number == nullptr) return false;
    const auto position = source_->PositionOf(database_, order_, *number);
    if (!position) return false;
    // Counted afresh: the row may be one added since the list was counted.
    if (*position >= total_) total_ = source_->Count(database_);
    MoveTo(*position);
    return true;
}

void PagedDataSet::Delete() {
    // State and position are taken before the base class deletes, as both describe the record
    // about to go. A record still being inserted is not in total_, so dropping it needs no new
    // count or read.
    const bool inserting = State() == DataSetState::Insert;
    const std::int64_t at = RecNo() - 1;
    ClientDataSet::Delete();
    if (inserting) return;
    // The row leaves the list as the database has it now.
    total_ = source_->Count(database_);
    // The same page start now holds different rows, hence the forced read. If the last record was
    // deleted, clamping makes the new last one current.
    Hold(at, true);
    NotifyDataChange(nullptr);
}

void PagedDataSet::SetIndexFieldNames(const std::string& fieldNames) {
    std::string field(platform::text::Trim(fieldNames, " "));
    if (field.empty()) field = source_->DefaultOrder();
    if (field.find(';') != std::string::npos)
        throw DatabaseError(ErrorKind::Usage, "A lista paginada é ordenada por um único campo.");
    if (!Active()) {
        order_ = field;
        return;
    }
    CheckBrowseMode();
    FieldByName(field);
    if (SameField(field, order_)) return;
    const std::string before = order_;
    // The new order must be in place before the position is asked for, because the key's position
    // depends on it. If a query throws, the old name is put back so that order_ still describes
    // the rows held.
    order_ = field;
    try {
        std::optional<std::int64_t> position;
        if (!records_.empty())
            position = source_->PositionOf(
                database_, order_, FieldByName(source_->KeyField()).AsInteger());
        // Forced, since the same page start means other rows under another order. A key no longer
        // found falls back to the first record.
        Hold(position.value_or(0), true);
    } catch (...) {
        order_ = before;
        throw;
    }
    NotifyDataChange(nullptr);
}

void PagedDataSet::FindNearest(const std::vector<std::string>& values) {
    CheckActive();
    CheckBrowseMode();
    if (values.size() != 1)
        throw DatabaseError(ErrorKind::Usage,
                            fmt::format("FindNearest recebeu {} valor(es) para 1 campo de ordem.", values.size()));
    // The number of rows before the match is also its 0-based position. If all 25 rows come before
    // the text, the result is 25 and the move goes to 24, the last record.
    const std::int64_t before = source_->RowsBefore(database_, order_, values[0]);
    if (before >= total_) total_ = std::max(total_, source_->Count(database_));
    MoveTo(std::min(before, total_ - 1));
}

}  // namespace database
