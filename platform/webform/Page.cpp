#include "webform/Page.h"

#include "webform/Session.h"

namespace webform {

Page::Page(std::string className) : className_(std::move(className)) {
    name_ = className_.empty() ? std::string() : className_.substr(1);
}

Page::~Page() = default;

Session& Page::GetSession() const { return Session::Current(); }

Element Page::RenderBody(Session& session) {
    RenderContext context(session);
    Element body("div");
    body.Class("wf-page").Attribute("id", "wf-page-" + name_);
    for (const auto& component : Components()) {
        auto* control = dynamic_cast<Control*>(component.get());
        if (control && control->Parent() == nullptr && control->Visible()) control->Render(context, body);
    }
    targets_ = context.TakeTargets();
    inputs_ = context.TakeInputs();
    return body;
}

std::string Page::FocusId() const {
    return activeControl_ && activeControl_->Visible() ? activeControl_->HtmlId() : std::string();
}

void Page::ApplySubmitted(const FormValues& values) {
    // Copied: a value's setter may change what the page shows.
    const auto inputs = inputs_;
    for (const auto& [id, control] : inputs) control->ReadSubmitted(values, id);
}

bool Page::Dispatch(const std::string& id, const std::string& kind, const std::string& argument) {
    const auto found = targets_.find(id);
    if (found == targets_.end()) return false;
    // The handler may release this page or re-render it: nothing below may touch members.
    found->second->HandleEvent(kind, argument);
    return true;
}

}  // namespace webform
