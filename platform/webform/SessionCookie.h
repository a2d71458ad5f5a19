#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webform {

/// What the browser's one cookie says: the secret that binds to it every session it started, whether a
/// session of this browser has signed in, and the secret the last sign-in replaced (the browser's other
/// sessions are still bound to it).
struct BrowserBinding {
    std::string secret;
    bool signedInBefore = false;
    std::string previousSecret;
};

/// The cookie's value: the binding and an HMAC-SHA256 over it with the hosts' key, so that only values a
/// host with the same key issued are taken. The key and the values never go to the log.
class SessionCookie {
  public:
    /// key: the hosts' shared key; empty takes a random one for this process.
    explicit SessionCookie(std::string key);

    std::string Encode(const BrowserBinding& binding) const;
    /// The binding of a value this key signed; nothing for any other text.
    std::optional<BrowserBinding> Decode(std::string_view value) const;

    /// A new secret, as Encode and Decode take them.
    static std::string NewSecret();

  private:
    std::string Mac(std::string_view payload) const;

    std::string key_;
};

}  // namespace webform
