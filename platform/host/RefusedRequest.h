#pragma once

#include <string>
#include <string_view>

namespace host {

/// Writes the operator's line for a request the host refused or could not
/// serve: "<client> <method> <path>: <status> <reason>", a warning below 500
/// and an error from 500 on. The path comes without the query, and every
/// segment longer than 12 characters is abbreviated, as paths carry session
/// ids; an unknown method or target is logged as "-". Never throws.
void LogRefusedRequest(std::string_view clientAddress, std::string_view method, const std::string& uri,
                       int status, std::string_view reason);

/// What a client is told when the host itself failed.
inline constexpr std::string_view kInternalErrorText = "Erro interno do servidor. / Internal server error.\n";

}  // namespace host
