#include "webform/Component.h"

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

}  // namespace webform
