#pragma once

#include <cstdint>
#include <optional>

#include "database/Executor.h"

/// Each account's change counter (USUARIOS_ALTERACOES), of this system and the configured company. Every
/// change of an account, of its memberships or of the grants of one of its groups raises it in the
/// change's own transaction; an open session compares it at each request, on whatever host it runs, and
/// loads its permissions again when it moved. Each throws DatabaseError.

/// An account's counter as one read finds it: nothing when the account does not exist (any more).
struct AccountMark {
    bool exists = false;
    std::int64_t counter = 0;

    bool operator==(const AccountMark&) const = default;
};

/// One statement on two primary keys: what each request of a signed-in session costs.
AccountMark ReadAccountMark(database::Executor on, std::int32_t usuario);

/// The account's permissions or the account itself changed.
void RaiseAccountCounter(database::Executor on, std::int32_t usuario);
/// A group's grants changed, or the group goes: every member's counter.
void RaiseMembersCounters(database::Executor on, std::int32_t grupo);
