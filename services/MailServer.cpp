/*
 * Turns the texts of the mail settings into a MailServer, or throws an exception whose message
 * begins with the name of the wrong setting. ParseMailServer checks the security word first, then
 * splits smtp at the closing bracket or the single colon, and reads the port last. No server is
 * contacted and the CA file is not opened here, so a well-formed result may still name a server
 * that does not answer.
 */
#include "services/MailServer.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/String.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

std::invalid_argument Invalid(const std::string& setting, const std::string& reason) {
    return std::invalid_argument(setting + " inválido: " + reason);
}

bool IsIPv6(const std::string& text) {
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(text, address) && address.family() == Poco::Net::IPAddress::IPv6;
}

// The name goes to the resolver and into the certificate check: no blanks or control characters.
void CheckHostName(const std::string& host, const std::string& smtp) {
    if (host.empty()) throw Invalid("smtp", "falta o servidor (\"" + smtp + "\")");
    // Unsigned, because where char is signed, bytes above 0x7F would be negative and be refused as
    // if they were control characters.
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7F || c == '[' || c == ']')
            throw Invalid("smtp", "caractere não permitido no servidor (\"" + smtp + "\")");
    }
}

std::uint16_t PortOf(const std::string& text, const std::string& smtp) {
    const auto port = ParseMailPort(text);
    if (!port) throw Invalid("smtp", "porta inválida (\"" + smtp + "\")");
    return *port;
}

MailSecurity SecurityOf(const std::string& text) {
    const std::string value = Poco::toLower(Poco::trim(text));
    if (value.empty() || value == "auto") return MailSecurity::Automatic;
    if (value == "starttls") return MailSecurity::StartTls;
    if (value == "tls") return MailSecurity::ImplicitTls;
    if (value == "nenhuma") return MailSecurity::None;
    throw Invalid("SegurancaEmail", "\"" + text + "\" (use auto, starttls, tls ou nenhuma)");
}

}  // namespace

std::string MailServer::Describe() const {
    // Only an IPv6 address can hold a colon here, as ParseMailServer refuses one in a name: "::1"
    // with port 25 becomes "[::1]:25".
    const std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return name + ":" + std::to_string(port);
}

std::optional<std::uint16_t> ParseMailPort(const std::string& text) {
    // Five digits reach 99999 at most, so the value below cannot overflow. Leading zeros are
    // accepted within that length: "00025" is 25.
    if (text.empty() || text.size() > 5) return std::nullopt;
    // Needed because from_chars stops at the first other character and would read "25x" as 25.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

MailServer ParseMailServer(const std::string& smtp, const std::string& security, const std::string& caFile,
                           std::uint16_t defaultPort) {
    MailServer server;
    server.security = SecurityOf(security);
    server.caFile = Poco::trim(caFile);
    server.port = defaultPort;

    const std::string text = Poco::trim(smtp);
    if (text.empty()) throw Invalid("smtp", "vazio");
    std::string portText;
    bool hasPort = false;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) throw Invalid("smtp", "falta o \"]\" (\"" + smtp + "\")");
        // For "[::1]:25" the bracket closes at index 4, so the host is the three characters "::1"
        // and the rest is ":25".
        server.host = text.substr(1, close - 1);
        if (!IsIPv6(server.host))
            throw Invalid("smtp", "entre colchetes vai um endereço IPv6 (\"" + smtp + "\")");
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw Invalid("smtp", "depois do \"]\" só \":porta\" (\"" + smtp + "\")");
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = text.find(':');
        // With two colons or more, nothing tells where the address ends and a port begins.
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
            throw Invalid("smtp", "um endereço IPv6 vai entre colchetes, como [::1]:25 (\"" + smtp + "\")");
        // Without a colon the position is npos, and substr takes the whole text.
        server.host = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
        CheckHostName(server.host, smtp);
    }
    // The flag, not the text, tells whether a port was given: "host:" is refused for its empty
    // port instead of quietly taking defaultPort.
    if (hasPort) server.port = PortOf(portText, smtp);
    return server;
}
