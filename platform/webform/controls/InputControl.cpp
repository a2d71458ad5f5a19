/*
 * Gives controls with a posted value their shared behaviour: refusing control characters, judging
 * whether a posted box is blank, passing events to the page's handlers and preparing the element.
 * PrepareInput runs during a render and registers the control with the render context, as an input
 * and, where a handler is set, as an event target.
 */
#include "webform/controls/InputControl.h"

#include "webform/Page.h"

namespace webform {

namespace {
// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
bool HasControlCharacter(const std::string& text, bool linesAllowed) {
    // "é" (C3 A9) passes and U+0085 (C2 85) is refused; the no-break space (C2 A0) passes, as its
    // second byte lies above 0x9F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (linesAllowed && (c == '\n' || c == '\r' || c == '\t')) continue;
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}
}  // namespace

void InputControl::RefuseControlCharacters(const std::string& text) const {
    if (HasControlCharacter(text, false))
        throw InputRefused("O campo \"" + FriendlyName() + "\" contém caracteres de controle.");
}

void InputControl::RefuseControlCharactersInLines(const std::string& text) const {
    if (HasControlCharacter(text, true))
        throw InputRefused("O campo \"" + FriendlyName() + "\" contém caracteres de controle.");
}

bool InputControl::PostedBlank(const FormValues& values, const std::string& id) const {
    // Blanks, and the no-break space a paste may bring (U+00A0, two bytes in UTF-8).
    const std::string text = values.Get(id);
    // An empty text skips the loop and counts as blank.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        // At the last byte compare sees one byte only, so a lone C2 does not match and the text
        // counts as filled.
        if (text.compare(i, 2, "\xC2\xA0") == 0) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

void InputControl::HandleEvent(const std::string& kind, const std::string&) {
    if (kind == "submit" && OnSubmit) OnSubmit(this);
    if (kind == "change" && OnChange) OnChange(this);
}

void InputControl::PrepareInput(RenderContext& context, Element& element) {
    ApplyCommon(element);
    element.Attribute("name", HtmlId());
    if (required_ && AcceptsInput()) {
        element.Attribute("data-required", FriendlyName());
        context.RegisterRequired(HtmlId(), *this);
    }
    if (!Enabled()) element.Flag("disabled");
    if (readOnly_) element.Flag("readonly");
    // A locked control keeps its name and flags but is registered neither as input nor as target.
    if (!AcceptsInput()) return;
    context.RegisterInput(HtmlId(), *this);
    // Handlers are looked at here, so they must be set before the render to be marked and
    // registered.
    if (OnSubmit) {
        element.Attribute("data-wf-submit", "");
        context.RegisterTarget(HtmlId(), *this);
    }
    if (OnChange) {
        element.Attribute("data-wf-change", "");
        context.RegisterTarget(HtmlId(), *this);
    }
}

}  // namespace webform
