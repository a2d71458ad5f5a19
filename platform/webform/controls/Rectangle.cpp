#include "webform/controls/Rectangle.h"

namespace webform {

void Rectangle::Render(RenderContext& context, Element& into) {
    Element& bar = into.Add("div").Class("wf-bar");
    ApplyCommon(bar);
    bar.Text(text_);
    RenderChildren(context, bar);
}

}  // namespace webform
