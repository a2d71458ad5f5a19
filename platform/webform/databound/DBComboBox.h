#pragma once

#include "webform/controls/ComboBox.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// A drop-down list whose choice is a field of the current record, stored as the item's text; read-only
/// unless the data set is in Edit or Insert.
class DBComboBox : public ComboBox, public FieldBinding {
  public:
    DBComboBox(Container& owner, std::string name) : ComboBox(owner, std::move(name)) {}

    /// The field's text (a CHAR field without its padding).
    std::string Value() const override;
    /// Takes a submitted choice into the field; no choice stores NULL (see FieldBinding for when it is
    /// ignored). Throws what the field's setter throws.
    void SetValue(const std::string& value) override;

    void Render(RenderContext& context, Element& into) override;
};

}  // namespace webform
