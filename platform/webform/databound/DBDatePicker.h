#pragma once

#include "webform/controls/DatePicker.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// A date box over a DATE (or TIMESTAMP, by its date) field of the current record; read-only unless the
/// data set is in Edit or Insert.
class DBDatePicker : public DatePicker, public FieldBinding {
  public:
    DBDatePicker(Container& owner, std::string name) : DatePicker(owner, std::move(name)) {}

    /// "dd/mm/yyyy", or empty for NULL.
    std::string Date() const override;
    /// Takes a submitted "dd/mm/yyyy" date into the field; empty stores NULL (see FieldBinding for when it
    /// is ignored). Throws what the field's setter throws.
    void SetDate(const std::string& date) override;

    void Render(RenderContext& context, Element& into) override;

  protected:
    void RecordChanged() override { ClearRejected(); }
};

}  // namespace webform
