/*
 * Renders a caption as a heading, a label tied to a control or a plain element. CaptionElement
 * makes the choice, and a valid heading level wins over a named control.
 */
#include "webform/controls/Label.h"

namespace webform {

namespace {
bool Shown(const Control& control) {
    // A visible control inside a hidden parent counts as hidden, so the whole chain of parents is
    // walked.
    for (const Control* at = &control; at != nullptr; at = at->Parent())
        if (!at->Visible()) return false;
    return true;
}
}  // namespace

Element CaptionElement(int headingLevel, const Control* named, const char* fallbackTag) {
    // Other levels, such as 0 or 7, fall through to the choices below.
    if (headingLevel >= 1 && headingLevel <= 6) {
        Element heading("h" + std::to_string(headingLevel));
        heading.Class("wf-heading");
        return heading;
    }
    // A label for a control the page does not show would name nothing.
    if (named != nullptr && Shown(*named)) {
        Element label("label");
        label.Attribute("for", named->HtmlId());
        return label;
    }
    return Element(fallbackTag);
}

void Label::Render(RenderContext&, Element& into) {
    Element& text = into.Add(CaptionElement(headingLevel_, for_, "span")).Class("wf-label");
    ApplyCommon(text);
    text.Text(caption_);
}

}  // namespace webform
