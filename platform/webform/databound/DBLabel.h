#pragma once

#include "webform/controls/Label.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// A line of plain text showing a field of the current record; never an input.
class DBLabel : public Label, public FieldBinding {
  public:
    DBLabel(Container& owner, std::string name) : Label(owner, std::move(name)) {}

    /// Renders the field's text (empty without a field).
    void Render(RenderContext& context, Element& into) override;
};

}  // namespace webform
