/*
 * Turns a rendered element into a submit button that posts its control's id as "__event", and runs
 * OnClick when a click is handled.
 */
#include "webform/controls/ClickControl.h"

namespace webform {

void ClickControl::HandleEvent(const std::string& kind, const std::string&) {
    if (kind == "click" && OnClick) OnClick(this);
}

void ClickControl::MakeClickable(RenderContext& context, Element& element) {
    if (!hint_.empty()) element.Attribute("title", hint_);
    if (!Enabled()) {
        element.Flag("disabled");
        return;
    }
    // Without a handler the element is not registered as a target and keeps the type its caller
    // gave it.
    if (!OnClick) return;
    const std::string& id = HtmlId();
    element.Attribute("type", "submit").Attribute("name", "__event").Attribute("value", id);
    element.Attribute("data-wf-click", "");
    if (!confirmation_.empty()) element.Attribute("data-confirm", confirmation_);
    if (!doSubmitValidation_ || discardsInput_) element.Attribute("data-novalidate", "");
    context.RegisterTarget(id, *this);
}

}  // namespace webform
