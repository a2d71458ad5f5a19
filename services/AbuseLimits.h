#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "database/Executor.h"

/// The site's limits on guessing, on look-ups and on mail sent at a visitor's request (their settings:
/// site_settings::Limits). Nothing here makes anyone wait: what must wait is refused at once.
namespace abuse_limits {

/// What the user is told when a mail would exceed its hourly limit.
inline constexpr const char* kMailLimitReached =
    "Limite de envio de e-mails atingido. Tente novamente dentro de uma hora.";
/// What the user is told when a look-up would exceed its hourly limit.
inline constexpr const char* kLookupLimitReached =
    "Limite de consultas atingido. Tente novamente dentro de uma hora.";

/// "Aguarde N segundos e tente novamente.", N the whole seconds left (rounded up, at least 1).
std::string WaitMessage(std::chrono::milliseconds wait);

/// Who the limits count a visitor as: the client address, and the browser (its binding secret, never
/// kept itself) with whether it has signed in before.
struct Visitor {
    std::string address;
    std::string browserSecret;
    bool signedInBefore = false;
};
/// The visitor of the current session's request.
Visitor CurrentVisitor();

/// One log-in attempt under the limits on guessing. Failures are counted per client address, in this
/// host's memory (it protects the host), and per account, in the database (so that every host on it
/// slows the guessing of one account alike). A browser that has signed in before is not slowed by its
/// address's failures: its own count instead.
///
/// Attempts at the same moment are counted one after the other. For the address, an attempt counts as a
/// failure from its start and is taken back when it succeeds or ends without a verdict (an error, a
/// refusal to wait). For an account with failures counted, an attempt counts itself in the database
/// before the password is compared, and the first of those at one moment wins; an account without any
/// (the common case of a log-in) writes nothing unless the password is wrong, and one attempt at a time
/// goes ahead on each host. The host remembers until when the database told a login to wait, so the
/// attempts refused meanwhile cost the database nothing.
class LoginAttempt {
  public:
    /// Starts the attempt on the login (as compared: upper case, without blanks at either end): Wait()
    /// tells whether the visitor or the login must wait first.
    LoginAttempt(const Visitor& visitor, const std::string& login);
    /// Takes the attempt back unless a verdict was given.
    ~LoginAttempt();
    LoginAttempt(const LoginAttempt&) = delete;
    LoginAttempt& operator=(const LoginAttempt&) = delete;

    /// The wait the visitor's failures ask for: not zero, the attempt is refused and counts nothing.
    std::chrono::milliseconds Wait() const { return wait_; }
    /// The account's turn, in the log-in's transaction (which may then hold the account's count until it
    /// ends): the wait its failures ask for, or, while another log-in of the account is in progress, a
    /// second; zero when the password may be compared.
    std::chrono::milliseconds StartForAccount(database::Executor transaction, std::int32_t account);
    /// The login was wrong (no account): the visitor's count keeps the attempt.
    void Failed();
    /// The account's password was wrong: counted for the visitor and, in the transaction (to be committed),
    /// for the account.
    void WrongPassword(database::Executor transaction);
    /// The account logged in: its failures are forgotten (in the transaction), the visitor's stay.
    void Succeeded(database::Executor transaction);

  private:
    /// Remembers that the login must wait this long from now.
    std::chrono::milliseconds Remember(std::chrono::milliseconds wait) const;

    std::string key_;
    std::string login_;
    std::chrono::milliseconds wait_{0};
    bool settled_ = false;
    std::int32_t account_ = 0;
    /// The account had failures counted, and this attempt counted itself among them.
    bool countedInDatabase_ = false;
    /// The account had none, and this attempt is the one of this host that goes ahead.
    bool firstOnThisHost_ = false;
};

/// Counts one look-up of an account (by login or e-mail, found or not) when it keeps within the hourly
/// limits per client address and per browser; false, and nothing counted, otherwise.
bool TakeLookup(const Visitor& visitor);

/// Whether one more mail keeps within the hourly limits per client address, per recipient and per
/// account (an empty account is not counted).
bool MailAllowed(const std::string& clientAddress, const std::string& recipient, const std::string& account);
/// Counts a mail sent (or tried) against those limits.
void MailSent(const std::string& clientAddress, const std::string& recipient, const std::string& account);

/// Forgets every failure, look-up and mail this host counted (for tests).
void Clear();

}  // namespace abuse_limits
