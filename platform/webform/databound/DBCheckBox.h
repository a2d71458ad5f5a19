#pragma once

#include "webform/controls/CheckBox.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// A check box over a field of the current record that stores one text when ticked and another when not
/// (a BOOLEAN field stores true and false); disabled unless the data set is in Edit or Insert.
class DBCheckBox : public CheckBox, public FieldBinding {
  public:
    DBCheckBox(Container& owner, std::string name, std::string caption = {})
        : CheckBox(owner, std::move(name), std::move(caption)) {}

    /// The text stored when ticked ("1" unless set); a field holding it shows ticked.
    const std::string& ValueChecked() const { return valueChecked_; }
    void SetValueChecked(std::string value) { valueChecked_ = std::move(value); }
    /// The text stored when not ticked ("0" unless set).
    const std::string& ValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(std::string value) { valueUnchecked_ = std::move(value); }

    bool Checked() const override;
    /// Takes a submitted state into the field (see FieldBinding for when it is ignored). Throws what the
    /// field's setter throws.
    void SetChecked(bool checked) override;

    void Render(RenderContext& context, Element& into) override;

  private:
    std::string valueChecked_ = "1";
    std::string valueUnchecked_ = "0";
};

}  // namespace webform
