#pragma once

#include "webform/controls/ClickControl.h"

namespace webform {

/// A push button with a caption.
class Button : public ClickControl {
public:
    Button(Container& owner, std::string name, std::string caption = {})
        : ClickControl(owner, std::move(name)), caption_(std::move(caption)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    void Render(RenderContext& context, Element& into) override;

protected:
    /// The style sheet's class for this kind of captioned click.
    virtual const char* LookClass() const { return "wf-button"; }

private:
    std::string caption_;
};

}  // namespace webform
