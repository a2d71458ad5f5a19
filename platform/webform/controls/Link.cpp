/*
 * Renders the caption as a button with the link's class, which MakeClickable turns into a click
 * target.
 */
#include "webform/controls/Link.h"

namespace webform {

void Link::Render(RenderContext& context, Element& into) {
    Element& link = into.Add("button").Attribute("type", "button").Class("wf-link");
    ApplyCommon(link);
    MakeClickable(context, link);
    link.Text(caption_);
}

}  // namespace webform
