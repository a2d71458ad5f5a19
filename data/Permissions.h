#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/Executor.h"

/// Groups (GRUPOS), permissions (PERMISSOES) and what each group grants within an edition
/// (GRUPOS_PERMISSAO, VERSAO_PERMISSAO). Each throws DatabaseError.

/// Every permission code some group of the user grants (memberships of the configured company) and the
/// edition of this system contains, in the order the database returns them; a code two groups grant
/// comes twice.
std::vector<std::int32_t> GrantedPermissions(database::Executor on, std::int32_t usuario, int edicao);

/// The names of this system and company's groups, by code.
std::map<std::int64_t, std::string> GroupNames(database::Executor on);
/// The names of this system's permissions, by code.
std::map<std::int64_t, std::string> PermissionNames(database::Executor on);
