#include "webform/controls/InputControl.h"

namespace webform {

void InputControl::HandleEvent(const std::string& kind, const std::string&) {
    if (kind == "submit" && OnSubmit) OnSubmit(this);
    if (kind == "change" && OnChange) OnChange(this);
}

void InputControl::PrepareInput(RenderContext& context, Element& element) {
    ApplyCommon(element);
    element.Attribute("name", HtmlId());
    if (required_ && AcceptsInput()) element.Attribute("data-required", FriendlyName());
    if (!Enabled()) element.Flag("disabled");
    if (readOnly_) element.Flag("readonly");
    if (!AcceptsInput()) return;
    context.RegisterInput(HtmlId(), *this);
    if (OnSubmit) {
        element.Attribute("data-wf-submit", "");
        context.RegisterTarget(HtmlId(), *this);
    }
    if (OnChange) {
        element.Attribute("data-wf-change", "");
        context.RegisterTarget(HtmlId(), *this);
    }
}

}  // namespace webform
