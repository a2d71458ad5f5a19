/*
 * Declares a multi-line box that holds its own text. Rendering and reading go through the virtual
 * Text and SetText, so a subclass that overrides both can keep the text elsewhere.
 */
#pragma once

#include "webform/controls/InputControl.h"

namespace webform {

/// A multi-line edit box (text area).
class Memo : public InputControl {
public:
    Memo(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text) { text_ = text; }
    int Rows() const { return rows_; }
    void SetRows(int rows) { rows_ = rows; }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::string text_;
    // The visible height, not a limit on the lines typed.
    int rows_ = 4;
};

}  // namespace webform
