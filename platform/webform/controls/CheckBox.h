#pragma once

#include "webform/controls/InputControl.h"

namespace webform {

/// A check box with a caption.
class CheckBox : public InputControl {
public:
    CheckBox(Container& owner, std::string name, std::string caption = {})
        : InputControl(owner, std::move(name)), caption_(std::move(caption)) {}

    virtual bool Checked() const { return checked_; }
    virtual void SetChecked(bool checked) { checked_ = checked; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;
    /// A check box always has its value; unticked it is simply not posted.
    bool PostedBlank(const FormValues&, const std::string&) const override { return false; }

private:
    std::string caption_;
    bool checked_ = false;
};

}  // namespace webform
