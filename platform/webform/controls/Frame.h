#pragma once

#include "webform/Component.h"
#include "webform/Control.h"

namespace webform {

/// A reusable group of controls embedded in pages. It owns its components;
/// their ids carry the frame's name and "_".
class Frame : public Control, public Container {
public:
    Frame(webform::Container& owner, std::string name) : Control(owner, std::move(name)) {}

    std::string IdPrefix() const override { return HtmlId() + "_"; }
    Page* OwningPage() override { return Control::Owner().OwningPage(); }

    void Render(RenderContext& context, Element& into) override;
};

}  // namespace webform
