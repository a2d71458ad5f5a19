/*
 * Ties a drop-down list to a record's field, locking it while the field is not editable and
 * remembering the value shown for comparison with the post.
 */
#include "webform/databound/DBComboBox.h"

#include "webform/databound/InputLock.h"

namespace webform {

std::string DBComboBox::Value() const {
    std::string text = FieldText();
    const database::Field* field = BoundField();
    if (field != nullptr && field->DataType() == database::DataType::Char) {
        // "AB   " becomes "AB", and a text of blanks alone becomes empty.
        const auto last = text.find_last_not_of(' ');
        text.erase(last == std::string::npos ? 0 : last + 1);
    }
    return text;
}

void DBComboBox::SetValue(const std::string& value) {
    if (database::Field* field = FieldForSubmitted(value)) field->SetAsString(value);
}

void DBComboBox::Render(RenderContext& context, Element& into) {
    const bool editable = FieldEditable();
    {
        const InputLock lock(*this, !editable, InputLock::Kind::Disabled);
        ComboBox::Render(context, into);
    }
    if (editable) RememberRendered(Value());
}

}  // namespace webform
