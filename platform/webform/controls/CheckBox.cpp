#include "webform/controls/CheckBox.h"

namespace webform {

void CheckBox::Render(RenderContext& context, Element& into) {
    Element& label = into.Add("label").Class("wf-check");
    Element& box = label.Add("input").Attribute("type", "checkbox").Attribute("value", "1");
    if (Checked()) box.Flag("checked");
    PrepareInput(context, box);
    label.Text(caption_);
}

void CheckBox::ReadSubmitted(const FormValues& values, const std::string& id) {
    // An unchecked box is absent from the post; it was rendered, so absent means off.
    SetChecked(values.Has(id));
}

}  // namespace webform
