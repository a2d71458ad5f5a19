/*
 * Assembles a working site in one process and keeps its configuration file in step with a map of
 * settings. The constructor writes and loads the file, then builds the data module, the
 * application and the browser; the destructor takes those down in the opposite order. The SQL
 * helpers go through dataModule_, while InSession works on the browser's own session.
 * StartSmtpPeer uses SetSetting to point the site at the server it has just started.
 */
#include "tests/support/SiteTestFixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/SiteApplication.h"
#include "core/SiteConfiguration.h"
#include "database/Query.h"
#include "services/AbuseLimits.h"

namespace {

// Loopback addresses of one test process: the peers' range and a range no
// one listens on. The process id spreads parallel test processes apart.
std::string LoopbackAddress(int network, unsigned slot) {
    // Both varying parts stay within 1 to 250, so neither 0 nor 255 appears. Slot 1000 on network
    // 77 gives 1000 / 250 = 4 and 1000 % 250 = 0, hence 127.77.5.1. Addresses repeat after 250 *
    // 250 = 62500 slots.
    return "127." + std::to_string(network) + "." + std::to_string(1 + slot / 250 % 250) + "." +
           std::to_string(1 + slot % 250);
}

constexpr int kPeerNetwork = 77;
constexpr int kSilentNetwork = 78;
constexpr int kPeerAttempts = 40;

}  // namespace

SiteTestFixture::SiteTestFixture() {
    // Starting values for each test; SetSetting replaces them by key.
    settings_ = {
        {"smtp", "127.0.0.1"},
        {"EmailPrincipal", "certificacao@tavorium.org.br"},
        {"SiteSociedade", "https://www.tavorium.org.br/"},
    };
    // The file must exist before the folder is set and Load runs.
    WriteConfiguration();
    SiteConfiguration::SetFolder(folder.Path());
    // Drops the configuration an earlier test of this process opened.
    SiteConfiguration::Load();
    // Every test's browser comes from the same address: no test pays for another's failures or mails.
    abuse_limits::Clear();
    dataModule_ = std::make_unique<TDM>();
    application = CreateSiteApplication();
    browser = std::make_unique<webform::testing::TestBrowser>(*application, "/site");
}

SiteTestFixture::~SiteTestFixture() {
    // Sessions and their connections go before the database file does.
    browser.reset();
    application.reset();
    dataModule_.reset();
    smtpPeer_.reset();
}

void SiteTestFixture::SetSetting(const std::string& key, const std::string& value) {
    // The map holds one value per key, so setting a key twice leaves only the later value in the
    // rewritten file.
    settings_[key] = value;
    WriteConfiguration();
}

void SiteTestFixture::WriteConfiguration() const {
    std::ofstream file(std::filesystem::path(folder.Path()) / "syst_conf_control.ini", std::ios::trunc);
    file << "[Config]\n";
    // The reader takes a key's first line: a test's own setting goes in place of the database's.
    std::istringstream databaseLines(database.ConfigurationLines());
    // The key is the text before the first '='. A database line "X=1" is dropped when settings_
    // has X, and the loop below writes X instead. A line without '=' is compared whole.
    for (std::string line; std::getline(databaseLines, line);)
        if (!settings_.contains(line.substr(0, line.find('=')))) file << line << "\n";
    for (const auto& [key, value] : settings_) file << key << "=" << value << "\n";
    if (!file) throw std::runtime_error("cannot write the test's configuration file");
}

database::StatementResult SiteTestFixture::Sql(const std::string& sql,
                                               const std::vector<database::Value>& parameters) {
    return dataModule_->BD.Execute(sql, parameters);
}

database::Connection& SiteTestFixture::FixtureConnection() { return dataModule_->BD; }

std::string SiteTestFixture::AsText(const database::Value& value) {
    if (database::IsNull(value)) return "<null>";
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::string trimmed = *text;
        // For "AB  " the last non-blank is at 1, so erasing starts at 2. For a text of blanks
        // only, find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty.
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        return trimmed;
    }
    return "<other>";
}

SiteTestFixture::TextRows SiteTestFixture::Select(const std::string& sql,
                                                  const std::vector<database::Value>& parameters) {
    TextRows rows;
    for (const auto& row : Sql(sql, parameters).Rows) {
        std::vector<std::string> texts;
        for (const auto& value : row) texts.push_back(AsText(value));
        rows.push_back(std::move(texts));
    }
    return rows;
}

void SiteTestFixture::AddCompany(Account account, const std::string& razaoSocial) {
    // The account is a copy, so the default group does not reach the caller's object. Groups the
    // caller did give are kept as they are, without adding 1.
    if (account.groups.empty()) account.groups = {1};
    AddAccount(account);
    Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (?, ?, ?, ?)",
        {std::int64_t{account.code}, razaoSocial, account.login, account.password});
}

void SiteTestFixture::AddAccount(const Account& account) {
    Sql("insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO) values (6, 1, ?, "
        "?, ?, ?, ?, ?)",
        {std::int64_t{account.code}, account.name, account.login, account.password, account.email,
         account.tipo});
    // One row per membership; an account without groups gets none here, unlike in AddCompany.
    for (const int group : account.groups)
        Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (?, ?, 6, 1)",
            {std::int64_t{account.code}, std::int64_t{group}});
}

webform::Session& SiteTestFixture::BrowserSession() {
    auto session = application->Sessions().Find(browser->SessionId());
    if (!session) throw std::logic_error("the browser has no session: call OpenSite first");
    return *session;
}

std::vector<std::string> SiteTestFixture::PageClassNames() {
    // Goes through InSession so that the page list is read under the session's lock.
    return InSession([](webform::Session& session) {
        std::vector<std::string> names;
        for (const webform::Page* page : session.Pages()) names.push_back(page->ClassName());
        return names;
    });
}

test_support::SmtpPeer& SiteTestFixture::StartSmtpPeer(test_support::SmtpPeerOptions options) {
    // Replaces any port the caller chose: the smtp setting below carries only a host, so the port
    // cannot be passed on to the site.
    options.port = 25;
    const auto start = static_cast<unsigned>(::getpid());
    std::string lastError;
    for (unsigned attempt = 0; attempt < kPeerAttempts; ++attempt) {
        options.host = LoopbackAddress(kPeerNetwork, start + attempt * 7919);
        try {
            // The assignment happens only once the new peer listens, so a failed attempt leaves
            // the member and the setting unchanged. An earlier peer of this fixture is still
            // running meanwhile and keeps its own address.
            smtpPeer_ = std::make_unique<test_support::SmtpPeer>(options);
            SetSetting("smtp", options.host);
            return *smtpPeer_;
        } catch (const std::exception& error) {
            // Another test process holds that address: try the next one.
            lastError = error.what();
        }
    }
    throw std::runtime_error("no loopback address free for the SMTP peer: " + lastError);
}

std::string SiteTestFixture::UnreachableAddress() {
    // Same slot as the first peer attempt but on the other network: process id 1000 gives
    // 127.78.5.1.
    return LoopbackAddress(kSilentNetwork, static_cast<unsigned>(::getpid()));
}
