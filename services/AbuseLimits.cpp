#include "services/AbuseLimits.h"

#include <algorithm>
#include <thread>

#include "services/FailureDelay.h"
#include "services/HourlyQuota.h"

namespace abuse_limits {

namespace {

constexpr int kMailsPerAddress = 10;
constexpr int kMailsPerRecipient = 3;
constexpr int kMailsPerAccount = 3;

FailureDelay& ByLogin() {
    static FailureDelay delays(FailureDelay::Settings{});
    return delays;
}

// One address may be an office behind one router: more failures are free there.
FailureDelay& ByAddress() {
    static FailureDelay delays(FailureDelay::Settings{.freeFailures = 10});
    return delays;
}

HourlyQuota& Mails() {
    static HourlyQuota quota;
    return quota;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<HourlyQuota::Limit> MailLimits(const std::string& clientAddress, const std::string& recipient,
                                           const std::string& account) {
    std::vector<HourlyQuota::Limit> limits{{"endereco " + clientAddress, kMailsPerAddress},
                                           {"destino " + LowerCase(recipient), kMailsPerRecipient}};
    if (!account.empty()) limits.emplace_back("conta " + account, kMailsPerAccount);
    return limits;
}

}  // namespace

void WaitBeforeLogin(const std::string& login, const std::string& clientAddress) {
    const auto delay = std::max(ByLogin().DelayFor(login), ByAddress().DelayFor(clientAddress));
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

void LoginFailed(const std::string& login, const std::string& clientAddress) {
    ByLogin().Failed(login);
    ByAddress().Failed(clientAddress);
}

void LoginSucceeded(const std::string& login) { ByLogin().Forget(login); }

bool MailAllowed(const std::string& clientAddress, const std::string& recipient, const std::string& account) {
    return Mails().Allows(MailLimits(clientAddress, recipient, account));
}

void MailSent(const std::string& clientAddress, const std::string& recipient, const std::string& account) {
    Mails().Take(MailLimits(clientAddress, recipient, account));
}

void Clear() {
    ByLogin().Clear();
    ByAddress().Clear();
    Mails().Clear();
}

}  // namespace abuse_limits
