/*
 * Ends the life of owned components, singly or with their whole container. A removal first takes
 * away the control's layout children, then detaches it, has the page forget it and whatever it
 * owns, and only then gives up ownership.
 */
#include "webform/Component.h"

#include <algorithm>
#include <stdexcept>

#include "webform/Page.h"
#include "webform/Session.h"

namespace webform {

Container::~Container() {
    // Later components may observe earlier ones: release in reverse order.
    while (!components_.empty()) components_.pop_back();
}

Component* Container::FindComponent(const std::string& name) const {
    for (const auto& component : components_)
        if (component->Name() == name) return component.get();
    return nullptr;
}

void Container::Forget(const Control& control) {
    if (Page* page = OwningPage()) page->Forget(control);
}

void Container::ForgetTree(Control& control) {
    Forget(control);
    // A frame is a control and a container at once, so the cast finds its own components and the
    // walk goes down through nested frames.
    if (auto* inner = dynamic_cast<Container*>(&control)) {
        for (const auto& component : inner->Components())
            if (auto* owned = dynamic_cast<Control*>(component.get())) inner->ForgetTree(*owned);
    }
}

void Container::RemoveComponent(Component& component) {
    const auto found = std::find_if(components_.begin(), components_.end(),
                                    [&](const auto& owned) { return owned.get() == &component; });
    if (found == components_.end())
        throw std::invalid_argument("O componente " + component.Name() + " não pertence a este contêiner.");
    if (auto* control = dynamic_cast<Control*>(&component)) {
        // Loops over a copy, because each child's removal calls LeaveParent, which erases it from
        // the original list. A child may belong to another container, so its own owner removes it.
        for (Control* child : std::vector<Control*>(control->LayoutChildren()))
            child->Owner().RemoveComponent(*child);
        control->LeaveParent();
        ForgetTree(*control);
    }
    // Found again: removing the layout children may have moved it.
    const auto owned = std::find_if(components_.begin(), components_.end(),
                                    [&](const auto& item) { return item.get() == &component; });
    // Moved out before the erase, so erasing the slot destroys nothing; without a current session
    // the component dies when this method returns.
    std::unique_ptr<Component> removed = std::move(*owned);
    components_.erase(owned);
    if (Session* session = Session::CurrentOrNull()) session->Discard(std::move(removed));
}

}  // namespace webform
