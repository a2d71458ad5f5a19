#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// How the mail client protects its connection (setting SegurancaEmail).
enum class MailSecurity {
    Automatic,    ///< "auto": TLS at once on port 465, STARTTLS required on 587, STARTTLS when offered
                  ///< elsewhere
    StartTls,     ///< "starttls": STARTTLS required, whatever the port
    ImplicitTls,  ///< "tls": TLS from the first byte, whatever the port
    None,         ///< "nenhuma": never TLS, and so never a login
};

/// The mail server and how to reach it, as the settings smtp, SegurancaEmail and CertificadoCAEmail
/// name it.
struct MailServer {
    std::string host{};  ///< name or address; an IPv6 address without its brackets
    std::uint16_t port = 25;
    MailSecurity security = MailSecurity::Automatic;
    std::string caFile{};  ///< PEM file (or hashed folder) of the CAs the server's certificate must chain
                           ///< to; empty: the system's CAs

    bool operator==(const MailServer&) const = default;

    /// "host:port", an IPv6 address in brackets, as the operator's log names the server.
    std::string Describe() const;
};

/// Reads the mail server from the settings' texts, each trimmed of blanks:
/// - smtp: "host", "host:port", "[IPv6]" or "[IPv6]:port"; without a port, defaultPort;
/// - security: "auto" (also when empty), "starttls", "tls" or "nenhuma", in any letter case;
/// - caFile: a path, or empty for the system's CAs.
/// Throws std::invalid_argument naming the setting that is wrong and why.
MailServer ParseMailServer(const std::string& smtp, const std::string& security = "",
                           const std::string& caFile = "", std::uint16_t defaultPort = 25);

/// A port as decimal digits alone, 1 to 65535; nullopt for anything else.
std::optional<std::uint16_t> ParseMailPort(const std::string& text);
