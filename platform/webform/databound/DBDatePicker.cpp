/*
 * Ties a date box to a record's field, read-only while the field is not editable, and remembers
 * the date shown for comparison with the post.
 */
#include "webform/databound/DBDatePicker.h"

#include "webform/databound/InputLock.h"

namespace webform {

// An empty field text gives an empty date, as substr from 0 accepts short texts.
std::string DBDatePicker::Date() const {
    // A timestamp reads "dd/mm/yyyy hh:mm:ss": the box shows its date.
    return FieldText().substr(0, 10);
}

void DBDatePicker::SetDate(const std::string& date) {
    if (database::Field* field = FieldForSubmitted(date)) field->SetAsString(date);
}

void DBDatePicker::Render(RenderContext& context, Element& into) {
    const bool editable = FieldEditable();
    {
        const InputLock lock(*this, !editable, InputLock::Kind::ReadOnly);
        DatePicker::Render(context, into);
    }
    if (editable) RememberRendered(Date());
}

}  // namespace webform
