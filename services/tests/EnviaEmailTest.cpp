/*
 * Sends mail through EnviaEmail to an SMTP peer running inside the test and compares what the peer
 * received with what was handed over. Most cases start from an Email with default values, point it
 * at the peer's port, change one or two fields and check the result, the stored messages and the
 * connection count. Failures are also checked through a captured log, which has to exist before
 * the send. The TLS cases share certificates made once with the openssl program, and there the
 * server settings travel as a MailServer instead of as host and port texts. The time limit for
 * mail is state outside the tests, so cases that shorten it put it back.
 */
#include "common/testing/CapturedLog.h"
#include "services/EnviaEmail.h"
#include "tests/support/SmtpPeer.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

using test_support::SmtpPeer;
using test_support::SmtpPeerOptions;
using test_support::SmtpPeerTls;

// The twelve arguments of one call, with the values most cases share.
struct Email {
    std::string host = "127.0.0.1";
    std::string format = "TEXTO";
    std::string senderName = "Certificação TAVO-KEM";
    std::string senderAddress = "certificacao@tavokem.test";
    std::string recipientName = "Maria Souza";
    std::string recipientAddress = "maria@empresa.test";
    std::string copies;
    // With an empty user no login is attempted; AuthenticatesWithLoginOnlyWhenUserGiven relies on
    // that.
    std::string user;
    std::string password;
    // Has to be filled before Send, since an empty port is one of the texts that make the send
    // fail. To does it for a running peer.
    std::string port;
    std::string subject = "Sua senha";
    std::vector<std::string> body{"Prezada Maria,", "sua senha foi gerada."};
};

// Host and port go over as plain texts, so the parsing of both is part of what these cases test.
bool Send(const Email& email) {
    return EnviaEmail(email.host, email.format, email.senderName, email.senderAddress, email.recipientName,
                      email.recipientAddress, email.copies, email.user, email.password, email.port,
                      email.subject, email.body);
}

// The same mail through the entry that takes the parsed server (host and port of the email's are not used).
bool SendThrough(const MailServer& server, const Email& email) {
    return EnviaEmail(server, email.format, email.senderName, email.senderAddress, email.recipientName,
                      email.recipientAddress, email.copies, email.user, email.password, email.subject,
                      email.body);
}

// Only the port is taken from the peer; the host stays at the default 127.0.0.1. A peer on another
// address needs email.host set as well.
Email To(const SmtpPeer& peer) {
    Email email;
    email.port = std::to_string(peer.Port());
    return email;
}

// Gives the form in which the peer reports a body: lines parted by a single newline and none added
// after the last. The newline is put in only once some text has been gathered, so the first line
// has to be non-empty for the comparison to hold.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Reads in binary so that the line ends of the raw message stay as they arrived. A file that
// cannot be opened gives an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// Binding to port 0 makes the kernel pick a free port; closing the socket then leaves a number at
// which a connection is refused. It holds only as long as no other process takes the port, so use
// it at once.
std::uint16_t PortNobodyListensOn() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto port = socket.address().port();
    socket.close();
    return port;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream output(path, std::ios::binary);
    output << text;
    if (!output) throw std::runtime_error("cannot write " + path.string());
}

// Certificate authorities and server certificates made with openssl for this run, in a folder of their
// own that goes with the object.
class CertificateFolder {
  public:
    CertificateFolder() {
        // mkdtemp demands the six X at the end and overwrites them in place with the name it
        // chose, so the pattern has to be a writable string and is read back afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "mail-tls-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a certificate folder");
        folder_ = pattern;
        // A configuration of its own keeps the requests independent of the one installed on the
        // machine. The name section stays empty because each subject is given with -subj, and the
        // authority section holds the extensions that let a certificate sign others.
        WriteFile(
            folder_ / "openssl.cnf",
            "[req]\ndistinguished_name = dn\n[dn]\n"
            "[authority]\nbasicConstraints = critical,CA:true\nkeyUsage = critical,keyCertSign,cRLSign\n"
            "subjectKeyIdentifier = hash\n");
    }
    ~CertificateFolder() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would name the same folder, and the first of the two to go would delete it under the
    // other.
    CertificateFolder(const CertificateFolder&) = delete;
    CertificateFolder& operator=(const CertificateFolder&) = delete;

    /// A self-signed CA: name.pem and name.key.
    void MakeAuthority(const std::string& name) {
        const std::string subject = "/CN=Teste " + name;
        // Passing the name as second argument makes the key in the same step, and -x509 turns the
        // request into a certificate signed with that key. Two days are enough for files that live
        // as long as the run.
        OpenSsl({"req", "-x509", "-new", "-extensions", "authority", "-subj", subject, "-days", "2", "-out",
                 Certificate(name).string()},
                name);
    }

