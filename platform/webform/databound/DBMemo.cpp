#include "webform/databound/DBMemo.h"

#include "webform/databound/InputLock.h"

namespace webform {

namespace {
// The post brings LF line ends: a stored CRLF text comes back unchanged only when compared the same way.
std::string WithLineFeeds(std::string text) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}
}  // namespace

std::string DBMemo::Text() const {
    return FieldText();
}

void DBMemo::SetText(const std::string& text) {
    if (database::Field* field = FieldForSubmitted(text)) field->SetAsString(text);
}

void DBMemo::Render(RenderContext& context, Element& into) {
    const bool editable = FieldEditable();
    {
        const InputLock lock(*this, !editable, InputLock::Kind::ReadOnly);
        Memo::Render(context, into);
    }
    if (editable) RememberRendered(WithLineFeeds(Text()));
}

}  // namespace webform
