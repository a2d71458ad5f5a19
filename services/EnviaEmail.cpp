#include "services/EnviaEmail.h"

#include <Poco/Latin1Encoding.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberFormatter.h>
#include <Poco/String.h>
#include <Poco/TextConverter.h>
#include <Poco/Timespan.h>
#include <Poco/UTF8Encoding.h>

#include "common/Log.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

using Poco::Net::MailMessage;
using Poco::Net::MailRecipient;

constexpr std::chrono::milliseconds kDefaultTimeLimit{std::chrono::seconds{10}};
std::atomic<std::chrono::milliseconds::rep> timeLimitMilliseconds{kDefaultTimeLimit.count()};

// Every text the site stores fits in ISO-8859-1, and Poco's encodeWord may cut a multi-byte UTF-8
// character in two when it folds a long header; single-byte text has no such edge.
const std::string kCharset = "ISO-8859-1";

std::string ToLatin1(const std::string& utf8) {
    Poco::UTF8Encoding source;
    Poco::Latin1Encoding target;
    Poco::TextConverter converter(source, target, '?');
    std::string latin1;
    converter.convert(utf8, latin1);
    return latin1;
}

// Each run of CR and LF becomes one space, so header data can never begin a header of its own.
std::string OnOneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    bool inBreak = false;
    for (char c : text) {
        const bool isBreak = c == '\r' || c == '\n';
        if (isBreak && !inBreak) line += ' ';
        if (!isBreak) line += c;
        inBreak = isBreak;
    }
    return line;
}

std::optional<Poco::UInt16> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<Poco::UInt16>(value);
}

// Addresses go into SMTP commands and into headers: refuse anything that could end or split one.
std::optional<std::string> CleanAddress(const std::string& text) {
    std::string address = Poco::trim(text);
    if (address.empty()) return std::nullopt;
    for (unsigned char c : address) {
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';') return std::nullopt;
    }
    return address;
}

bool IsPlainPhrase(std::string_view text) {
    // Letters, digits, blanks and the atom symbols; '=' and '?' are left out so that nothing reads
    // as the start of an encoded word.
    constexpr std::string_view symbols = " !#$%&'*+-/^_`{|}~";
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               symbols.find(c) != std::string_view::npos;
    });
}

// RFC 2047 Q encoding with the set allowed inside a phrase. MailMessage::encodeWord leaves ASCII
// text untouched, so a name like "Silva, Ana" would split the address, and the SMTP client takes
// the envelope sender from the first '<' of From.
std::string EncodePhrase(const std::string& latin1) {
    const std::string prefix = "=?" + kCharset + "?Q?";
    const std::size_t maximumPayload = 75 - prefix.size() - 2;
    std::string encoded;
    std::string word;
    auto closeWord = [&] {
        if (!encoded.empty()) encoded += "\r\n ";
        encoded += prefix + word + "?=";
        word.clear();
    };
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        std::string piece;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
            c == '*' || c == '+' || c == '-' || c == '/') {
            piece = c;
        } else if (c == ' ') {
            piece = "_";
        } else {
            piece = "=" + Poco::NumberFormatter::formatHex(static_cast<unsigned>(byte), 2);
        }
        if (word.size() + piece.size() > maximumPayload) closeWord();
        word += piece;
    }
    if (!word.empty()) closeWord();
    return encoded;
}

std::string FromHeader(const std::string& name, const std::string& address) {
    const std::string latin1Name = Poco::trim(OnOneLine(ToLatin1(name)));
    if (latin1Name.empty()) return "<" + address + ">";
    const std::string phrase = IsPlainPhrase(latin1Name) ? latin1Name : EncodePhrase(latin1Name);
    return phrase + " <" + address + ">";
}

std::optional<std::vector<std::string>> SplitCopies(const std::string& copies) {
    std::vector<std::string> addresses;
    std::string::size_type start = 0;
    while (start <= copies.size()) {
        const auto end = std::min(copies.find_first_of(",;", start), copies.size());
        const std::string entry = copies.substr(start, end - start);
        if (!Poco::trim(entry).empty()) {
            auto address = CleanAddress(entry);
            if (!address) return std::nullopt;
            addresses.push_back(*address);
        }
        start = end + 1;
    }
    return addresses;
}

