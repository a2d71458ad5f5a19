/*
 * Draws a plain captioned button, leaving it to MakeClickable to turn it into a submitting one.
 */
#include "webform/controls/Button.h"

namespace webform {

void Button::Render(RenderContext& context, Element& into) {
    Element& button = into.Add("button").Attribute("type", "button").Class(LookClass());
    ApplyCommon(button);
    MakeClickable(context, button);
    button.Text(caption_);
}

}  // namespace webform