    /// A server certificate signed by the CA, for the subject alternative names given ("IP:127.0.0.1").
    void MakeServer(const std::string& name, const std::string& authority, const std::string& altNames) {
        // Works in two steps: a request signed with the server's new key, then a certificate
        // issued from it with the authority's key. The authority must have been made earlier,
        // since its .pem and .key files are read here.
        const auto request = folder_ / (name + ".csr");
        const auto extensions = folder_ / (name + ".ext");
        // The alternative names are written in openssl's own syntax, so several can be given
        // parted by commas. Clients check the host against them, which is how a case gets a
        // certificate for the wrong name.
        WriteFile(extensions,
                  "basicConstraints = CA:false\nkeyUsage = critical,digitalSignature\n"
                  "extendedKeyUsage = serverAuth\nsubjectAltName = " +
                      altNames + "\n");
        const std::string subject = "/CN=" + name;
        OpenSsl({"req", "-new", "-subj", subject, "-out", request.string()}, name);
        // No key name is passed, because signing needs no new key. Raising the serial first gives
        // 1001 to the first certificate and a different number to each later one, as an issuer
        // must not repeat them.
        OpenSsl({"x509", "-req", "-in", request.string(), "-CA", Certificate(authority).string(), "-CAkey",
                 Key(authority).string(), "-set_serial", std::to_string(++serial_), "-days", "2", "-extfile",
                 extensions.string(), "-out", Certificate(name).string()});
    }

    std::filesystem::path Certificate(const std::string& name) const { return folder_ / (name + ".pem"); }
    std::filesystem::path Key(const std::string& name) const { return folder_ / (name + ".key"); }

  private:
    // With keyName, a request ("req") that also makes that key, and reads the folder's configuration.
    void OpenSsl(std::vector<std::string> arguments, const std::string& keyName = "") const {
        if (!keyName.empty()) {
            const std::string configuration = (folder_ / "openssl.cnf").string();
            const std::string key = Key(keyName).string();
            // With -nodes the key is written without a passphrase, so neither the signing step nor
            // the peer has to be given one.
            const std::vector<std::string> newKey{"-config", configuration, "-newkey",
                                                  "ec",      "-pkeyopt",    "ec_paramgen_curve:prime256v1",
                                                  "-nodes",  "-keyout",     key};
            arguments.insert(arguments.end(), newKey.begin(), newKey.end());
        }
        Poco::Pipe output;
        // Standard output and error share one pipe, so the reason for a failure ends up in the
        // exception text.
        Poco::ProcessHandle process = Poco::Process::launch("openssl", arguments, nullptr, &output, &output);
        Poco::PipeInputStream text(output);
        // Reads until the program closes the pipe and only then waits for it. Waiting first could
        // hang, because a program that fills the pipe stops until somebody reads.
        const std::string said(std::istreambuf_iterator<char>(text), {});
        if (process.wait() != 0) throw std::runtime_error("openssl " + arguments[0] + " failed: " + said);
    }

    std::filesystem::path folder_;
    unsigned serial_ = 1000;
};

class TimeLimitOverride {
  public:
    // The current limit is saved in the initializer, before the body replaces it. The destructor
    // puts it back even when an assertion leaves the test early.
    explicit TimeLimitOverride(std::chrono::milliseconds limit) : previous_(TempoLimiteEmail()) {
        DefineTempoLimiteEmail(limit);
    }
    ~TimeLimitOverride() { DefineTempoLimiteEmail(previous_); }
    TimeLimitOverride(const TimeLimitOverride&) = delete;
    TimeLimitOverride& operator=(const TimeLimitOverride&) = delete;

  private:
    std::chrono::milliseconds previous_;
};

