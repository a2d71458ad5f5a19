#pragma once

#include <chrono>

#include <firebird/Interface.h>
#include <fmt/core.h>

#include "database/DatabaseError.h"
#include "database/internal/StatementWatchdog.h"

namespace database::internal {

/// Runs call with the watchdog on the attachment. A call the watchdog cancelled fails as Timeout, or as a
/// ConnectionFailure when the connection had to be cut for it; the server's codes stay.
template <class Call>
auto Bounded(Firebird::IAttachment* attachment, std::chrono::milliseconds limit, Call&& call) -> decltype(call()) {
    StatementWatchdog watchdog(attachment, limit);
    try {
        return call();
    } catch (const DatabaseError& error) {
        if (!watchdog.Cancelled()) throw;
        const auto seconds = std::chrono::duration<double>(limit).count();
        if (watchdog.Aborted())
            throw DatabaseError(ErrorKind::ConnectionFailure,
                                fmt::format("O servidor não respondeu dentro do tempo limite de {} s e a conexão foi "
                                            "encerrada: {}", seconds, error.what()),
                                error.SqlCode(), error.GdsCode());
        throw DatabaseError(ErrorKind::Timeout,
                            fmt::format("Comando cancelado após o tempo limite de {} s: {}", seconds, error.what()),
                            error.SqlCode(), error.GdsCode());
    }
}

}  // namespace database::internal
