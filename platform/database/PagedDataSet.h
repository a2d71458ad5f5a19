#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/ClientDataSet.h"

namespace database {

/// A client data set that holds one page of its query's rows at a time, in the order the database keeps
/// for a field: record numbers, RecordCount, navigation, FindNearest and Locate by the key count over the
/// whole query, and a move to a record on another page reads that page. A session keeps one page of rows,
/// not the whole list.
///
/// The current record can be edited and deleted as in a ClientDataSet, with its events; its rows are never
/// applied (what BeforeDelete writes is the data set's user's). After a delete the page is read again as
/// the database has it. RecordValue and RecordUpdateError reach only the records of the page held: a grid
/// over it shows pages of PageSize() rows.
class PagedDataSet : public ClientDataSet {
  public:
    /// Where the rows come from; each throws DatabaseError.
    class Source {
      public:
        virtual ~Source() = default;
        /// How many rows the query has.
        virtual std::int64_t Count(Connection& connection) = 0;
        /// At most count rows from the 0-based position first on, in the order of orderField. Throws
        /// DatabaseError (Usage) for a field the source cannot order by.
        virtual StatementResult Rows(Connection& connection, const std::string& orderField, std::int64_t first,
                                     int count) = 0;
        /// How many rows come before the first whose orderField is equal to or after text in that order.
        virtual std::int64_t RowsBefore(Connection& connection, const std::string& orderField,
                                        const std::string& text) = 0;
        /// The 0-based position of the row with this key in that order; nothing when the query has none.
        virtual std::optional<std::int64_t> PositionOf(Connection& connection, const std::string& orderField,
                                                       std::int64_t key) = 0;
        /// The field that identifies a row (Locate by it asks the database).
        virtual std::string KeyField() const = 0;
        /// The order before SetIndexFieldNames (and after it is given an empty text).
        virtual std::string DefaultOrder() const = 0;
    };

    PagedDataSet(Connection& connection, std::unique_ptr<Source> source);

    /// Rows on a page (10 unless set); takes effect at the next page read.
    int PageSize() const { return pageSize_; }
    void SetPageSize(int rows) { pageSize_ = rows > 0 ? rows : 1; }
    /// The 1-based record number of the first record of the page held; 0 when empty.
    int PageStart() const { return IsEmpty() ? 0 : static_cast<int>(windowStart_) + 1; }

    void First() override;
    void Last() override;
    int MoveBy(int distance) override;
    int RecordCount() const override;
    int RecNo() const override;
    void SetRecNo(int recordNumber) override;
    FieldValue RecordValue(int recordNumber, const Field& field) const override;
    std::string RecordUpdateError(int recordNumber) const override;
    /// By the key field alone (exactly, one value): the record wherever it is in the query. By any other
    /// fields: among the records of the page held.
    bool Locate(const std::string& fieldNames, const std::vector<std::string>& values,
                LocateOptions options = {}) override;
    using DataSet::Locate;
    void Delete() override;
    /// The order of the rows (one field the source can order by); the current record stays current.
    void SetIndexFieldNames(const std::string& fieldNames) override;
    /// The first record whose order field is equal to or after the text in the database's order (the last
    /// when none is). One value: the order has one field.
    void FindNearest(const std::vector<std::string>& values) override;
    using ClientDataSet::FindNearest;

  protected:
    StatementResult LoadData() override;

  private:
    /// Holds the page of the record at the 0-based position (clamped to the records there are) and makes
    /// it current, without events.
    void Hold(std::int64_t position, bool readAgain = false);
    /// Keeps the count true to a page of rows just read from the 0-based start.
    void CountAsRead(std::int64_t start, std::size_t rows);
    /// Moves to the record at the 0-based position, with AfterScroll.
    void MoveTo(std::int64_t position);
    std::int64_t PageOf(std::int64_t position) const { return position / pageSize_ * pageSize_; }
    /// The number among the records held of the record at that number in the whole query. Throws
    /// DatabaseError (Usage) for one not held.
    int HeldRecordNumber(int recordNumber) const;

    Connection& database_;
    std::unique_ptr<Source> source_;
    std::string order_;
    int pageSize_ = 10;
    std::int64_t total_ = 0;
    std::int64_t windowStart_ = 0;
};

}  // namespace database
