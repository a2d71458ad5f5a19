#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webform/Component.h"
#include "webform/Control.h"

namespace webform {

class Page;
class Session;

using PageEvent = std::function<void(Page& sender)>;

/// What the framework knows of a class of pages before one exists: its class name, its title, the
/// permission that opens it and how to make one. Every page class declares its own once (a static
/// Class() returning one made by DeclarePage); whoever opens pages takes the class, never a name.
struct PageClass {
    std::string className;
    std::string title;
    /// The permission a user must hold to open a page of this class (see ServerController::HasPermission);
    /// 0 needs none.
    int permission = 0;
    std::function<std::unique_ptr<Page>()> make;

    /// The class name without its leading "T".
    std::string PageName() const { return className.empty() ? std::string() : className.substr(1); }
};

template <class T>
PageClass DeclarePage(std::string className, std::string title, int permission = 0) {
    return PageClass{std::move(className), std::move(title), permission,
                     [] { return std::make_unique<T>(); }};
}

/// Thrown when a page is to be opened or shown to a user who lacks its permission.
class AccessDenied : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A posted value a control would not take; the message names the control.
class InputRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
    /// The refusal of the box the user knows by name, for the reason given.
    static InputRefused Of(const std::string& name, const std::string& reason) {
        return InputRefused("Campo \"" + name + "\": " + reason);
    }
};

/// A server-side page. Its name is its class name without the leading "T"; its title and permission
/// are its class's.
class Page : public Container {
public:
    explicit Page(const PageClass& pageClass);
    ~Page() override;

    const std::string& ClassName() const { return className_; }
    const std::string& Name() const { return name_; }
    const std::string& Title() const { return title_; }
    int Permission() const { return permission_; }
    const std::string& IdPrefix() const override {
        static const std::string none;
        return none;
    }
    Page* OwningPage() override { return this; }

    const std::string& BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(std::string color) { backgroundColor_ = std::move(color); }
    /// The control that gets the focus when the page is shown.
    void SetActiveControl(Control* control) { activeControl_ = control; }

    /// Runs when the page is created (and again when a page is reused).
    PageEvent OnCreate;
    /// Runs before every render.
    PageEvent OnRender;

    /// The session that owns the page (the current session).
    Session& GetSession() const;

    /// Renders the page's visible controls and remembers which of them may receive the next post. A
    /// render that throws leaves what the last one remembered.
    Element RenderBody(Session& session);
    std::string FocusId() const;

    /// Stores the posted values into the inputs the last render showed. Every input is read, also
    /// after one refused its value: the refused ones keep the typed text to show it again, and the
    /// messages naming them are returned (empty when all were taken).
    std::vector<std::string> ApplySubmitted(const FormValues& values);
    /// Whether the post brings text typed into a box the last render showed (a list's choice or a check
    /// box is not typed text).
    bool HoldsTypedText(const FormValues& values) const;
    /// The browser's warning for the first required box the post leaves empty, when the event of target
    /// id checks them (as the page script does before sending it); nullopt when none is missing.
    std::optional<std::string> MissingRequired(const FormValues& values, const std::string& id,
                                               const std::string& kind, const std::string& argument) const;
    /// Runs the event of a control the last render showed visible and enabled; returns false (and
    /// does nothing) for any other name.
    bool Dispatch(const std::string& id, const std::string& kind, const std::string& argument);
    /// Whether the posted values are to be taken before the event of target id runs (true for an id the
    /// last render did not show: nothing will run then).
    bool EventTakesInput(const std::string& id, const std::string& kind, const std::string& argument) const;

    /// A control of this page (or of its frames) is going: it receives nothing more.
    void Forget(const Control& control) override;

private:
    std::string className_;
    std::string name_;
    std::string title_;
    int permission_ = 0;
    std::string backgroundColor_ = "#FFFFFF";
    Control* activeControl_ = nullptr;
    std::map<std::string, Control*> targets_;
    std::vector<std::pair<std::string, Control*>> inputs_;
    std::vector<std::pair<std::string, InputControl*>> required_;
};

}  // namespace webform
