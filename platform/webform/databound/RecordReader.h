#pragma once

#include <cstddef>

#include "database/DataSet.h"
#include "database/FieldValue.h"

namespace webform {

/// Reads a field of any record of a data set without moving its current record. The data set offers no
/// such read: scrolling to each row would run AfterScroll and every data-change observer (and end an
/// edit), which a grid showing a page of rows must not do. It reads the rows the data set holds, in the
/// order it shows them; this is the one place that knows them.
class RecordReader : private database::DataSet {
public:
    RecordReader() = delete;

    /// The number of records the data set holds (an inserted record not yet posted is not among them).
    static std::size_t Count(const database::DataSet& dataSet);
    /// The field's value in the record at 0-based position (as stored, not as being edited). The position
    /// must be below Count().
    static database::FieldValue Read(const database::DataSet& dataSet, std::size_t position,
                                     const database::Field& field);
};

}  // namespace webform
