/*
 * Each render first overwrites the label's caption with the field's text.
 */
#include "webform/databound/DBLabel.h"

namespace webform {

void DBLabel::Render(RenderContext& context, Element& into) {
    SetCaption(FieldText());
    Label::Render(context, into);
}

}  // namespace webform
