#pragma once

#include "webform/Control.h"

namespace webform {

/// A line of plain text. A label that names a control is tied to it: a click on it focuses the
/// control, and readers say it with the control.
class Label : public Control {
public:
    Label(Container& owner, std::string name, std::string caption = {})
        : Control(owner, std::move(name)), caption_(std::move(caption)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    /// The control this label names (null: none). It stays the page's or frame's to own.
    Control* For() const { return for_; }
    void SetFor(Control* control) { for_ = control; }
    /// 1 to 6 makes the text a heading of that level (0: plain text).
    int HeadingLevel() const { return headingLevel_; }
    void SetHeadingLevel(int level) { headingLevel_ = level; }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string caption_;
    Control* for_ = nullptr;
    int headingLevel_ = 0;
};

/// The element of a caption: a heading of that level, else a label tied to the named control while
/// it is shown, else fallbackTag.
Element CaptionElement(int headingLevel, const Control* named, const char* fallbackTag);

}  // namespace webform
