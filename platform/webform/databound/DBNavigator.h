#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "webform/Control.h"
#include "webform/databound/DataSourceBinding.h"

namespace webform {

/// A bar of image buttons that move through a data source's records and insert, delete, edit, post and
/// cancel them. Each button shows its enabled or its disabled image by the data set's state and
/// position; a disabled button is no target. Delete, post and cancel ask for confirmation in the browser.
/// Editing buttons need a client data set (other data sets are read-only).
class DBNavigator : public Control, public DataSourceBinding {
  public:
    enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel };
    /// A handler for a button: the navigator and the button.
    using ButtonEvent = std::function<void(DBNavigator& navigator, Button button)>;

    DBNavigator(Container& owner, std::string name);

    /// The buttons shown, always in the order of Button (all unless set).
    void SetVisibleButtons(std::set<Button> buttons) { visibleButtons_ = std::move(buttons); }
    const std::set<Button>& VisibleButtons() const { return visibleButtons_; }
    /// Image files of the site's resources for the button's two states.
    void SetImages(Button button, std::string enabledImage, std::string disabledImage);
    const std::string& EnabledImage(Button button) const { return settings_.at(button).enabledImage; }
    const std::string& DisabledImage(Button button) const { return settings_.at(button).disabledImage; }
    /// The size the images are shown at (45 x 40 unless set; 0 keeps the image's own).
    void SetButtonSize(int width, int height) { buttonWidth_ = width, buttonHeight_ = height; }
    void SetHint(Button button, std::string hint) { settings_[button].hint = std::move(hint); }
    /// The question asked before the button's action; empty asks nothing. Delete, post and cancel ask
    /// "Confirma a exclusão ?", "Confirma Salvar ?" and "Deseja realmente cancelar essas alterações ?"
    /// unless set.
    void SetConfirmation(Button button, std::string text) {
        settings_[button].confirmation = std::move(text);
    }
    const std::string& Confirmation(Button button) const { return settings_.at(button).confirmation; }

    /// Runs before the button's action; throwing database::Abort cancels it silently.
    ButtonEvent BeforeAction;
    /// Runs after the button's action succeeded.
    ButtonEvent OnClick;

    /// Whether the button acts now: the data set's state and position, and the navigator's own Enabled().
    bool ButtonEnabled(Button button) const;

    void Render(RenderContext& context, Element& into) override;
    void HandleEvent(const std::string& kind, const std::string& argument) override;
    /// Cancel drops the edit: the boxes' values are not taken.
    bool TakesInput(const std::string& kind, const std::string& argument) const override;
    bool ChecksRequired(const std::string& kind, const std::string& argument) const override;

  private:
    struct ButtonSettings {
        std::string name;  ///< in its HTML id and its event's argument
        std::string enabledImage;
        std::string disabledImage;
        std::string hint;
        std::string confirmation;
    };

    void Perform(Button button);

    std::map<Button, ButtonSettings> settings_;
    std::set<Button> visibleButtons_;
    int buttonWidth_ = 45;
    int buttonHeight_ = 40;
    std::set<Button> renderedEnabled_;
};

}  // namespace webform
