#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "database/DateTime.h"
#include "database/Executor.h"

/// Failed log-ins per account (FALHAS_LOGIN) of this system and the configured company, kept in the
/// database so that every host on it counts them alike; the times are the database's. Each runs where
/// its caller says (the log-in's transaction) and throws DatabaseError unless said otherwise.

/// How many log-ins of one account failed, when the last of them was counted and how long ago that is.
struct LoginFailures {
    std::int32_t falhas = 0;
    database::DateTime ultima;
    std::chrono::milliseconds sinceLast{0};
};

/// The account's failures; nothing when none are counted.
std::optional<LoginFailures> FindLoginFailures(database::Executor on, std::int32_t usuario);

/// Counts the account's failures as `falhas`, the last one now, provided they are still as the caller
/// found them (`seen`). False, and nothing counted, when another log-in of the account counted since, or
/// is counting at this moment: that attempt came first.
bool CountLoginFailures(database::Executor on, std::int32_t usuario, const LoginFailures& seen,
                        std::int32_t falhas);

/// Counts one more failure of the account, the last one now: the first, or one more when another log-in
/// counted since the caller found none.
void CountFirstLoginFailure(database::Executor on, std::int32_t usuario);

/// The account's failures are forgotten (it has logged in).
void ForgetLoginFailures(database::Executor on, std::int32_t usuario);
