#pragma once

#include <string>

/// The site's limits on guessing and on mail sent at a visitor's request, process-wide.
namespace abuse_limits {

/// What the user is told when a mail would exceed its hourly limit.
inline constexpr const char* kMailLimitReached =
    "Limite de envio de e-mails atingido. Tente novamente dentro de uma hora.";

/// Waits as long as earlier failed logins of this login or from this client address ask for: after 3
/// failures of a login (10 of an address) within 15 minutes, 1 second, doubling with each further
/// failure up to 10 seconds.
void WaitBeforeLogin(const std::string& login, const std::string& clientAddress);
void LoginFailed(const std::string& login, const std::string& clientAddress);
/// The login's failures are forgotten; the address's stay.
void LoginSucceeded(const std::string& login);

/// Whether one more mail keeps within the hourly limits: 10 per client address, 3 per recipient,
/// 3 per account (an empty account is not counted).
bool MailAllowed(const std::string& clientAddress, const std::string& recipient, const std::string& account);
/// Counts a mail sent (or tried) against those limits.
void MailSent(const std::string& clientAddress, const std::string& recipient, const std::string& account);

/// Forgets every failure and every mail counted (for tests).
void Clear();

}  // namespace abuse_limits
