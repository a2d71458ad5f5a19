/*
 * Ties a check box to a record's field: Checked reads the field and SetChecked writes it. Render
 * locks the box unless the field is editable and remembers the state it showed, against which a
 * later post is compared.
 */
#include "webform/databound/DBCheckBox.h"

#include "webform/databound/InputLock.h"

namespace webform {

namespace {
// How the rendered state is remembered for the comparison with the post.
std::string StateText(bool checked) {
    return checked ? "checked" : "";
}

std::string WithoutTrailingBlanks(std::string text) {
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}
}  // namespace

bool DBCheckBox::Checked() const {
    const database::Field* field = BoundField();
    if (field == nullptr || field->IsNull()) return false;
    if (field->DataType() == database::DataType::Boolean) return field->AsBoolean();
    // Blanks at the end are ignored on both sides, so "1  " from a padded field matches "1".
    return WithoutTrailingBlanks(field->AsString()) == WithoutTrailingBlanks(valueChecked_);
}

void DBCheckBox::SetChecked(bool checked) {
    database::Field* field = FieldForSubmitted(StateText(checked));
    // No field comes back when the submitted state is to be ignored.
    if (field == nullptr) return;
    if (field->DataType() == database::DataType::Boolean)
        field->SetAsBoolean(checked);
    else
        field->SetAsString(checked ? valueChecked_ : valueUnchecked_);
}

void DBCheckBox::Render(RenderContext& context, Element& into) {
    const bool editable = FieldEditable();
    const bool checked = Checked();
    {
        // The lock covers just the base class's render, within this block.
        const InputLock lock(*this, !editable, InputLock::Kind::Disabled);
        CheckBox::Render(context, into);
    }
    if (editable) RememberRendered(StateText(checked));
}

}  // namespace webform
