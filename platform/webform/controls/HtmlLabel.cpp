/*
 * Puts the label's HTML into a div as it is, unescaped.
 */
#include "webform/controls/HtmlLabel.h"

namespace webform {

void HtmlLabel::Render(RenderContext&, Element& into) {
    Element& span = into.Add("div").Class("wf-html");
    ApplyCommon(span);
    span.RawHtml(html_);
}

}  // namespace webform
