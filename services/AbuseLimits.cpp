#include "services/AbuseLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/SiteConfiguration.h"
#include "data/LoginFailures.h"
#include "services/FailureDelay.h"
#include "services/HourlyQuota.h"
#include "webform/Session.h"

namespace abuse_limits {

namespace {

using Clock = std::chrono::steady_clock;

// While another log-in of the account holds its count, this one tries again a moment later.
constexpr std::chrono::milliseconds kAccountBusyWait = std::chrono::seconds(1);

FailureDelay& Guessers() {
    static FailureDelay delays;
    return delays;
}

// Until when the database told each login to wait, as this host last heard it.
class LoginWaits {
  public:
    std::chrono::milliseconds Left(const std::string& login) {
        const std::lock_guard lock(mutex_);
        const auto found = until_.find(login);
        if (found == until_.end()) return {};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(found->second - Clock::now());
        if (left.count() > 0) return left;
        until_.erase(found);
        return {};
    }
    void Until(const std::string& login, Clock::time_point until) {
        const std::lock_guard lock(mutex_);
        // Only logins of accounts come here, but keep the memory small all the same.
        if (until_.size() >= kPruneAbove)
            std::erase_if(until_, [now = Clock::now()](const auto& entry) { return entry.second <= now; });
        until_[login] = until;
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        until_.clear();
    }

  private:
    static constexpr std::size_t kPruneAbove = 10000;
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> until_;
};

LoginWaits& Waits() {
    static LoginWaits waits;
    return waits;
}

// The logins of accounts without counted failures that an attempt of this host is trying now.
class FirstAttempts {
  public:
    bool TryEnter(const std::string& login) {
        const std::lock_guard lock(mutex_);
        return trying_.insert(login).second;
    }
    void Leave(const std::string& login) {
        const std::lock_guard lock(mutex_);
        trying_.erase(login);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> trying_;
};

FirstAttempts& Firsts() {
    static FirstAttempts firsts;
    return firsts;
}

HourlyQuota& Mails() {
    static HourlyQuota quota;
    return quota;
}

HourlyQuota& Lookups() {
    static HourlyQuota quota;
    return quota;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The browser by a digest of its secret: the secret itself stays in the session alone.
std::string BrowserKey(const Visitor& visitor) {
    return fmt::format("navegador {:016x}", std::hash<std::string>{}(visitor.browserSecret));
}

std::vector<HourlyQuota::Limit> MailLimits(const std::string& clientAddress, const std::string& recipient,
                                           const std::string& account) {
    const SiteLimits limits = site_settings::Limits();
    std::vector<HourlyQuota::Limit> counted{{"endereco " + clientAddress, limits.mailsPerAddress},
                                            {"destino " + LowerCase(recipient), limits.mailsPerRecipient}};
    if (!account.empty()) counted.emplace_back("conta " + account, limits.mailsPerAccount);
    return counted;
}

}  // namespace

std::string WaitMessage(std::chrono::milliseconds wait) {
    const auto seconds = std::max<std::int64_t>(1, (wait.count() + 999) / 1000);
    return fmt::format("Aguarde {} segundos e tente novamente.", seconds);
}

Visitor CurrentVisitor() {
    const webform::Session& session = webform::Session::Current();
    return {session.RemoteAddress(), session.BrowserSecret(), session.BrowserSignedInBefore()};
}

LoginAttempt::LoginAttempt(const Visitor& visitor, const std::string& login)
    : key_(visitor.signedInBefore ? BrowserKey(visitor) : "endereco " + visitor.address), login_(login) {
    wait_ = Guessers().Attempt(key_, site_settings::Limits().perAddress);
    // Refused: nothing was counted, nothing is to be taken back.
    settled_ = wait_.count() > 0;
    if (!settled_) wait_ = Waits().Left(login_);
}

std::chrono::milliseconds LoginAttempt::Remember(std::chrono::milliseconds wait) const {
    Waits().Until(login_, Clock::now() + wait);
    return wait;
}

LoginAttempt::~LoginAttempt() {
    if (!settled_) Guessers().TakeBack(key_);
    if (firstOnThisHost_) Firsts().Leave(login_);
}

std::chrono::milliseconds LoginAttempt::StartForAccount(database::Executor transaction,
                                                        std::int32_t account) {
    account_ = account;
    const std::optional<LoginFailures> counted = FindLoginFailures(transaction, account);
    if (!counted) {
        // Nothing to wait for: one attempt of this host goes ahead, writing nothing unless it fails. Only
        // the attempts of this moment are refused: the account's next log-in, once that one ended, is not.
        firstOnThisHost_ = Firsts().TryEnter(login_);
        return firstOnThisHost_ ? std::chrono::milliseconds{} : kAccountBusyWait;
    }
    const FailureLimits limits = site_settings::Limits().perLogin;
    const int failures = counted->sinceLast <= limits.memory ? counted->falhas : 0;
    if (const auto wait = FailureDelay::WaitLeft(limits, failures, counted->sinceLast); wait.count() > 0)
        return Remember(wait);
    if (!CountLoginFailures(transaction, account, *counted, failures + 1)) return Remember(kAccountBusyWait);
    countedInDatabase_ = true;
    return {};
}

void LoginAttempt::Failed() {
    settled_ = true;
}

void LoginAttempt::WrongPassword(database::Executor transaction) {
    settled_ = true;
    if (!countedInDatabase_) CountFirstLoginFailure(transaction, account_);
}

void LoginAttempt::Succeeded(database::Executor transaction) {
    if (countedInDatabase_) ForgetLoginFailures(transaction, account_);
    Guessers().TakeBack(key_);
    settled_ = true;
}

bool TakeLookup(const Visitor& visitor) {
    const SiteLimits limits = site_settings::Limits();
    return Lookups().TryTake({{"endereco " + visitor.address, limits.lookupsPerAddress},
                              {BrowserKey(visitor), limits.lookupsPerBrowser}});
}

bool MailAllowed(const std::string& clientAddress, const std::string& recipient, const std::string& account) {
    return Mails().Allows(MailLimits(clientAddress, recipient, account));
}

void MailSent(const std::string& clientAddress, const std::string& recipient, const std::string& account) {
    Mails().Take(MailLimits(clientAddress, recipient, account));
}

void Clear() {
    Guessers().Clear();
    Waits().Clear();
    Mails().Clear();
    Lookups().Clear();
}

}  // namespace abuse_limits
