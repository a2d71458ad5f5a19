#pragma once

#include "webform/Control.h"

namespace webform {

/// A line of plain text.
class Label : public Control {
public:
    Label(Container& owner, std::string name, std::string caption = {})
        : Control(owner, std::move(name)), caption_(std::move(caption)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string caption_;
};

}  // namespace webform
