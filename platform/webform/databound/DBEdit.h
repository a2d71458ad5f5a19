#pragma once

#include "webform/controls/Edit.h"
#include "webform/databound/FieldBinding.h"

namespace webform {

/// An edit box showing a field of the current record. It renders read-only unless the data set is in
/// Edit or Insert; a password box never sends the stored text to the browser.
class DBEdit : public Edit, public FieldBinding {
  public:
    DBEdit(Container& owner, std::string name) : Edit(owner, std::move(name)) {}

    /// The field's text (for a password box too: it stays on the server).
    std::string Text() const override;
    /// Takes a submitted text into the field (see FieldBinding for when it is ignored; a password box
    /// ignores an empty one). Throws what the field's setter throws (DatabaseError: TextTooLong,
    /// InvalidValue; EncodingError); the field then keeps its value.
    void SetText(const std::string& text) override;

    /// While on (the default) and MaxLength() is 0, the box takes at most the text field's Size.
    bool LimitToFieldSize() const { return limitToFieldSize_; }
    void SetLimitToFieldSize(bool limit) { limitToFieldSize_ = limit; }
    /// The limit the box renders: MaxLength(), else the field's Size as above; 0 for none.
    int EffectiveMaxLength() const;

    void Render(RenderContext& context, Element& into) override;

  protected:
    /// The limit the box renders, the field's size included: a longer text is refused naming the box.
    int SubmittedLengthLimit() const override { return EffectiveMaxLength(); }
    void RecordChanged() override { ClearRejected(); }
    /// Empty for a password box.
    std::string RenderedText() const override;

  private:
    bool limitToFieldSize_ = true;
};

}  // namespace webform
