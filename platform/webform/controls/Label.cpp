#include "webform/controls/Label.h"

namespace webform {

void Label::Render(RenderContext&, Element& into) {
    Element& span = into.Add("span").Class("wf-label");
    ApplyCommon(span);
    span.Text(caption_);
}

}  // namespace webform