TEST(EnviaEmailTest, PlainSendCarriesEnvelopeHeadersAndBodyLines) {
    SmtpPeer peer;
    Email email = To(peer);
    // Lines that the transfer encodings and SMTP's dot rule could spoil.
    email.body = {"Prezada Maria,",      "",    ".", "..linha com pontos", "preço = 10 ",
                  std::string(150, 'x'), "Fim."};
    ASSERT_TRUE(Send(email));

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& message = messages[0];
    EXPECT_EQ(message.envelopeFrom, "certificacao@tavokem.test");
    EXPECT_EQ(message.envelopeTo, std::vector<std::string>{"maria@empresa.test"});
    ASSERT_EQ(message.from.size(), 1u);
    EXPECT_EQ(message.from[0].displayName, "Certificação TAVO-KEM");
    EXPECT_EQ(message.from[0].address, "certificacao@tavokem.test");
    ASSERT_EQ(message.to.size(), 1u);
    EXPECT_EQ(message.to[0].address, "maria@empresa.test");
    // The recipient's name is handed over with the other arguments, but only the address may reach
    // the message: the To header has no display name and the raw file does not contain the name at
    // all.
    EXPECT_EQ(message.to[0].displayName, "");
    EXPECT_TRUE(message.cc.empty());
    EXPECT_EQ(FileText(message.rawFile).find("Maria Souza"), std::string::npos);
    EXPECT_EQ(message.subject, "Sua senha");
    EXPECT_EQ(message.Header("MIME-Version"), "1.0");
    EXPECT_EQ(message.contentType, "text/plain");
    EXPECT_EQ(message.charset, "iso-8859-1");
    EXPECT_EQ(message.Header("Content-Transfer-Encoding"), "quoted-printable");
    // A lone "." would end the message unless it is doubled on the way, "=" is the escape sign of
    // quoted-printable, the blank at a line's end has to be encoded and 150 letters exceed its 76
    // characters a line. Equality shows that each was undone again.
    EXPECT_EQ(message.body, Joined(email.body));
}

TEST(EnviaEmailTest, FormatChoosesPlainTextOnlyForTexto) {
    struct Case {
        std::string format;
        std::string contentType;
    };
    // Letter case does not matter, but the word has to match whole: "TEXTO " with a blank behind
    // it already counts as HTML, and so does an empty format.
    const std::vector<Case> cases{{"TEXTO", "text/plain"}, {"texto", "text/plain"}, {"TeXtO", "text/plain"},
                                  {"HTML", "text/html"},   {"", "text/html"},       {"TEXTO ", "text/html"}};
    SmtpPeer peer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE("format \"" + testCase.format + "\"");
        // The peer keeps what it received, so without clearing it the second case would find two
        // messages.
        peer.Clear();
        Email email = To(peer);
        email.format = testCase.format;
        email.body = {"<p>Olá, <b>Maria</b></p>"};
        ASSERT_TRUE(Send(email));
        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].contentType, testCase.contentType);
        EXPECT_EQ(messages[0].body, "<p>Olá, <b>Maria</b></p>");
    }
}

TEST(EnviaEmailTest, PortThatIsNotAWholeNumberInRangeFailsWithoutConnecting) {
    SmtpPeer peer;
    // Several bad texts are built around the real port, such as "2525abc" if the peer had 2525. A
    // parser that stopped at the first odd character or skipped a blank would reach the peer and
    // be counted as a connection. 65536 is one above the largest port, and the twenty nines do not
    // fit in 64 bits.
    const std::string port = std::to_string(peer.Port());
    for (const std::string& badPort :
         {std::string("abc"), std::string(""), std::string("0"), std::string("65536"), std::string("-1"),
          std::string("99999999999999999999"), port + "abc", port + ".0", port + " ", " " + port,
          "+" + port}) {
        SCOPED_TRACE("port \"" + badPort + "\"");
        Email email = To(peer);
        email.port = badPort;
        EXPECT_FALSE(Send(email));
    }
    EXPECT_EQ(peer.ConnectionCount(), 0u);
    EXPECT_TRUE(peer.Messages().empty());
}

TEST(EnviaEmailTest, RefusedConnectionFailsAndTellsTheOperatorWhy) {
    platform::log::testing::CapturedLog log;
    Email email;
    email.port = std::to_string(PortNobodyListensOn());
    EXPECT_FALSE(Send(email));
    // The operator's line names the subject, the server with its port and, after the colon, the
    // cause.
    EXPECT_TRUE(log.Contains("e-mail \"Sua senha\" não enviado pelo servidor 127.0.0.1:" + email.port + ": "))
        << log.Text();
    EXPECT_TRUE(log.Contains("refused")) << log.Text();
    // The recipient's address stays out of the log even when the send fails.
    EXPECT_FALSE(log.Contains(email.recipientAddress)) << log.Text();
}

TEST(EnviaEmailTest, RejectedRecipientFails) {
    SmtpPeer peer(SmtpPeerOptions{.rejectedRecipients = {"inexistente@empresa.test"}});
    Email toRejected = To(peer);
    toRejected.recipientAddress = "inexistente@empresa.test";
    // Here the main recipient is acceptable and only the copy is turned down. One refused address
    // fails the whole mail, so the main recipient gets nothing either.
    Email copyToRejected = To(peer);
    copyToRejected.copies = "inexistente@empresa.test";
    for (const auto& email : {toRejected, copyToRejected}) {
        SCOPED_TRACE(email.recipientAddress + " / " + email.copies);
        EXPECT_FALSE(Send(email));
    }
    EXPECT_TRUE(peer.Messages().empty());
}

