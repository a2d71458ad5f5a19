#pragma once

#include "webform/Control.h"

namespace webform {

/// A coloured bar with a line of text. Like a label, it may be a heading or name a control.
class Rectangle : public Control {
public:
    Rectangle(Container& owner, std::string name, std::string text = {})
        : Control(owner, std::move(name)), text_(std::move(text)) {}

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    /// The control this bar names (null: none), as Label::SetFor.
    void SetFor(Control* control) { for_ = control; }
    /// 1 to 6 makes the bar a heading of that level (0: none).
    void SetHeadingLevel(int level) { headingLevel_ = level; }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string text_;
    Control* for_ = nullptr;
    int headingLevel_ = 0;
};

}  // namespace webform
