#pragma once

#include "webform/controls/Memo.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// A text area showing a field of the current record; read-only unless the data set is in Edit or Insert.
class DBMemo : public Memo, public FieldBinding {
  public:
    DBMemo(Container& owner, std::string name) : Memo(owner, std::move(name)) {}

    std::string Text() const override;
    /// Takes a submitted text into the field (see FieldBinding for when it is ignored). Throws what the
    /// field's setter throws; the field then keeps its value.
    void SetText(const std::string& text) override;

    void Render(RenderContext& context, Element& into) override;

  protected:
    void RecordChanged() override { ClearRejected(); }
};

}  // namespace webform
