#pragma once

#include <optional>
#include <string>

#include "database/Field.h"
#include "webform/databound/DataSourceBinding.h"

namespace webform {

/// The link of a control to one field of a data source's current record.
///
/// A posted value is taken only for the record and state it was rendered for, only while the data set
/// is in Edit or Insert, and only when it differs from what was rendered: the control never starts an
/// edit itself, and a value nobody touched leaves the record unmodified.
class FieldBinding : public DataSourceBinding {
  public:
    /// The field's name in the data set (case-insensitive).
    void SetDataField(std::string name) { dataField_ = std::move(name); }
    const std::string& DataField() const { return dataField_; }

    /// The bound field of the open data set; nullptr when unbound, closed or without a field of that name.
    database::Field* BoundField() const;

  protected:
    /// The field's text; empty without a field.
    std::string FieldText() const;
    /// Whether the control renders as an input: the field exists, is no calculated one, and the data set
    /// is in Edit or Insert.
    bool FieldEditable() const;
    /// Remembers what an editable render showed, in the form the post gives it back.
    void RememberRendered(std::string shown) { rendered_ = std::move(shown); }
    /// The field to write a submitted value into, or nullptr when the value is to be ignored (not
    /// editable, not rendered for this record and state, or unchanged).
    database::Field* FieldForSubmitted(const std::string& submitted) const;

    /// Another record or state: what was rendered or refused for the last one no longer applies.
    virtual void RecordChanged() {}

    void DataSetStateChanged() override {
        rendered_.reset();
        RecordChanged();
    }
    void DataSetDataChanged(const database::Field* field) override {
        if (field != nullptr) return;
        rendered_.reset();
        RecordChanged();
    }

  private:
    std::string dataField_;
    std::optional<std::string> rendered_;
};

}  // namespace webform