TEST(EnviaEmailTest, CopiesSplitOnCommasAndSemicolons) {
    SmtpPeer peer;
    Email email = To(peer);
    // Mixes both separators, blanks around addresses and empty pieces such as ";; , ". Pieces that
    // are blank are dropped, so three addresses remain, in the order written.
    email.copies = " ana@empresa.test, bruno@empresa.test;carla@empresa.test ;; , ";
    ASSERT_TRUE(Send(email));

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::vector<std::string> copies{"ana@empresa.test", "bruno@empresa.test", "carla@empresa.test"};
    std::vector<std::string> envelopeTo{"maria@empresa.test"};
    envelopeTo.insert(envelopeTo.end(), copies.begin(), copies.end());
    // The envelope lists the main recipient first and then the copies, while the Cc header below
    // holds the copies alone.
    EXPECT_EQ(messages[0].envelopeTo, envelopeTo);
    std::vector<std::string> ccHeader;
    for (const auto& address : messages[0].cc) ccHeader.push_back(address.address);
    EXPECT_EQ(ccHeader, copies);
    ASSERT_EQ(messages[0].to.size(), 1u);
    EXPECT_EQ(messages[0].to[0].address, "maria@empresa.test");
}

TEST(EnviaEmailTest, PortugueseAccentsArriveIntact) {
    struct Case {
        std::string subject;
        std::string senderName;
        std::vector<std::string> body;
    };
    const std::vector<Case> cases{
        {"Confirmação de inscrição",
         "Certificação TAVO-KEM",
         {"Olá, João!", "Ação concluída às 14h: não responda."}},
        // Long enough that the encoded subject and name are folded over several words.
        {"Declaração de conformidade aprovada para Indústria e Comércio de Equipamentos Médicos São José "
         "Ltda.",
         "Coordenação da Certificação de Software em Saúde — Associação Brasileira",
         {"ÁÉÍÓÚ áéíóú ÂÊÔ âêô ÃÕ ãõ Çç Àà Üü ºª", std::string(90, 'a') + "ção"}},
        // Specials in the name must stay inside the name, not split the address.
        {"Aviso", "Silva, João <Certificação> \"TAVO\"", {"Corpo"}},
        {"Aviso", "Suporte, TAVO <equipe>", {"Corpo"}},
    };
    SmtpPeer peer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.subject + " / " + testCase.senderName);
        peer.Clear();
        Email email = To(peer);
        email.subject = testCase.subject;
        email.senderName = testCase.senderName;
        email.body = testCase.body;
        ASSERT_TRUE(Send(email));
        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].subject, testCase.subject);
        // A comma or angle bracket left bare in the name would be read as a second address or as
        // the address itself. One entry with the full name shows that the name was protected.
        ASSERT_EQ(messages[0].from.size(), 1u);
        // The em dash lies outside ISO-8859-1 and is sent as '?'.
        std::string expectedName = testCase.senderName;
        // The em dash takes three bytes in UTF-8, so three bytes give way to a single '?'.
        if (auto dash = expectedName.find("—"); dash != std::string::npos) expectedName.replace(dash, 3, "?");
        EXPECT_EQ(messages[0].from[0].displayName, expectedName);
        EXPECT_EQ(messages[0].from[0].address, "certificacao@tavokem.test");
        EXPECT_EQ(messages[0].envelopeFrom, "certificacao@tavokem.test");
        EXPECT_EQ(messages[0].body, Joined(testCase.body));
    }
}

TEST(EnviaEmailTest, LineBreaksInHeaderTextsAddNoHeader) {
    struct Case {
        std::string subject;
        std::string senderName;
        std::string expectedSubject;
        std::string expectedName;
    };
    // A run of line breaks becomes one blank, whatever mix of CR and LF it holds:
    // "sim\r\n\r\nCorpo falso" is expected as "sim Corpo falso". A lone CR counts as a break too.
    const std::vector<Case> cases{
        {"Sua senha\r\nBcc: intruso@fora.test", "Certificação", "Sua senha Bcc: intruso@fora.test",
         "Certificação"},
        {"Sua senha\nX-Injetado: sim\r\n\r\nCorpo falso", "Certificação",
         "Sua senha X-Injetado: sim Corpo falso", "Certificação"},
        {"Ação\rX-Injetado: sim", "Certificação", "Ação X-Injetado: sim", "Certificação"},
        {"Sua senha", "Certificação\r\nX-Injetado: sim", "Sua senha", "Certificação X-Injetado: sim"},
    };
    SmtpPeer peer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expectedSubject + " / " + testCase.expectedName);
        peer.Clear();
        Email email = To(peer);
        email.subject = testCase.subject;
        email.senderName = testCase.senderName;
        ASSERT_TRUE(Send(email));
        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].HeaderValues("Bcc").empty());
        EXPECT_TRUE(messages[0].HeaderValues("X-Injetado").empty());
        // The text after the break stays part of the subject, so the address in it must not become
        // a recipient.
        EXPECT_EQ(messages[0].envelopeTo, std::vector<std::string>{"maria@empresa.test"});
        EXPECT_EQ(messages[0].subject, testCase.expectedSubject);
        ASSERT_EQ(messages[0].from.size(), 1u);
        EXPECT_EQ(messages[0].from[0].displayName, testCase.expectedName);
        // An empty line ends the headers of a mail, so one let through from the subject would make
        // the rest of the headers part of the body.
        EXPECT_EQ(messages[0].body, Joined(email.body));
    }
}

