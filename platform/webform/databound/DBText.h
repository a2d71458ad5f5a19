#pragma once

#include "webform/controls/TextLines.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// The text of a field of the current record, line breaks kept; never an input.
class DBText : public TextLines, public FieldBinding {
  public:
    DBText(Container& owner, std::string name) : TextLines(owner, std::move(name)) {}

    /// Renders the field's lines (none without a field).
    void Render(RenderContext& context, Element& into) override;
};

}  // namespace webform
