#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "services/MailServer.h"

/// Sends one e-mail; true when the server accepted it. Never throws.
///
/// smtpHost is the setting smtp, "host[:port]" (see ParseMailServer); a port given there wins over
/// porta, the decimal port (1 to 65535) used otherwise; anything else in either returns false without
/// connecting. The connection is protected as MailSecurity::Automatic says, the server's certificate
/// checked against the system's CAs. Otherwise as the entry below.
bool EnviaEmail(const std::string& smtpHost, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& nomeDestinatario,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& porta, const std::string& assunto,
                const std::vector<std::string>& corpo);

/// Sends one e-mail through servidor; true when the server accepted it. Never throws.
///
/// formato "TEXTO" (any letter case) makes a text/plain message, anything else text/html. The
/// recipient is named by address alone (nomeDestinatario is not carried into the message). copias
/// holds CC addresses separated by commas or semicolons; blank entries are skipped. corpo holds the
/// body lines, joined with CRLF.
///
/// TLS as servidor.security says; the server's certificate must chain to servidor.caFile (or the
/// system's CAs) and name servidor.host, or nothing is sent. When usuario is not empty the client
/// authenticates with AUTH LOGIN, and only over TLS: without TLS nothing is sent and the result is
/// false. Each failure is logged with its reason (never the password).
///
/// Texts arrive in UTF-8 and are sent as ISO-8859-1 (the site's data fits in it; a character
/// outside it becomes '?'). A line break in the subject or the sender name becomes one space, so
/// data never adds a header; an address holding a line break, a blank, '<', '>', ',' or ';' is
/// refused (false). Connecting, the TLS handshake and every reply of the server are bounded by
/// TempoLimiteEmail().
bool EnviaEmail(const MailServer& servidor, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& nomeDestinatario,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& assunto, const std::vector<std::string>& corpo);

/// Sets, for the whole process, how long EnviaEmail waits to connect and for each server reply
/// (default 10 seconds). Throws std::invalid_argument when the limit is not positive.
void DefineTempoLimiteEmail(std::chrono::milliseconds limite);

/// The time limit EnviaEmail uses now.
std::chrono::milliseconds TempoLimiteEmail();
