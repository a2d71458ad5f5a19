/*
 * Reads stored rows directly by position, leaving the current record alone.
 */
#include "webform/databound/RecordReader.h"

namespace webform {

std::size_t RecordReader::Count(const database::DataSet& dataSet) {
    // Naming the member through the derived class grants access; the pointer then works on any
    // DataSet.
    constexpr auto rows = &RecordReader::records_;
    return dataSet.Active() ? (dataSet.*rows).size() : 0;
}

database::FieldValue RecordReader::Read(const database::DataSet& dataSet, std::size_t position,
                                        const database::Field& field) {
    constexpr auto rows = &RecordReader::records_;
    return database::FieldValue(field.Definition(), (dataSet.*rows).at(position)->Values.at(field.Index()));
}

}  // namespace webform
