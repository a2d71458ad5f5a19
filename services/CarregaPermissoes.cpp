#include <string>
#include <vector>

#include "core/SiteConfiguration.h"
#include "data/Permissions.h"
#include "data/TDM.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"

void CarregaPermissoes(std::int32_t usuario) {
    const std::vector<std::int32_t> codes =
        GrantedPermissions(CurrentDM().BD, usuario, site_settings::TipoVersao());
    // The list changes only once the query has run.
    std::vector<std::string>& permissoes = TUserSession::Current().Permissoes;
    permissoes.clear();
    for (const std::int32_t code : codes) permissoes.push_back(std::to_string(code));
}
