#include "webform/controls/Edit.h"

#include <stdexcept>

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

void Edit::Render(RenderContext& context, Element& into) {
    Element& input = into.Add("input").Class("wf-edit");
    input.Attribute("type", passwordPrompt_ ? "password" : "text");
    input.Attribute("value", RenderedText());
    if (maxLength_ > 0) input.Attribute("maxlength", std::to_string(maxLength_));
    PrepareInput(context, input);
}

void Edit::ReadSubmitted(const FormValues& values, const std::string& id) {
    if (!values.Has(id)) return;
    std::string text = values.Get(id);
    // Line breaks cannot be typed into a one-line box.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    // The browser keeps to the limit; a longer value was not typed there and is refused whole.
    if (maxLength_ > 0 && LimitCharacters(text, maxLength_) != text)
        throw std::invalid_argument("O campo \"" + FriendlyName() + "\" aceita no máximo " + std::to_string(maxLength_) +
                                    " caracteres.");
    SetText(text);
}

}  // namespace webform
