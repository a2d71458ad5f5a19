/*
 * Renders a box with the class of its layout and its children inside; a navigation name makes it a
 * labelled nav element instead of a div.
 */
#include "webform/controls/Region.h"

namespace webform {

void Region::Render(RenderContext& context, Element& into) {
    Element& box = into.Add(navigation_.empty() ? "div" : "nav").Class("wf-region");
    if (!navigation_.empty()) box.Attribute("aria-label", navigation_);
    box.Class(layout_ == Layout::Row ? "wf-row" : layout_ == Layout::Grid ? "wf-grid" : "wf-column");
    ApplyCommon(box);
    RenderChildren(context, box);
}

}  // namespace webform
