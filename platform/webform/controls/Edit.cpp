#include "webform/controls/Edit.h"

#include <stdexcept>

#include "webform/Page.h"

namespace webform {

std::string LimitCharacters(const std::string& text, int characters) {
    if (characters <= 0) return text;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

std::string Edit::ShownText() const {
    if (!RejectedText()) return RenderedText();
    // A password is never sent back to the browser, typed or stored.
    return passwordPrompt_ ? std::string() : *RejectedText();
}

Element& Edit::AddInput(Element& into) const {
    Element& input = into.Add("input").Class("wf-edit");
    input.Attribute("type", passwordPrompt_ ? "password" : "text");
    input.Attribute("value", ShownText());
    if (!autocomplete_.empty()) input.Attribute("autocomplete", autocomplete_);
    return input;
}

void Edit::Render(RenderContext& context, Element& into) {
    Element& input = AddInput(into);
    if (maxLength_ > 0) input.Attribute("maxlength", std::to_string(maxLength_));
    PrepareInput(context, input);
}

void Edit::ReadSubmitted(const FormValues& values, const std::string& id) {
    if (!values.Has(id)) return;
    const std::string text = values.Get(id);
    // No control character can be typed into a one-line box, a line break neither: such a text is
    // refused whole, never changed into another.
    RefuseControlCharacters(text);
    // The browser keeps to the limit; a longer value was not typed there and is refused whole.
    if (const int limit = SubmittedLengthLimit(); limit > 0 && LimitCharacters(text, limit) != text)
        throw InputRefused("O campo \"" + FriendlyName() + "\" aceita no máximo " + std::to_string(limit) +
                           " caracteres.");
    SetText(text);
}

}  // namespace webform
