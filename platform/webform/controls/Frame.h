#pragma once

#include <string>

#include "webform/Component.h"
#include "webform/Control.h"

namespace webform {

/// A reusable group of controls embedded in pages. It owns its components;
/// their ids carry the frame's name and "_".
class Frame : public Control, public Container {
public:
    Frame(webform::Container& owner, std::string name) : Control(owner, std::move(name)) {}

    /// Worked out once: names and owners never change.
    const std::string& IdPrefix() const override {
        if (idPrefix_.empty()) idPrefix_ = HtmlId() + "_";
        return idPrefix_;
    }
    Page* OwningPage() override { return Control::Owner().OwningPage(); }

    void Render(RenderContext& context, Element& into) override;

private:
    mutable std::string idPrefix_;
};

}  // namespace webform