TEST(EnviaEmailTest, AddressThatCouldSplitACommandIsRefused) {
    struct Case {
        std::string name;
        std::string senderAddress;
        std::string recipientAddress;
        std::string copies;
    };
    // Addresses are refused where header texts are repaired, since an altered address could reach
    // somebody else. The comma that parts copies is not accepted in the recipient, which holds a
    // single address, and one made only of blanks counts as empty.
    const std::vector<Case> cases{
        {"line break in recipient", "certificacao@tavokem.test",
         "maria@empresa.test\r\nRCPT TO:<intruso@fora.test>", ""},
        {"line break in sender", "certificacao@tavokem.test\r\nRCPT TO:<intruso@fora.test>",
         "maria@empresa.test", ""},
        {"line break in a copy", "certificacao@tavokem.test", "maria@empresa.test",
         "ana@empresa.test\nintruso"},
        {"angle bracket in recipient", "certificacao@tavokem.test", "maria@empresa.test> <intruso@fora.test",
         ""},
        {"two recipients in one", "certificacao@tavokem.test", "maria@empresa.test, intruso@fora.test", ""},
        {"empty recipient", "certificacao@tavokem.test", "  ", ""},
    };
    SmtpPeer peer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Email email = To(peer);
        email.senderAddress = testCase.senderAddress;
        email.recipientAddress = testCase.recipientAddress;
        email.copies = testCase.copies;
        EXPECT_FALSE(Send(email));
    }
    EXPECT_TRUE(peer.Messages().empty());
}

TEST(EnviaEmailTest, AddressesArriveWithoutSurroundingBlanks) {
    // Fixed-width text columns come back padded with blanks.
    SmtpPeer peer;
    Email email = To(peer);
    email.senderAddress = "certificacao@tavokem.test   ";
    email.recipientAddress = " maria@empresa.test  ";
    ASSERT_TRUE(Send(email));
    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].envelopeFrom, "certificacao@tavokem.test");
    EXPECT_EQ(messages[0].envelopeTo, std::vector<std::string>{"maria@empresa.test"});
}

TEST(EnviaEmailTest, SilentServerFailsAfterTheTimeLimit) {
    // The kernel completes the handshake for a listening socket; nobody ever sends a greeting.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    // One second instead of the usual ten keeps the case short. The silent socket has to stay open
    // during the send, or the connection would be refused and the limit never tested.
    const TimeLimitOverride limit(std::chrono::seconds(1));
    Email email;
    email.port = std::to_string(silent.address().port());
    EXPECT_FALSE(Send(email));
}

TEST(EnviaEmailTest, TimeLimitMustBePositive) {
    EXPECT_THROW(DefineTempoLimiteEmail(std::chrono::milliseconds(0)), std::invalid_argument);
    // Zero must be refused without changing the limit. The ten seconds are the default, so this
    // also fails if an earlier case in the same process left its own limit behind.
    EXPECT_EQ(TempoLimiteEmail(), std::chrono::seconds(10));
}

TEST(EnviaEmailTest, PortInTheSmtpSettingWinsOverThePortArgument) {
    SmtpPeer peer;
    Email email;
    email.host = "127.0.0.1:" + std::to_string(peer.Port());
    // The port argument is valid but not the peer's, so the message can arrive only through the
    // port in the host text.
    email.port = "25";
    ASSERT_TRUE(Send(email));
    EXPECT_EQ(peer.Messages().size(), 1u);

    // A bad smtp text fails without connecting, whatever the port argument says.
    for (const std::string& host :
         {std::string("127.0.0.1:abc"), std::string("::1"), "[127.0.0.1]:" + std::to_string(peer.Port())}) {
        SCOPED_TRACE(host);
        email.host = host;
        // Now the port argument is the right one, so a failure can come only from the host text.
        // "::1" has colons but no brackets to set a port apart, and the last text puts brackets
        // around an IPv4 address.
        email.port = std::to_string(peer.Port());
        EXPECT_FALSE(Send(email));
    }
    // The single connection is that of the successful send above; the bad texts added none.
    EXPECT_EQ(peer.ConnectionCount(), 1u);
}

