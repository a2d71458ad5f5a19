#include <string>
#include <vector>

#include "core/SiteConfiguration.h"
#include "data/AccountChanges.h"
#include "data/Permissions.h"
#include "data/TDM.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"

void CarregaPermissoes(std::int32_t usuario) {
    TDM& dm = CurrentDM();
    // Read first: a change made while the permissions are read moves the counter past this mark, and the
    // next request loads them again.
    const AccountMark mark = ReadAccountMark(database::Executor::ReadOnly(dm.BD), usuario);
    const std::vector<std::int32_t> codes = GrantedPermissions(dm.BD, usuario, site_settings::TipoVersao());
    // The list changes only once the query has run.
    TUserSession& session = TUserSession::Current();
    std::vector<std::string>& permissoes = session.Permissoes;
    permissoes.clear();
    for (const std::int32_t code : codes) permissoes.push_back(std::to_string(code));
    session.PermissionsLoaded(usuario, mark);
}
