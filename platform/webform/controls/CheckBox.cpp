#include "webform/controls/CheckBox.h"

#include "webform/Page.h"

namespace webform {

void CheckBox::Render(RenderContext& context, Element& into) {
    Element& label = into.Add("label").Class("wf-check");
    Element& box = label.Add("input").Attribute("type", "checkbox").Attribute("value", "1");
    if (Checked()) box.Flag("checked");
    PrepareInput(context, box);
    label.Text(caption_);
}

void CheckBox::ReadSubmitted(const FormValues& values, const std::string& id) {
    // An unchecked box is absent from the post; it was rendered, so absent means off. A ticked one
    // posts the value it was rendered with, once, and nothing else.
    if (values.Has(id) && (values.Get(id) != "1" || values.GetAll(id).size() > 1))
        throw InputRefused("O campo \"" + FriendlyName() + "\" aceita apenas marcado ou desmarcado.");
    SetChecked(values.Has(id));
}

}  // namespace webform
