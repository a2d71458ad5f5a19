/*
 * Renders a bar through CaptionElement with a div as fallback, its own text first and its child
 * controls after it.
 */
#include "webform/controls/Rectangle.h"

#include "webform/controls/Label.h"

namespace webform {

void Rectangle::Render(RenderContext& context, Element& into) {
    Element& bar = into.Add(CaptionElement(headingLevel_, for_, "div")).Class("wf-bar");
    ApplyCommon(bar);
    bar.Text(text_);
    RenderChildren(context, bar);
}

}  // namespace webform
