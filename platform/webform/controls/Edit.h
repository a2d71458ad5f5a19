#pragma once

#include "webform/controls/InputControl.h"

namespace webform {

/// A one-line edit box.
class Edit : public InputControl {
public:
    Edit(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text) { text_ = text; }

    /// Characters are hidden while typed.
    bool PasswordPrompt() const { return passwordPrompt_; }
    void SetPasswordPrompt(bool password) { passwordPrompt_ = password; }
    /// 0 is no limit. The server enforces it too.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length; }
    /// What the browser may fill the box with ("username", "current-password", "new-password", ...);
    /// empty leaves it to the browser.
    const std::string& Autocomplete() const { return autocomplete_; }
    void SetAutocomplete(std::string hint) { autocomplete_ = std::move(hint); }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

protected:
    /// The most characters a posted text may have (0: no limit): the limit the box renders.
    virtual int SubmittedLengthLimit() const { return maxLength_; }
    /// What the box shows: a password box never sends a password back to the browser.
    virtual std::string RenderedText() const { return passwordPrompt_ ? std::string() : Text(); }
    /// What the box shows now: a refused text as typed, else RenderedText().
    std::string ShownText() const;
    /// The input element of the box: its kind, what it shows and the browser's fill hint.
    Element& AddInput(Element& into) const;

private:
    std::string text_;
    bool passwordPrompt_ = false;
    int maxLength_ = 0;
    std::string autocomplete_;
};

/// Cuts a UTF-8 text after `characters` characters.
std::string LimitCharacters(const std::string& text, int characters);

}  // namespace webform
