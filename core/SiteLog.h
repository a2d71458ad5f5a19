#pragma once

#include <string>

/// The site's lines in the operator's log. Inside a request each line names the session (abbreviated).
/// Never a password, a token or a whole session id.
namespace site {

void LogInfo(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);

}  // namespace site
