#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class ProcessHandle;
class Pipe;
}  // namespace Poco

namespace test_support {

/// One message the peer accepted, as its capture describes it. Texts are UTF-8 and decoded.
struct CapturedMessage {
    struct Address {
        std::string displayName;
        std::string address;
    };

    bool overTls = false;  ///< the message came over TLS (STARTTLS or implicit)
    std::string envelopeFrom;
    std::vector<std::string> envelopeTo;
    std::vector<std::pair<std::string, std::string>> headers;  ///< decoded, in the order received
    std::string subject;
    std::vector<Address> from;
    std::vector<Address> to;
    std::vector<Address> cc;
    std::string contentType;        ///< media type of the body, e.g. "text/plain"
    std::string charset;            ///< as the message declared it, lower case
    std::string body;               ///< decoded text, lines joined with '\n'
    std::filesystem::path rawFile;  ///< the message bytes as received

    /// Every value of the header of that name (names compared without regard to case).
    std::vector<std::string> HeaderValues(const std::string& name) const;
    /// The first value of that header, if there is one.
    std::optional<std::string> Header(const std::string& name) const;
};

/// One AUTH command the peer received.
struct AuthAttempt {
    std::string mechanism;  ///< upper case, e.g. "LOGIN"
    bool overTls = false;
    std::string login;  ///< the user the client gave; empty when it gave none
    bool accepted = false;
};

/// How the peer speaks TLS.
enum class SmtpPeerTls {
    None,      ///< plain SMTP only
    StartTls,  ///< offers STARTTLS
    Implicit,  ///< TLS from the first byte
};

/// Options of the peer; the defaults give an open server that accepts every message.
struct SmtpPeerOptions {
    /// When not empty, AUTH LOGIN with these credentials is required. The peer takes AUTH over a
    /// plain connection too, so a test sees a client that sends its password in the clear.
    std::string authUser{};
    std::string authPassword{};
    std::vector<std::string> rejectedRecipients{};  ///< RCPT TO of these addresses gets 550
    std::string host{"127.0.0.1"};                  ///< loopback address to listen on
    std::uint16_t port{0};                          ///< 0 picks a free port
    SmtpPeerTls tls{SmtpPeerTls::None};
    bool requireStartTls{false};              ///< with StartTls: refuse mail before STARTTLS
    std::filesystem::path certificateFile{};  ///< the server's PEM certificate chain, needed with TLS
    std::filesystem::path keyFile{};          ///< its PEM private key
};

/// A real SMTP server on a loopback port (a free one unless the options name one), run as a child
/// process for the lifetime of this object (tests/support/smtp_peer.py under /usr/bin/python3),
/// capturing into a private folder.
class SmtpPeer {
  public:
    /// Starts the server and waits until it listens. Throws std::runtime_error when it cannot start.
    explicit SmtpPeer(SmtpPeerOptions options = {});
    /// Stops the server and removes its capture folder.
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::string& Host() const { return host_; }

    /// The messages accepted so far, in the order they arrived. Throws on an unreadable capture.
    std::vector<CapturedMessage> Messages() const;
    /// Waits until at least count messages have arrived; false when the timeout passes first.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;
    /// How many connections the server has accepted so far.
    std::size_t ConnectionCount() const;
    /// The AUTH commands received so far, in order.
    std::vector<AuthAttempt> AuthAttempts() const;
    /// Forgets the messages and connections captured so far.
    void Clear();

  private:
    void Stop() noexcept;

    std::string host_ = "127.0.0.1";
    std::filesystem::path captureDirectory_;
    std::unique_ptr<Poco::Pipe> input_;
    std::unique_ptr<Poco::ProcessHandle> process_;
    std::uint16_t port_ = 0;
};

}  // namespace test_support
