#pragma once

#include <chrono>
#include <string>
#include <vector>

/// Sends one e-mail; true when the server accepted it. Never throws.
///
/// formato "TEXTO" (any letter case) makes a text/plain message, anything else text/html. The
/// recipient is named by address alone (nomeDestinatario is not carried into the message). copias
/// holds CC addresses separated by commas or semicolons; blank entries are skipped. When usuario is
/// not empty the client authenticates with AUTH LOGIN. porta is the decimal port, 1 to 65535;
/// anything else returns false without connecting. corpo holds the body lines, joined with CRLF.
///
/// Texts arrive in UTF-8 and are sent as ISO-8859-1 (the site's data fits in it; a character
/// outside it becomes '?'). A line break in the subject or the sender name becomes one space, so
/// data never adds a header; an address holding a line break, a blank, '<', '>', ',' or ';' is
/// refused (false). Connecting and every reply of the server are bounded by TempoLimiteEmail().
bool EnviaEmail(const std::string& smtpHost, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& nomeDestinatario,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& porta, const std::string& assunto,
                const std::vector<std::string>& corpo);

/// Sets, for the whole process, how long EnviaEmail waits to connect and for each server reply
/// (default 10 seconds). Throws std::invalid_argument when the limit is not positive.
void DefineTempoLimiteEmail(std::chrono::milliseconds limite);

/// The time limit EnviaEmail uses now.
std::chrono::milliseconds TempoLimiteEmail();
