#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/Executor.h"

/// Groups (GRUPOS), permissions (PERMISSOES) and what each group grants within an edition
/// (GRUPOS_PERMISSAO, VERSAO_PERMISSAO). Each throws DatabaseError.

/// The permissions of the administration pages: the last account that holds either keeps it.
inline constexpr std::int32_t kAdministracaoDeGrupos = 8;
inline constexpr std::int32_t kAdministracaoDeUsuarios = 9;

/// Every permission code some group of the user grants (memberships of the configured company) and the
/// edition of this system contains, in the order the database returns them; a code two groups grant
/// comes twice.
std::vector<std::int32_t> GrantedPermissions(database::Executor on, std::int32_t usuario, int edicao);

/// The accounts of this system and company (existing ones: memberships of an account that is gone do not
/// count) that hold the permission through some group within the edition, each once, in code order:
/// whoever a log-in would give it to.
std::vector<std::int32_t> AccountsHolding(database::Executor on, std::int32_t permissao, int edicao);

/// An account in a group: its code and login (empty for an account that is gone).
struct GroupMember {
    std::int32_t codigo = 0;
    std::string login;
};
/// The accounts in the group, in code order.
std::vector<GroupMember> MembersOf(database::Executor on, std::int32_t grupo);
/// The permission codes the group grants, in code order.
std::vector<std::int32_t> GrantsOf(database::Executor on, std::int32_t grupo);
/// What goes with a group: its grants and its memberships. Returns how many memberships went.
std::int64_t DeleteGrantsAndMembershipsOf(database::Executor on, std::int32_t grupo);

/// The names of this system and company's groups, by code.
std::map<std::int64_t, std::string> GroupNames(database::Executor on);
/// The names of this system's permissions, by code.
std::map<std::int64_t, std::string> PermissionNames(database::Executor on);
