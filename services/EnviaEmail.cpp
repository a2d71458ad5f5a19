#include "services/EnviaEmail.h"

#include <Poco/Delegate.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Latin1Encoding.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/NumberFormatter.h>
#include <Poco/String.h>
#include <Poco/TextConverter.h>
#include <Poco/Timespan.h>
#include <Poco/UTF8Encoding.h>

#include "common/Log.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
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

enum class TlsUse { Never, IfOffered, StartTls, Implicit };

TlsUse TlsUseFor(const MailServer& server) {
    switch (server.security) {
        case MailSecurity::None:
            return TlsUse::Never;
        case MailSecurity::StartTls:
            return TlsUse::StartTls;
        case MailSecurity::ImplicitTls:
            return TlsUse::Implicit;
        case MailSecurity::Automatic:
            break;
    }
    if (server.port == 465) return TlsUse::Implicit;
    if (server.port == 587) return TlsUse::StartTls;
    return TlsUse::IfOffered;
}

Poco::Net::Context::Ptr ClientContext(const MailServer& server) {
    Poco::Net::Context::Params params;
    // VERIFY_RELAXED would skip the name check for a loopback server.
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.caLocation = server.caFile;
    params.loadDefaultCAs = server.caFile.empty();
    params.cipherList = "DEFAULT";
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    // OpenSSL checks the name inside the handshake too, so no path through Poco's own check after it
    // (a handshake cut short and finished by a later read, say) can leave it out.
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context->sslContext());
    Poco::Net::IPAddress address;
    const int named = Poco::Net::IPAddress::tryParse(server.host, address)
                          ? X509_VERIFY_PARAM_set1_ip_asc(check, server.host.c_str())
                          : X509_VERIFY_PARAM_set1_host(check, server.host.c_str(), server.host.size());
    if (named != 1) throw std::runtime_error("nome do servidor impróprio para conferir o certificado");
    return context;
}

// The failed handshake says only "certificate verify failed"; why comes through the SSL manager's event,
// raised on the thread that runs the handshake.
thread_local std::string verificationFailure;

void NoteVerificationFailure(const void*, Poco::Net::VerificationErrorArgs& failure) {
    verificationFailure = failure.errorMessage() + " (" + failure.certificate().subjectName() + ")";
}

// The handshake runs within the socket's time limits; one that ran out leaves no certificate behind.
Poco::Net::SecureStreamSocket Secured(const Poco::Net::StreamSocket& plain, const std::string& host,
                                      Poco::Net::Context::Ptr context) {
    static std::once_flag watching;
    std::call_once(watching, [] {
        Poco::Net::SSLManager::instance().ClientVerificationError += Poco::delegate(&NoteVerificationFailure);
    });
    verificationFailure.clear();
    try {
        Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(plain, host, context);
        if (!secure.havePeerCertificate()) throw Poco::TimeoutException("TLS handshake not completed");
        return secure;
    } catch (const Poco::Net::SSLException& error) {
        if (verificationFailure.empty()) throw;
        throw Poco::Net::CertificateValidationException("certificado do servidor recusado",
                                                        verificationFailure);
    }
}

// Poco's own STARTTLS session opens its socket without a time limit and checks the certificate against
// the name only when it opened that socket itself; this one works on the socket EnviaEmail connected.
class MailSession : public Poco::Net::SMTPClientSession {
  public:
    explicit MailSession(const Poco::Net::StreamSocket& socket) : SMTPClientSession(socket) {}
    MailSession(const MailSession&) = delete;
    MailSession& operator=(const MailSession&) = delete;
    // Drops the connection without QUIT: after a normal end close() has sent it already, and after a
    // timeout the base class's QUIT would wait for the silent server a second time.
    ~MailSession() override {
        try {
            socket().close();
        } catch (...) {
        }
    }

    /// Reads the greeting (the first time) and sends EHLO; returns the server's reply.
    std::string Hello() {
        std::string reply;
        login(Poco::Environment::nodeName(), reply);
        return reply;
    }

    void StartTls(const std::string& host, Poco::Net::Context::Ptr context) {
        std::string reply;
        const int status = sendCommand("STARTTLS", reply);
        if (!isPositiveCompletion(status)) throw Poco::Net::SMTPException("STARTTLS refused", reply, status);
        // The assignment also drops whatever the server sent unprotected after its reply.
        socket() = Secured(socket(), host, context);
    }

    void LogIn(const std::string& user, const std::string& password) { loginUsingLogin(user, password); }
};

