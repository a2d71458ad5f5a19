#pragma once

#include <optional>
#include <string>

#include "webform/Control.h"

namespace webform {

/// A control whose value comes back with the post: edit boxes, lists, check
/// boxes. Data-bound kinds override the value accessors.
class InputControl : public Control {
public:
    InputControl(Container& owner, std::string name) : Control(owner, std::move(name)) {}

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    /// A required box is checked in the browser before a click is sent; the
    /// warning names it by its friendly name. A box that takes no input
    /// (read-only or disabled) is never required.
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }
    const std::string& FriendlyName() const { return friendlyName_.empty() ? Name() : friendlyName_; }
    void SetFriendlyName(std::string name) { friendlyName_ = std::move(name); }

    /// A posted text the control refused: it is shown again as typed until the next post reads the box
    /// (or, for a bound box, until the record changes), so nothing the user typed is lost.
    const std::optional<std::string>& RejectedText() const { return rejected_; }
    void KeepRejected(std::string text) { rejected_ = std::move(text); }
    void ClearRejected() { rejected_.reset(); }

    /// Runs when the user presses Enter in the control.
    NotifyEvent OnSubmit;
    /// Runs after a post changed the control's value.
    NotifyEvent OnChange;

    void HandleEvent(const std::string& kind, const std::string& argument) override;
    /// Whether the post leaves the box empty, as the browser's required check sees it, or holds blanks
    /// alone: these fill no required box either.
    virtual bool PostedBlank(const FormValues& values, const std::string& id) const;
    /// Enter in a box checks the required boxes; a change event does not.
    bool ChecksRequired(const std::string& kind, const std::string&) const override { return kind == "submit"; }

protected:
    /// Refuses a one-line text with control characters: none can be typed into a box.
    void RefuseControlCharacters(const std::string& text) const;
    /// Refuses a multi-line text with control characters other than line breaks and tabs.
    void RefuseControlCharactersInLines(const std::string& text) const;
    /// Sets name, required marks and the disabled/read-only state, and
    /// registers the control as an input (and as a target for Enter).
    void PrepareInput(RenderContext& context, Element& element);
    /// Whether the value taken from the post is to be stored.
    bool AcceptsInput() const { return Enabled() && !readOnly_; }

private:
    bool readOnly_ = false;
    bool required_ = false;
    std::string friendlyName_;
    std::optional<std::string> rejected_;
};

}  // namespace webform
