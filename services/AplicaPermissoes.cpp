/*
 * Hides the controls of a page that the user's session has no permission for. A control's Tag,
 * written as decimal text, is looked up in the session's Permissoes, so Tag 12 needs the entry
 * "12". Controls are only hidden, never shown again, and an empty list hides each tagged control
 * the pass reaches.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "webform/Page.h"
#include "webform/controls/Frame.h"
#include "webform/controls/Region.h"

namespace {

// Boxes, frames and non-visual parts carry no permission of their own.
bool HidesByTag(const webform::Component& component) {
    return dynamic_cast<const webform::Control*>(&component) != nullptr &&
           dynamic_cast<const webform::Region*>(&component) == nullptr &&
           dynamic_cast<const webform::Frame*>(&component) == nullptr;
}

void HideUnlessPermitted(webform::Component& component, const std::vector<std::string>& permissoes) {
    // Tag 0 means that no permission is needed.
    if (component.Tag() == 0 || !HidesByTag(component)) return;
    if (std::find(permissoes.begin(), permissoes.end(), std::to_string(component.Tag())) == permissoes.end())
        static_cast<webform::Control&>(component).SetVisible(false);
}

}  // namespace

void AplicaPermissoes(webform::Page& page) {
    const std::vector<std::string>& permissoes = TUserSession::Current().Permissoes;
    // Components owned by a frame are checked as well.
    for (const auto& component : page.Components()) {
        HideUnlessPermitted(*component, permissoes);
        if (auto* frame = dynamic_cast<webform::Frame*>(component.get()))
            for (const auto& owned : frame->Components()) HideUnlessPermitted(*owned, permissoes);
    }
}
