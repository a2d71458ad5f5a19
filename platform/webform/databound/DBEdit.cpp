#include "webform/databound/DBEdit.h"

#include "webform/databound/InputLock.h"

namespace webform {

std::string DBEdit::Text() const {
    return FieldText();
}

void DBEdit::SetText(const std::string& text) {
    // A password box rendered empty: an empty post is "no change" by the rendered-value rule.
    if (database::Field* field = FieldForSubmitted(text)) field->SetAsString(text);
}

int DBEdit::EffectiveMaxLength() const {
    if (MaxLength() > 0 || !limitToFieldSize_) return MaxLength();
    const database::Field* field = BoundField();
    if (field == nullptr) return 0;
    const database::DataType type = field->DataType();
    return type == database::DataType::Char || type == database::DataType::Varchar ? field->Size() : 0;
}

std::string DBEdit::RenderedText() const {
    return PasswordPrompt() ? std::string() : Text();
}

void DBEdit::Render(RenderContext& context, Element& into) {
    const bool editable = FieldEditable();
    Element& input = AddInput(into);
    if (const int length = EffectiveMaxLength(); length > 0)
        input.Attribute("maxlength", std::to_string(length));
    {
        const InputLock lock(*this, !editable, InputLock::Kind::ReadOnly);
        PrepareInput(context, input);
    }
    // What the field holds, not a refused text on show: posting that text again is a change to try again.
    if (editable) RememberRendered(RenderedText());
}

}  // namespace webform
