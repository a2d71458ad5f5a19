#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "webform/Component.h"
#include "webform/Element.h"
#include "webform/FormValues.h"

namespace webform {

class Control;
class InputControl;
class Session;

/// What one render of a page collects: the controls that may receive the next
/// post's values and events. Only these are honoured on the way back.
class RenderContext {
public:
    explicit RenderContext(Session& session);

    Session& GetSession() const { return session_; }
    void RegisterTarget(std::string id, Control& control) { targets_[std::move(id)] = &control; }
    void RegisterInput(const std::string& id, Control& control) {
        inputs_.emplace_back(id, &control);
    }
    /// A box the browser checks before a validating event is sent.
    void RegisterRequired(const std::string& id, InputControl& control) { required_.emplace_back(id, &control); }
    /// What precedes a resource's name (images, script, style sheet) in its URL.
    const std::string& ResourcePrefix() const { return resourcePrefix_; }

    std::map<std::string, Control*> TakeTargets() { return std::move(targets_); }
    std::vector<std::pair<std::string, Control*>> TakeInputs() { return std::move(inputs_); }
    std::vector<std::pair<std::string, InputControl*>> TakeRequired() { return std::move(required_); }

private:
    Session& session_;
    std::string resourcePrefix_;
    std::map<std::string, Control*> targets_;
    std::vector<std::pair<std::string, Control*>> inputs_;
    std::vector<std::pair<std::string, InputControl*>> required_;
};

/// Font settings; empty or zero values leave the style sheet's defaults.
struct Font {
    std::string family;
    int sizePoints = 0;
    bool bold = false;
    bool italic = false;
    std::string color;
};

/// How a control's text lines up; the default leaves the style sheet's.
enum class TextAlignment : unsigned char { Default, Left, Center, Right };

/// A visual control. It is rendered only while it and every layout parent are
/// visible; its element carries its HTML id.
class Control : public Component {
public:
    Control(Container& owner, std::string name) : Component(owner, std::move(name)) {}

    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    Font& GetFont() { return font_; }
    const Font& GetFont() const { return font_; }
    const std::string& BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(std::string color) { backgroundColor_ = std::move(color); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int pixels) { width_ = pixels; }
    void SetHeight(int pixels) { height_ = pixels; }
    void SetSize(int width, int height) { width_ = width, height_ = height; }
    void SetAlignment(TextAlignment alignment) { alignment_ = alignment; }
    /// A class of the site's style sheet for layout.
    void SetCssClass(std::string name) { cssClass_ = std::move(name); }

    /// Places the control inside a box or frame for layout; ownership stays
    /// with the page or frame that created it.
    void SetParent(Control& parent);
    /// Takes the control out of its layout parent (it renders at its owner's level again).
    void LeaveParent();
    Control* Parent() const { return parent_; }
    const std::vector<Control*>& LayoutChildren() const { return children_; }

    /// The HTML id: the owner's prefix (frames add theirs) and the name.
    const std::string& HtmlId() const;

    /// Appends the control's markup; called only when it is visible.
    virtual void Render(RenderContext& context, Element& into) = 0;

    /// Takes the control's value from a post (only for controls that
    /// registered themselves as inputs at the last render).
    virtual void ReadSubmitted(const FormValues& values, const std::string& id) {
        (void)values;
        (void)id;
    }
    /// Runs the control's event ("click", "submit", ...) for a post that
    /// named it (only for controls that registered as targets).
    virtual void HandleEvent(const std::string& kind, const std::string& argument) {
        (void)kind;
        (void)argument;
    }
    /// Whether the page takes the posted values before this event runs (a cancel does not: what the
    /// boxes hold is to be dropped, refused or not).
    virtual bool TakesInput(const std::string& kind, const std::string& argument) const {
        (void)kind;
        (void)argument;
        return true;
    }
    /// Whether the browser checks the page's required boxes before it sends this event; the server
    /// checks them again, as a crafted post skips the browser.
    virtual bool ChecksRequired(const std::string& kind, const std::string& argument) const {
        (void)kind;
        (void)argument;
        return false;
    }

protected:
    /// Writes id, font, colours, size and alignment onto the element.
    void ApplyCommon(Element& element) const;
    /// Renders the visible layout children into the element.
    void RenderChildren(RenderContext& context, Element& into) const;

private:
    bool visible_ = true;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Default;
    Font font_;
    std::string backgroundColor_;
    int width_ = 0;
    int height_ = 0;
    std::string cssClass_;
    Control* parent_ = nullptr;
    std::vector<Control*> children_;
    // The id of a control inside a frame, worked out at its first render (names and owners never
    // change); a page's own controls have their name as id and keep nothing here.
    mutable std::string framedId_;
};

/// A click handler receives the control that was clicked.
using NotifyEvent = std::function<void(Component* sender)>;

}  // namespace webform
