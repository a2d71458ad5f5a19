#include "common/testing/CapturedLog.h"
#include "services/EnviaEmail.h"
#include "tests/support/SmtpPeer.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using test_support::SmtpPeer;
using test_support::SmtpPeerOptions;

// The twelve arguments of one call, with the values most cases share.
struct Email {
    std::string host = "127.0.0.1";
    std::string format = "TEXTO";
    std::string senderName = "Certificação TAVO-KEM";
    std::string senderAddress = "certificacao@tavokem.test";
    std::string recipientName = "Maria Souza";
    std::string recipientAddress = "maria@empresa.test";
    std::string copies;
    std::string user;
    std::string password;
    std::string port;
    std::string subject = "Sua senha";
    std::vector<std::string> body{"Prezada Maria,", "sua senha foi gerada."};
};

bool Send(const Email& email) {
    return EnviaEmail(email.host, email.format, email.senderName, email.senderAddress, email.recipientName,
                      email.recipientAddress, email.copies, email.user, email.password, email.port,
                      email.subject, email.body);
}

Email To(const SmtpPeer& peer) {
    Email email;
    email.port = std::to_string(peer.Port());
    return email;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

std::uint16_t PortNobodyListensOn() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto port = socket.address().port();
    socket.close();
    return port;
}

class TimeLimitOverride {
  public:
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
    EXPECT_EQ(message.to[0].displayName, "");
    EXPECT_TRUE(message.cc.empty());
    EXPECT_EQ(FileText(message.rawFile).find("Maria Souza"), std::string::npos);
    EXPECT_EQ(message.subject, "Sua senha");
    EXPECT_EQ(message.Header("MIME-Version"), "1.0");
    EXPECT_EQ(message.contentType, "text/plain");
    EXPECT_EQ(message.charset, "iso-8859-1");
    EXPECT_EQ(message.Header("Content-Transfer-Encoding"), "quoted-printable");
    EXPECT_EQ(message.body, Joined(email.body));
}

TEST(EnviaEmailTest, FormatChoosesPlainTextOnlyForTexto) {
    struct Case {
        std::string format;
        std::string contentType;
    };
    const std::vector<Case> cases{{"TEXTO", "text/plain"}, {"texto", "text/plain"}, {"TeXtO", "text/plain"},
                                  {"HTML", "text/html"},   {"", "text/html"},       {"TEXTO ", "text/html"}};
    SmtpPeer peer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE("format \"" + testCase.format + "\"");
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

TEST(EnviaEmailTest, AuthenticatesWithLoginOnlyWhenUserGiven) {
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
    SmtpPeer peer(SmtpPeerOptions{.authUser = "envio", .authPassword = "segredo-de-teste"});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        peer.Clear();
        Email email = To(peer);
        email.user = testCase.user;
        email.password = testCase.password;
        EXPECT_EQ(Send(email), testCase.sent);
        EXPECT_EQ(peer.Messages().size(), testCase.sent ? 1u : 0u);
    }
}

TEST(EnviaEmailTest, PortThatIsNotAWholeNumberInRangeFailsWithoutConnecting) {
    SmtpPeer peer;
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
    EXPECT_TRUE(log.Contains("e-mail \"Sua senha\" não enviado pelo servidor 127.0.0.1: ")) << log.Text();
    EXPECT_TRUE(log.Contains("refused")) << log.Text();
    EXPECT_FALSE(log.Contains(email.recipientAddress)) << log.Text();
}

TEST(EnviaEmailTest, RejectedRecipientFails) {
    SmtpPeer peer(SmtpPeerOptions{.rejectedRecipients = {"inexistente@empresa.test"}});
    Email toRejected = To(peer);
    toRejected.recipientAddress = "inexistente@empresa.test";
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
    email.copies = " ana@empresa.test, bruno@empresa.test;carla@empresa.test ;; , ";
    ASSERT_TRUE(Send(email));

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::vector<std::string> copies{"ana@empresa.test", "bruno@empresa.test", "carla@empresa.test"};
    std::vector<std::string> envelopeTo{"maria@empresa.test"};
    envelopeTo.insert(envelopeTo.end(), copies.begin(), copies.end());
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
        ASSERT_EQ(messages[0].from.size(), 1u);
        // The em dash lies outside ISO-8859-1 and is sent as '?'.
        std::string expectedName = testCase.senderName;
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
        EXPECT_EQ(messages[0].envelopeTo, std::vector<std::string>{"maria@empresa.test"});
        EXPECT_EQ(messages[0].subject, testCase.expectedSubject);
        ASSERT_EQ(messages[0].from.size(), 1u);
        EXPECT_EQ(messages[0].from[0].displayName, testCase.expectedName);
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
    const TimeLimitOverride limit(std::chrono::seconds(1));
    Email email;
    email.port = std::to_string(silent.address().port());
    EXPECT_FALSE(Send(email));
}

TEST(EnviaEmailTest, TimeLimitMustBePositive) {
    EXPECT_THROW(DefineTempoLimiteEmail(std::chrono::milliseconds(0)), std::invalid_argument);
    EXPECT_EQ(TempoLimiteEmail(), std::chrono::seconds(10));
}

}  // namespace
