#include "webform/controls/Frame.h"

namespace webform {

void Frame::Render(RenderContext& context, Element& into) {
    Element& box = into.Add("div").Class("wf-frame");
    ApplyCommon(box);
    // The frame's height is the least it takes; its bars may need more.
    if (Height() > 0) box.Style("height", "auto").Style("min-height", std::to_string(Height()) + "px");
    for (const auto& component : Components()) {
        auto* control = dynamic_cast<Control*>(component.get());
        if (control && control->Parent() == nullptr && control->Visible()) control->Render(context, box);
    }
    RenderChildren(context, box);
}

}  // namespace webform
