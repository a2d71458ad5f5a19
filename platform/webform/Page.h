#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webform/Component.h"
#include "webform/Control.h"

namespace webform {

class Page;
class Session;

using PageEvent = std::function<void(Page& sender)>;

/// A server-side page. Its name is its class name without the leading "T".
class Page : public Container {
public:
    explicit Page(std::string className);
    ~Page() override;

    const std::string& ClassName() const { return className_; }
    const std::string& Name() const { return name_; }
    std::string IdPrefix() const override { return {}; }

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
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

    /// Renders the page's visible controls and remembers which of them may
    /// receive the next post.
    Element RenderBody(Session& session);
    std::string FocusId() const;

    /// Stores the posted values into the inputs the last render showed.
    void ApplySubmitted(const FormValues& values);
    /// Runs the event of a control the last render showed visible and
    /// enabled; returns false (and does nothing) for any other name.
    bool Dispatch(const std::string& id, const std::string& kind, const std::string& argument);

private:
    std::string className_;
    std::string name_;
    std::string title_;
    std::string backgroundColor_ = "#FFFFFF";
    Control* activeControl_ = nullptr;
    std::map<std::string, Control*> targets_;
    std::vector<std::pair<std::string, Control*>> inputs_;
};

/// How to make a page of a class: AbrePagina and the controller take classes.
struct PageClass {
    std::string className;
    std::function<std::unique_ptr<Page>()> make;

    std::string PageName() const { return className.empty() ? std::string() : className.substr(1); }
};

/// The class of a page type that declares `static constexpr const char* kClassName`.
template <class T>
PageClass PageClassOf() {
    return PageClass{T::kClassName, [] { return std::make_unique<T>(); }};
}

}  // namespace webform
