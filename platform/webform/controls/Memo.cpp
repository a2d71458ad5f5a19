/*
 * Renders a text area and reads it back with its line breaks brought to LF. A refused text, while
 * one is kept, is shown in place of the stored one.
 */
#include "webform/controls/Memo.h"

namespace webform {

void Memo::Render(RenderContext& context, Element& into) {
    Element& area = into.Add("textarea").Class("wf-memo").Attribute("rows", std::to_string(rows_));
    PrepareInput(context, area);
    area.Text(RejectedText() ? *RejectedText() : Text());
}

void Memo::ReadSubmitted(const FormValues& values, const std::string& id) {
    // A post without the box leaves the text unchanged.
    if (!values.Has(id)) return;
    std::string text = values.Get(id);
    // Browsers send CRLF; the site keeps LF.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    RefuseControlCharactersInLines(text);
    SetText(text);
}

}  // namespace webform
