/*
 * Brings a signed-in session into line with its account: a deleted account ends the session at
 * once, while any other has its permissions loaded again and then each open page tested against
 * them.
 */
#include "pages/AccessReview.h"

#include "core/SiteLog.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

void FollowRightsChange(const AccountMark& now) {
    TUserSession& user = TUserSession::Current();
    webform::Session& session = webform::Session::Current();
    if (!now.exists) {
        site::LogWarning("sessão encerrada: a conta " + user.LoginUsuario + " foi excluída");
        user.Permissoes.clear();
        // The site's own address starts a new session on the login page.
        session.TerminateAndRedirect(session.UrlBase() + "/");
        return;
    }
    // The load comes before the loop, which has to judge the pages by the new permissions.
    CarregaPermissoes(user.CodigoUsuario);
    site::LogInfo("permissões de " + user.LoginUsuario + " carregadas de novo: a conta foi alterada");
    const webform::Page* shown = session.ActivePage();
    std::string withdrawn;
    for (webform::Page* page : session.Pages()) {
        // Permission 0 marks a page that asks for none, so it stays open.
        if (page->Permission() == 0 || user.HoldsPermission(page->Permission())) continue;
        // The title is copied before Release gives up the page it belongs to.
        if (page == shown) withdrawn = page->Title();
        session.Release(*page);
    }
    if (!withdrawn.empty()) session.ShowMessage("O seu acesso à página \"" + withdrawn + "\" foi retirado.");
}