TEST(EnviaEmailTest, IPv6AddressInBracketsReachesTheServer) {
    std::optional<SmtpPeer> peer;
    try {
        // Starting the peer throws where ::1 cannot be bound. The optional lets that be caught and
        // the case skipped, yet keeps the peer alive for the rest of the test.
        peer.emplace(SmtpPeerOptions{.host = "::1"});
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
    }
    Email email;
    email.host = "[::1]:" + std::to_string(peer->Port());
    email.port = "25";
    ASSERT_TRUE(Send(email));
    EXPECT_EQ(peer->Messages().size(), 1u);
}

// Servers that speak TLS with certificates made for this run.
class EnviaEmailTlsTest : public ::testing::Test {
  protected:
    // Runs once for the suite, because each certificate starts openssl at least once. Authorities
    // come before the servers they sign. The peers are reached by address, so the certificate that
    // holds only a DNS name cannot match.
    static void SetUpTestSuite() {
        certificates_ = new CertificateFolder;
        certificates_->MakeAuthority("autoridade");
        certificates_->MakeAuthority("outra-autoridade");
        certificates_->MakeServer("servidor", "autoridade", "IP:127.0.0.1");
        certificates_->MakeServer("servidor-estranho", "outra-autoridade", "IP:127.0.0.1");
        certificates_->MakeServer("servidor-mal-nomeado", "autoridade", "DNS:correio.exemplo.test");
    }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    // A certificate and its key share one name, so the name alone selects both files.
    static SmtpPeerOptions Speaking(SmtpPeerTls tls, const std::string& certificate = "servidor") {
        SmtpPeerOptions options;
        options.tls = tls;
        options.certificateFile = certificates_->Certificate(certificate);
        options.keyFile = certificates_->Key(certificate);
        return options;
    }

    // Trusts only "autoridade". A peer that shows "servidor-estranho", signed by the other
    // authority, must therefore fail verification.
    static MailServer Server(const SmtpPeer& peer, MailSecurity security) {
        return MailServer{.host = peer.Host(),
                          .port = peer.Port(),
                          .security = security,
                          .caFile = certificates_->Certificate("autoridade").string()};
    }

    // A pointer, so that openssl runs only when the suite does; a static object would be built at
    // program start even if these tests were filtered out.
    static CertificateFolder* certificates_;
};

CertificateFolder* EnviaEmailTlsTest::certificates_ = nullptr;