// Every line ends with CRLF, the last one too: the quoted-printable encoder
// drops a blank still pending when the text ends ("Sistema Portiva ").
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Drops the connection without QUIT on every path; after a normal end the session has already sent
// QUIT. After a timeout the session's own QUIT would wait for the silent server a second time.
class SocketCloser {
  public:
    explicit SocketCloser(Poco::Net::StreamSocket& socket) : socket_(socket) {}
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;
    ~SocketCloser() {
        try {
            socket_.close();
        } catch (...) {
        }
    }

  private:
    Poco::Net::StreamSocket& socket_;
};

// A mail that did not go out is worth an operator's eye; its recipient is nobody else's business.
bool Failed(const std::string& host, const std::string& subject, const std::string& reason) {
    platform::log::Error("site",
                         "e-mail \"" + subject + "\" não enviado pelo servidor " + host + ": " + reason);
    return false;
}

}  // namespace

bool EnviaEmail(const std::string& smtpHost, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& /*nomeDestinatario*/,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& porta, const std::string& assunto,
                const std::vector<std::string>& corpo) {
    try {
        const auto port = ParsePort(porta);
        const auto senderAddress = CleanAddress(emailRemetente);
        const auto recipientAddress = CleanAddress(emailDestinatario);
        const auto copyAddresses = SplitCopies(copias);
        if (!port) return Failed(smtpHost, assunto, "porta inválida (" + porta + ")");
        if (!senderAddress || !recipientAddress || !copyAddresses)
            return Failed(smtpHost, assunto, "endereço de e-mail inválido");

        MailMessage message;
        message.set(MailMessage::HEADER_MIME_VERSION, "1.0");
        message.setSender(FromHeader(nomeRemetente, *senderAddress));
        message.addRecipient(MailRecipient(MailRecipient::PRIMARY_RECIPIENT, *recipientAddress));
        for (const auto& copy : *copyAddresses) {
            message.addRecipient(MailRecipient(MailRecipient::CC_RECIPIENT, copy));
        }
        message.setSubject(MailMessage::encodeWord(OnOneLine(ToLatin1(assunto)), kCharset));
        const bool plainText = Poco::icompare(formato, "TEXTO") == 0;
        message.setContentType(std::string(plainText ? "text/plain" : "text/html") + "; charset=" + kCharset);
        message.setContent(ToLatin1(JoinLines(corpo)), MailMessage::ENCODING_QUOTED_PRINTABLE);

        const Poco::Timespan limit(std::chrono::microseconds(TempoLimiteEmail()).count());
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress(smtpHost, *port), limit);
        socket.setReceiveTimeout(limit);
        socket.setSendTimeout(limit);
        Poco::Net::SMTPClientSession session(socket);
        const SocketCloser closer(socket);  // declared after the session, so it runs first

        if (usuario.empty()) {
            session.login();
        } else {
            session.login(Poco::Net::SMTPClientSession::AUTH_LOGIN, usuario, senha);
        }
        session.sendMessage(message);
        // The server has taken the message; a failed QUIT does not undo that.
        try {
            session.close();
        } catch (...) {
        }
        return true;
    } catch (const Poco::Exception& error) {
        return Failed(smtpHost, assunto, error.displayText());
    } catch (const std::exception& error) {
        return Failed(smtpHost, assunto, error.what());
    } catch (...) {
        return Failed(smtpHost, assunto, "erro desconhecido");
    }
}

void DefineTempoLimiteEmail(std::chrono::milliseconds limite) {
    if (limite.count() <= 0) throw std::invalid_argument("the e-mail time limit must be positive");
    timeLimitMilliseconds.store(limite.count());
}

std::chrono::milliseconds TempoLimiteEmail() {
    return std::chrono::milliseconds(timeLimitMilliseconds.load());
}
