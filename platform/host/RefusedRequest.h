#pragma once

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>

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

/// Sends a whole answer with body and flushes it, so that it is out before the
/// connection is shut. Throws Poco::Exception when the client cannot be
/// written to.
void SendAnswer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                std::string_view contentType, std::string_view body);

/// Ends an answer given before the whole request was read: shuts the sending
/// side, then reads and drops what the client still sends, for at most 8 MiB
/// and 2 seconds. Closing with unread data would reset the connection and
/// lose the answer. Never throws.
void DiscardRestOfRequest(Poco::Net::StreamSocket& socket);

}  // namespace host
