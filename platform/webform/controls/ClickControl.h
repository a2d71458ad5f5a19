#pragma once

#include "webform/Control.h"

namespace webform {

/// A control that posts a click: buttons, links, image buttons.
class ClickControl : public Control {
public:
    ClickControl(Container& owner, std::string name) : Control(owner, std::move(name)) {}

    NotifyEvent OnClick;

    /// Asked in the browser before the click is sent; declining sends nothing.
    const std::string& Confirmation() const { return confirmation_; }
    void SetConfirmation(std::string text) { confirmation_ = std::move(text); }
    /// Whether the browser checks required boxes before sending the click.
    bool DoSubmitValidation() const { return doSubmitValidation_; }
    void SetDoSubmitValidation(bool check) { doSubmitValidation_ = check; }
    /// A click that drops what the page's boxes hold (a cancel): the posted values are not taken, and the
    /// browser checks no required box.
    void SetDiscardsInput(bool discards) { discardsInput_ = discards; }
    bool TakesInput(const std::string&, const std::string&) const override { return !discardsInput_; }
    bool ChecksRequired(const std::string& kind, const std::string&) const override {
        return kind == "click" && doSubmitValidation_ && !discardsInput_;
    }
    const std::string& Hint() const { return hint_; }
    void SetHint(std::string hint) { hint_ = std::move(hint); }

    void HandleEvent(const std::string& kind, const std::string& argument) override;

protected:
    /// Makes the element a submit button for this control (when it has a
    /// handler and is enabled) and registers it as a target.
    void MakeClickable(RenderContext& context, Element& element);

private:
    std::string confirmation_;
    std::string hint_;
    bool doSubmitValidation_ = true;
    bool discardsInput_ = false;
};

}  // namespace webform