// Whether an EHLO reply ("250-NAME args" lines) lists the extension.
bool Offers(const std::string& reply, std::string_view extension) {
    std::istringstream lines(reply);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 4) continue;
        const std::string word = line.substr(4, line.find(' ', 4) - 4);
        if (Poco::icompare(Poco::trimRight(word), std::string(extension)) == 0) return true;
    }
    return false;
}

void Deliver(const MailServer& server, const MailMessage& message, const std::string& user,
             const std::string& password) {
    const TlsUse tls = TlsUseFor(server);
    const bool logsIn = !user.empty();
    if (logsIn && tls == TlsUse::Never)
        throw std::runtime_error("a senha não vai sem TLS, e SegurancaEmail é nenhuma: nada enviado");
    const Poco::Net::Context::Ptr context = tls == TlsUse::Never ? nullptr : ClientContext(server);

    const Poco::Timespan limit(std::chrono::microseconds(TempoLimiteEmail()).count());
    Poco::Net::StreamSocket plain;
    plain.connect(Poco::Net::SocketAddress(server.host, server.port), limit);
    plain.setReceiveTimeout(limit);
    plain.setSendTimeout(limit);
    MailSession session(tls == TlsUse::Implicit
                            ? static_cast<Poco::Net::StreamSocket>(Secured(plain, server.host, context))
                            : plain);
    const std::string extensions = session.Hello();
    bool secured = tls == TlsUse::Implicit;
    if (tls == TlsUse::StartTls || tls == TlsUse::IfOffered) {
        if (Offers(extensions, "STARTTLS")) {
            session.StartTls(server.host, context);
            session.Hello();  // the server forgets what it was told before TLS
            secured = true;
        } else if (tls == TlsUse::StartTls) {
            throw std::runtime_error("o servidor não oferece STARTTLS: nada enviado");
        }
    }
    if (logsIn) {
        if (!secured)
            throw std::runtime_error(
                "o servidor não oferece STARTTLS, e a senha não vai sem TLS: nada enviado");
        session.LogIn(user, password);
    }
    session.sendMessage(message);
    // The server has taken the message; a failed QUIT does not undo that.
    try {
        session.close();
    } catch (...) {
    }
}

// A mail that did not go out is worth an operator's eye; its recipient is nobody else's business.
bool Failed(const std::string& server, const std::string& subject, const std::string& reason) {
    platform::log::Error("site",
                         "e-mail \"" + subject + "\" não enviado pelo servidor " + server + ": " + reason);
    return false;
}

}  // namespace

bool EnviaEmail(const MailServer& servidor, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& /*nomeDestinatario*/,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& assunto, const std::vector<std::string>& corpo) {
    std::string server;
    try {
        server = servidor.Describe();
        const auto senderAddress = CleanAddress(emailRemetente);
        const auto recipientAddress = CleanAddress(emailDestinatario);
        const auto copyAddresses = SplitCopies(copias);
        if (!senderAddress || !recipientAddress || !copyAddresses)
            return Failed(server, assunto, "endereço de e-mail inválido");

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

        Deliver(servidor, message, usuario, senha);
        return true;
    } catch (const Poco::Exception& error) {
        return Failed(server, assunto, error.displayText());
    } catch (const std::exception& error) {
        return Failed(server, assunto, error.what());
    } catch (...) {
        return Failed(server, assunto, "erro desconhecido");
    }
}

bool EnviaEmail(const std::string& smtpHost, const std::string& formato, const std::string& nomeRemetente,
                const std::string& emailRemetente, const std::string& nomeDestinatario,
                const std::string& emailDestinatario, const std::string& copias, const std::string& usuario,
                const std::string& senha, const std::string& porta, const std::string& assunto,
                const std::vector<std::string>& corpo) {
    MailServer server;
    try {
        const auto port = ParseMailPort(porta);
        if (!port) return Failed(smtpHost, assunto, "porta inválida (" + porta + ")");
        server = ParseMailServer(smtpHost, "", "", *port);
    } catch (const std::exception& error) {
        return Failed(smtpHost, assunto, error.what());
    }
    return EnviaEmail(server, formato, nomeRemetente, emailRemetente, nomeDestinatario, emailDestinatario,
                      copias, usuario, senha, assunto, corpo);
}

void DefineTempoLimiteEmail(std::chrono::milliseconds limite) {
    if (limite.count() <= 0) throw std::invalid_argument("the e-mail time limit must be positive");
    timeLimitMilliseconds.store(limite.count());
}

std::chrono::milliseconds TempoLimiteEmail() {
    return std::chrono::milliseconds(timeLimitMilliseconds.load());
}