TEST_F(EnviaEmailTlsTest, ConnectionIsProtectedAsTheSettingsSayAndTheLoginGoesOnlyOverTls) {
    // The first two both mean that the mail was delivered and differ in how it travelled.
    enum class Outcome { OverTls, InClear, NotSent };
    struct Case {
        std::string name;
        SmtpPeerOptions peer;
        MailSecurity security;
        bool logsIn;
        Outcome outcome;
        std::string logged = "";  // part of the log line of a failure
        bool useSystemCAs = false;
    };
    const std::string kUser = "envio";
    const std::string kSecret = "segredo-de-teste";
    // The helpers take the options by value and return the changed copy, so startTls and plain
    // stay without a login for the rows that use them directly.
    auto withLogin = [&](SmtpPeerOptions options) {
        options.authUser = kUser;
        options.authPassword = kSecret;
        return options;
    };
    auto requiring = [](SmtpPeerOptions options) {
        options.requireStartTls = true;
        return options;
    };
    const SmtpPeerOptions plain;
    const SmtpPeerOptions startTls = Speaking(SmtpPeerTls::StartTls);
    const SmtpPeerOptions implicitTls = Speaking(SmtpPeerTls::Implicit);
    // The wording is OpenSSL's own verification error, as is "IP address mismatch" below.
    const std::string unknownCa = "unable to get local issuer certificate";
    const std::string loginRefused = "a senha não vai sem TLS";
    // Automatic goes on in clear when a server offers no STARTTLS, but only without a login; with
    // one the same peer gets nothing. None does not use STARTTLS even where it is offered, so
    // there too a login stops the send.
    const std::vector<Case> cases{
        {"STARTTLS delivers", requiring(startTls), MailSecurity::StartTls, false, Outcome::OverTls},
        {"auto takes the STARTTLS a server offers", requiring(startTls), MailSecurity::Automatic, false,
         Outcome::OverTls},
        {"implicit TLS delivers", implicitTls, MailSecurity::ImplicitTls, false, Outcome::OverTls},
        {"login over STARTTLS is received", withLogin(startTls), MailSecurity::Automatic, true,
         Outcome::OverTls},
        {"login over implicit TLS is received", withLogin(implicitTls), MailSecurity::ImplicitTls, true,
         Outcome::OverTls},
        {"certificate from another CA", withLogin(Speaking(SmtpPeerTls::StartTls, "servidor-estranho")),
         MailSecurity::StartTls, true, Outcome::NotSent, unknownCa},
        {"implicit TLS, certificate from another CA",
         withLogin(Speaking(SmtpPeerTls::Implicit, "servidor-estranho")), MailSecurity::ImplicitTls, true,
         Outcome::NotSent, unknownCa},
        {"certificate for another name", withLogin(Speaking(SmtpPeerTls::StartTls, "servidor-mal-nomeado")),
         MailSecurity::Automatic, true, Outcome::NotSent, "IP address mismatch"},
        {"the system's CAs do not know the test's CA", implicitTls, MailSecurity::ImplicitTls, false,
         Outcome::NotSent, unknownCa, true},
        {"login to a server without STARTTLS is never sent", withLogin(plain), MailSecurity::Automatic, true,
         Outcome::NotSent, loginRefused},
        {"login with SegurancaEmail nenhuma is never sent", withLogin(startTls), MailSecurity::None, true,
         Outcome::NotSent, loginRefused},
        {"STARTTLS required, server offers none", plain, MailSecurity::StartTls, false, Outcome::NotSent,
         "não oferece STARTTLS"},
        {"implicit TLS to a plain server", plain, MailSecurity::ImplicitTls, false, Outcome::NotSent},
        {"nenhuma stays plain where STARTTLS is offered", startTls, MailSecurity::None, false,
         Outcome::InClear},
        {"no login on plain still delivers", plain, MailSecurity::Automatic, false, Outcome::InClear},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Log and peer are new for each case, so a line or message from an earlier one cannot
        // satisfy a check.
        platform::log::testing::CapturedLog log;
        SmtpPeer peer(testCase.peer);
        MailServer server = Server(peer, testCase.security);
        // Matches the "implicit TLS delivers" row in all but this: without the file nothing
        // vouches for the test's authority, and the send has to fail.
        if (testCase.useSystemCAs) server.caFile.clear();
        Email email;
        if (testCase.logsIn) {
            email.user = kUser;
            email.password = kSecret;
        }
        const bool sent = testCase.outcome != Outcome::NotSent;
        EXPECT_EQ(SendThrough(server, email), sent);

        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), sent ? 1u : 0u);
        if (sent) {
            EXPECT_EQ(messages[0].overTls, testCase.outcome == Outcome::OverTls);
        }
        // Whatever fails, the password never left the client.
        const auto auth = peer.AuthAttempts();
        // A login is expected only where the mail was delivered as well. The failing cases with a
        // login must show no attempt at all, not merely a rejected one.
        ASSERT_EQ(auth.size(), testCase.logsIn && sent ? 1u : 0u);
        if (!auth.empty()) {
            EXPECT_EQ(auth[0].mechanism, "LOGIN");
            EXPECT_TRUE(auth[0].overTls);
            EXPECT_EQ(auth[0].login, kUser);
            EXPECT_TRUE(auth[0].accepted);
        }
        if (!sent) {
            EXPECT_TRUE(log.Contains("não enviado pelo servidor " + server.Describe() + ": ")) << log.Text();
            EXPECT_TRUE(log.Contains(testCase.logged)) << log.Text();
        }
        // Checked after successes too: the password must not be logged in either outcome.
        EXPECT_FALSE(log.Contains(kSecret)) << log.Text();
    }
}

TEST_F(EnviaEmailTlsTest, AuthenticatesWithLoginOnlyWhenUserGiven) {
    struct Case {
        std::string name;
        std::string user;
        std::string password;
        bool sent;
    };
    const std::vector<Case> cases{{"right credentials", "envio", "segredo-de-teste", true},
                                  {"wrong password", "envio", "errada", false},
                                  {"unknown user", "outro", "segredo-de-teste", false},
                                  {"no user on a server that requires one", "", "", false}};
    SmtpPeerOptions options = Speaking(SmtpPeerTls::StartTls);
    options.authUser = "envio";
    options.authPassword = "segredo-de-teste";
    SmtpPeer peer(options);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Login attempts have to be cleared along with messages, or the second case would count
        // two attempts instead of one.
        peer.Clear();
        Email email;
        email.user = testCase.user;
        email.password = testCase.password;
        EXPECT_EQ(SendThrough(Server(peer, MailSecurity::StartTls), email), testCase.sent);
        EXPECT_EQ(peer.Messages().size(), testCase.sent ? 1u : 0u);
        // A wrong password or user still counts as one attempt, though no mail follows. Without a
        // user there is none, and the mail fails because this server demands a login.
        EXPECT_EQ(peer.AuthAttempts().size(), testCase.user.empty() ? 0u : 1u);
    }
}

