/*
 * Checks how the texts of the mail settings become a MailServer, and how a server is shown as text
 * again. One table gives ParseMailServer good texts and compares the whole result; another gives
 * it wrong ones and expects std::invalid_argument naming the setting at fault. The last test
 * covers Describe alone. The cases are rows of data, so a new parsing rule needs a row rather than
 * a new test.
 */
#include "services/MailServer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(MailServerTest, SettingsTextsGiveTheServer) {
    struct Case {
        std::string smtp;
        std::string security;
        std::string caFile;
        std::uint16_t defaultPort;
        MailServer expected;
    };
    // A port in the text wins over defaultPort: with 2525 as the default, "smtp.exemplo.org" gives
    // 2525 and "smtp.exemplo.org:465" gives 465. Port 465 alone does not choose ImplicitTls; the
    // mode stays Automatic unless the security text says otherwise.
    const std::vector<Case> cases{
        {"smtp.exemplo.org", "", "", 25, {"smtp.exemplo.org", 25, MailSecurity::Automatic, ""}},
        {" smtp.exemplo.org:587 ", "auto", "", 25, {"smtp.exemplo.org", 587, MailSecurity::Automatic, ""}},
        {"smtp.exemplo.org", "", "", 2525, {"smtp.exemplo.org", 2525, MailSecurity::Automatic, ""}},
        {"smtp.exemplo.org:465", "", "", 2525, {"smtp.exemplo.org", 465, MailSecurity::Automatic, ""}},
        {"192.0.2.7:25", "STARTTLS", "", 25, {"192.0.2.7", 25, MailSecurity::StartTls, ""}},
        {"[2001:db8::1]:465", " tls ", "", 25, {"2001:db8::1", 465, MailSecurity::ImplicitTls, ""}},
        {"[::1]", "Nenhuma", "", 25, {"::1", 25, MailSecurity::None, ""}},
        {"localhost",
         "AUTO",
         " /etc/certificacao/ca.pem ",
         25,
         {"localhost", 25, MailSecurity::Automatic, "/etc/certificacao/ca.pem"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("smtp \"" + testCase.smtp + "\", SegurancaEmail \"" + testCase.security + "\"");
        EXPECT_EQ(ParseMailServer(testCase.smtp, testCase.security, testCase.caFile, testCase.defaultPort),
                  testCase.expected);
    }
}

TEST(MailServerTest, WrongTextNamesTheSetting) {
    struct Case {
        std::string smtp;
        std::string security;
        std::string setting;
    };
    // Ports 0 and 65536 lie just outside the accepted range at either end.
    const std::vector<Case> cases{
        {"", "", "smtp"},
        {"   ", "", "smtp"},
        {"smtp.exemplo.org:", "", "smtp"},
        {":25", "", "smtp"},
        {"smtp.exemplo.org:0", "", "smtp"},
        {"smtp.exemplo.org:65536", "", "smtp"},
        {"smtp.exemplo.org:25x", "", "smtp"},
        {"smtp.exemplo.org:+25", "", "smtp"},
        {"::1", "", "smtp"},             // IPv6 without brackets
        {"2001:db8::1:25", "", "smtp"},  // nor can a port follow one
        {"[::1", "", "smtp"},
        {"[::1]25", "", "smtp"},
        {"[::1]:", "", "smtp"},
        {"[smtp.exemplo.org]:25", "", "smtp"},
        {"smtp exemplo.org", "", "smtp"},
        {"smtp.exemplo.org\r\nRCPT", "", "smtp"},
        {"smtp.exemplo.org", "ssl", "SegurancaEmail"},
        {"smtp.exemplo.org", "starttls2", "SegurancaEmail"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("smtp \"" + testCase.smtp + "\", SegurancaEmail \"" + testCase.security + "\"");
        try {
            ParseMailServer(testCase.smtp, testCase.security);
            // Records the failure without leaving the loop, so the rows after it are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // A search that may only match at position 0 gives 0 when the message starts with,
            // say, "smtp inválido", and npos otherwise.
            EXPECT_EQ(std::string(error.what()).rfind(testCase.setting + " inválido", 0), 0u) << error.what();
        }
    }
}

TEST(MailServerTest, DescribeBracketsAnIPv6Address) {
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((MailServer{.host = "smtp.exemplo.org", .port = 587}).Describe(), "smtp.exemplo.org:587");
    EXPECT_EQ((MailServer{.host = "2001:db8::1", .port = 465}).Describe(), "[2001:db8::1]:465");
}

}  // namespace
