/*
 * Renders a page and handles the post that follows. RenderBody leaves three tables behind: the
 * controls that may receive events, those that take input and those that are required. The methods
 * for a post look only there, so controls the last render did not register are out of reach, and
 * before a first render there is nothing to find. The tables hold plain pointers, so a control has
 * to be passed to Forget before it is destroyed.
 */
#include "webform/Page.h"

#include "common/SilentAbort.h"
#include "webform/Session.h"
#include "webform/controls/DatePicker.h"
#include "webform/controls/Edit.h"
#include "webform/controls/InputControl.h"
#include "webform/controls/Memo.h"

namespace webform {

Page::Page(const PageClass& pageClass)
    : className_(pageClass.className),
      name_(pageClass.PageName()),
      title_(pageClass.title),
      permission_(pageClass.permission) {}

Page::~Page() = default;

Session& Page::GetSession() const { return Session::Current(); }

Element Page::RenderBody(Session& session) {
    RenderContext context(session);
    // The page's body is the document's main part, the frame above its content included.
    Element body("main");
    body.Class("wf-page").Attribute("id", "wf-page-" + name_);
    for (const auto& component : Components()) {
        auto* control = dynamic_cast<Control*>(component.get());
        // Only visible controls without a parent are rendered from here; one that has a parent is
        // passed over.
        if (control && control->Parent() == nullptr && control->Visible()) control->Render(context, body);
    }
    // Replaced only once every control has rendered, so an exception above leaves all three tables
    // matching the previous render.
    targets_ = context.TakeTargets();
    inputs_ = context.TakeInputs();
    required_ = context.TakeRequired();
    return body;
}

std::string Page::FocusId() const {
    return activeControl_ && activeControl_->Visible() ? activeControl_->HtmlId() : std::string();
}

std::vector<std::string> Page::ApplySubmitted(const FormValues& values) {
    std::vector<std::string> refusals;
    // Copied: a value's setter may change what the page shows.
    const auto inputs = inputs_;
    for (const auto& [id, control] : inputs) {
        auto* input = dynamic_cast<InputControl*>(control);
        // Cleared before reading, so that text kept from an earlier refusal does not outlast a
        // value that is now accepted.
        if (input) input->ClearRejected();
        try {
            control->ReadSubmitted(values, id);
        } catch (const platform::SilentAbort&) {
            // Passed on instead of becoming a message; the inputs after this one stay unread.
            throw;
        } catch (const InputRefused& refusal) {
            // This handler must precede the one for std::exception, from which InputRefused
            // derives: its message already names the control, and Of would add a name again.
            refusals.push_back(refusal.what());
            if (input) input->KeepRejected(values.Get(id));
        } catch (const std::exception& error) {
            const std::string name = input ? input->FriendlyName() : control->Name();
            refusals.push_back(InputRefused::Of(name, error.what()).what());
            if (input) input->KeepRejected(values.Get(id));
        }
    }
    return refusals;
}

// Any nonempty text box counts, even if its text is the same as what the page showed.
bool Page::HoldsTypedText(const FormValues& values) const {
    for (const auto& [id, control] : inputs_) {
        const bool textBox = dynamic_cast<const Edit*>(control) || dynamic_cast<const Memo*>(control) ||
                             dynamic_cast<const DatePicker*>(control);
        if (textBox && !values.Get(id).empty()) return true;
    }
    return false;
}

std::optional<std::string> Page::MissingRequired(const FormValues& values, const std::string& id,
                                                const std::string& kind, const std::string& argument) const {
    const auto found = targets_.find(id);
    // An unknown target and an event that does not check required boxes both give nullopt, without
    // looking at the values.
    if (found == targets_.end() || !found->second->ChecksRequired(kind, argument)) return std::nullopt;
    for (const auto& [inputId, input] : required_)
        if (input->PostedBlank(values, inputId)) return "O campo \"" + input->FriendlyName() + "\" é obrigatório.";
    return std::nullopt;
}

bool Page::EventTakesInput(const std::string& id, const std::string& kind, const std::string& argument) const {
    const auto found = targets_.find(id);
    return found == targets_.end() || found->second->TakesInput(kind, argument);
}

// False means only that the id is unknown; an exception from the handler goes through to the
// caller.
bool Page::Dispatch(const std::string& id, const std::string& kind, const std::string& argument) {
    const auto found = targets_.find(id);
    if (found == targets_.end()) return false;
    // The handler may release this page or re-render it: nothing below may touch members.
    found->second->HandleEvent(kind, argument);
    return true;
}

// Matches by address, so a control registered under several ids loses all of them. Clearing
// activeControl_ keeps FocusId from following a pointer to a control that is gone.
void Page::Forget(const Control& control) {
    std::erase_if(targets_, [&](const auto& target) { return target.second == &control; });
    std::erase_if(inputs_, [&](const auto& input) { return input.second == &control; });
    std::erase_if(required_, [&](const auto& input) { return input.second == &control; });
    if (activeControl_ == &control) activeControl_ = nullptr;
}

}  // namespace webform