TEST_F(EnviaEmailTlsTest, CaFileThatCannotBeReadFailsWithoutConnecting) {
    platform::log::testing::CapturedLog log;
    SmtpPeer peer(Speaking(SmtpPeerTls::Implicit));
    MailServer server = Server(peer, MailSecurity::ImplicitTls);
    server.caFile = "/nao/existe/ca.pem";
    EXPECT_FALSE(SendThrough(server, Email{}));
    // The file is read before the connection is opened, so a bad path never reaches the server.
    EXPECT_EQ(peer.ConnectionCount(), 0u);
    EXPECT_TRUE(log.Contains("não enviado pelo servidor " + server.Describe())) << log.Text();
}

// Ports 465 and 587 say the mode by themselves; the peers listen on loopback addresses of this process.
TEST_F(EnviaEmailTlsTest, AutomaticModeFollowsThePort) {
    std::vector<std::string> candidates;
    for (unsigned slot = static_cast<unsigned>(::getpid()), i = 0; i < 8; ++i, slot += 7919) {
        candidates.push_back("127.79." + std::to_string(1 + slot / 250 % 250) + "." +
                             std::to_string(1 + slot % 250));
    }
    std::string altNames;
    for (const auto& address : candidates) altNames += (altNames.empty() ? "IP:" : ",IP:") + address;
    // Which address will be free is known only after binding, so one certificate names all eight,
    // as "IP:a,IP:b" and so on.
    certificates_->MakeServer("servidor-portas", "autoridade", altNames);

    struct Case {
        std::string name;
        std::uint16_t port;
        SmtpPeerTls tls;
        bool sent;
    };
    // The last row sets 587 apart from other ports: automatic mode demands STARTTLS there and does
    // not go on in clear, even without a login.
    const std::vector<Case> cases{{"465 speaks TLS at once", 465, SmtpPeerTls::Implicit, true},
                                  {"587 takes STARTTLS", 587, SmtpPeerTls::StartTls, true},
                                  {"587 requires STARTTLS", 587, SmtpPeerTls::None, false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SmtpPeerOptions options = Speaking(testCase.tls, "servidor-portas");
        options.port = testCase.port;
        std::unique_ptr<SmtpPeer> peer;
        for (const auto& address : candidates) {
            options.host = address;
            try {
                peer = std::make_unique<SmtpPeer>(options);
                break;
            } catch (const std::exception&) {
                // Another test process holds that address: try the next one.
            }
        }
        // The loop above passes over any standard exception from starting the peer, not just a
        // taken address. A missing right to bind a port below 1024 therefore ends here as well.
        ASSERT_TRUE(peer) << "no loopback address free on port " << testCase.port;
        // Goes through the parser instead of filling a MailServer by hand, so the choice of mode
        // is tested from the setting "auto" onward.
        const MailServer server = ParseMailServer(peer->Host() + ":" + std::to_string(testCase.port), "auto",
                                                  certificates_->Certificate("autoridade").string());
        EXPECT_EQ(SendThrough(server, Email{}), testCase.sent);
        const auto messages = peer->Messages();
        ASSERT_EQ(messages.size(), testCase.sent ? 1u : 0u);
        if (testCase.sent) {
            EXPECT_TRUE(messages[0].overTls);
        }
    }
}

TEST_F(EnviaEmailTlsTest, SilentServerFailsAfterTheTimeLimit) {
    // The kernel completes the handshake for a listening socket; nobody ever answers.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    const TimeLimitOverride limit(std::chrono::seconds(1));
    // The two modes wait at different points: implicit TLS for the answer to its handshake,
    // STARTTLS for the greeting in clear. The limit has to cover both.
    for (const MailSecurity security : {MailSecurity::ImplicitTls, MailSecurity::StartTls}) {
        SCOPED_TRACE(static_cast<int>(security));
        // The authority file is a real one, because an unreadable file would fail the send before
        // any waiting began.
        const MailServer server{.host = "127.0.0.1",
                                .port = silent.address().port(),
                                .security = security,
                                .caFile = certificates_->Certificate("autoridade").string()};
        EXPECT_FALSE(SendThrough(server, Email{}));
    }
}

}  // namespace
