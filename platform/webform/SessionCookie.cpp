#include "webform/SessionCookie.h"

#include <Poco/HMACEngine.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>

#include "webform/Random.h"

namespace webform {

namespace {

// Poco's SHA-2 engine lacks the block and digest sizes its HMAC template asks for.
class Sha256Engine : public Poco::SHA2Engine {
  public:
    enum { BLOCK_SIZE = 64, DIGEST_SIZE = 32 };
    Sha256Engine() : Poco::SHA2Engine(SHA_256) {}
};

constexpr std::size_t kSecretLength = 32;  // hex digits
constexpr std::size_t kMacLength = 64;
// The value: secret, flag, previous secret (or nothing) and the MAC, separated by dots.
constexpr char kSeparator = '.';
// Signed with the payload, so that a value of another use of the same key is no cookie here.
constexpr std::string_view kPurpose = "wf_navegador 1:";

bool IsHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string Payload(const BrowserBinding& binding) {
    std::string payload = binding.secret;
    payload += kSeparator;
    payload += binding.signedInBefore ? '1' : '0';
    payload += kSeparator;
    payload += binding.previousSecret;
    return payload;
}

}  // namespace

SessionCookie::SessionCookie(std::string key) : key_(key.empty() ? RandomHex(32) : std::move(key)) {}

std::string SessionCookie::NewSecret() {
    return RandomHex(kSecretLength / 2);
}

std::string SessionCookie::Mac(std::string_view payload) const {
    Poco::HMACEngine<Sha256Engine> engine(key_);
    engine.update(kPurpose.data(), kPurpose.size());
    engine.update(payload.data(), payload.size());
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string SessionCookie::Encode(const BrowserBinding& binding) const {
    const std::string payload = Payload(binding);
    return payload + kSeparator + Mac(payload);
}

std::optional<BrowserBinding> SessionCookie::Decode(std::string_view value) const {
    const auto macAt = value.rfind(kSeparator);
    if (macAt == std::string_view::npos) return std::nullopt;
    const std::string_view payload = value.substr(0, macAt);
    const std::string_view mac = value.substr(macAt + 1);
    // secret . flag . previous
    const auto first = payload.find(kSeparator);
    const auto second = first == std::string_view::npos ? first : payload.find(kSeparator, first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    BrowserBinding binding;
    binding.secret = payload.substr(0, first);
    const std::string_view flag = payload.substr(first + 1, second - first - 1);
    binding.previousSecret = payload.substr(second + 1);
    if (!IsHex(binding.secret, kSecretLength) || (flag != "0" && flag != "1") ||
        (!binding.previousSecret.empty() && !IsHex(binding.previousSecret, kSecretLength)) ||
        !IsHex(mac, kMacLength))
        return std::nullopt;
    if (!SameSecret(mac, Mac(payload))) return std::nullopt;
    binding.signedInBefore = flag == "1";
    return binding;
}

}  // namespace webform
