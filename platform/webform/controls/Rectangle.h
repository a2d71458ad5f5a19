#pragma once

#include "webform/Control.h"

namespace webform {

/// A coloured bar with a line of text.
class Rectangle : public Control {
public:
    Rectangle(Container& owner, std::string name, std::string text = {})
        : Control(owner, std::move(name)), text_(std::move(text)) {}

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string text_;
};

}  // namespace webform
