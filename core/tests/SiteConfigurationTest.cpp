/*
 * Checks how the configuration file is read, kept and published, and which text a user is shown
 * for an error. The configuration tests write real files into a temporary folder, point
 * SiteConfiguration at it and compare what its readers return. That state is static and outlives a
 * test, so a test that looks at published values calls Load() first. The last test needs no file:
 * it throws prepared errors and compares what UserTextOf answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/SiteConfiguration.h"
#include "core/SiteErrors.h"
#include "core/UserMessages.h"
#include "database/DatabaseError.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an existing, initially empty folder and makes it the configuration folder before
// the test body runs.
class SiteConfigurationTest : public ::testing::Test {
protected:
    SiteConfigurationTest() {
        // The process id keeps test processes running at the same time out of each other's folder;
        // tests of one process reuse the name one after the other.
        folder = fs::temp_directory_path() / ("config-test-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        SiteConfiguration::SetFolder(folder.string());
    }
    ~SiteConfigurationTest() override { fs::remove_all(folder); }

    // Replaces the whole file, in the fixture's folder unless another is given. The stream is a
    // temporary, closed at the end of the statement, so the text is on file before the caller's
    // next line reads it.
    void Write(const std::string& text, const fs::path& where = {}) {
        std::ofstream((where.empty() ? folder : where) / "syst_conf_control.ini") << text;
    }

    fs::path folder;
};

struct ReadCase {
    std::string name;
    std::string file;  // empty: no file at all
    std::string key;
    std::string expected;
};

TEST_F(SiteConfigurationTest, ReadingRules) {
    const std::string longValue(3000, 'x');
    // Quotes decide which blanks survive: those around a bare value are dropped, those inside a
    // quoted one stay. With two pairs only the outer goes, so ""x"" gives "x" with its quotes.
    const std::vector<ReadCase> cases = {
        {"missing file gives the default", "", "Empresa", "1"},
        {"key in capitals", "[Config]\nEMPRESA=2\n", "Empresa", "2"},
        {"asked in capitals", "[config]\nEmpresa=2\n", "EMPRESA", "2"},
        {"blanks around the value", "[Config]\nEmpresa = 3 \n", "Empresa", "3"},
        {"double quotes removed", "[Config]\nsmtp=\"mail.exemplo.org\"\n", "smtp", "mail.exemplo.org"},
        {"single quotes removed", "[Config]\nsmtp=' mail.exemplo.org '\n", "smtp", " mail.exemplo.org "},
        {"only one pair removed", "[Config]\nsmtp=\"\"x\"\"\n", "smtp", "\"x\""},
        {"unmatched quote kept", "[Config]\nsmtp=\"x\n", "smtp", "\"x"},
        {"other section ignored", "[Outra]\nEmpresa=9\n[Config]\nTipoVersao=4\n", "Empresa", "1"},
        {"missing key gives the default", "[Config]\nTipoVersao=4\n", "Empresa", "1"},
        {"comment line", "[Config]\n;Empresa=7\nEmpresa=8\n", "Empresa", "8"},
        {"long value cut", "[Config]\nsmtp=" + longValue + "\n", "smtp", longValue.substr(0, 2047)},
        {"windows line ends", "[Config]\r\nEmpresa=5\r\n", "Empresa", "5"},
        {"byte-order mark before the section", "\xEF\xBB\xBF[Config]\nEmpresa=6\n", "Empresa", "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each row so that a row without a file really finds none, whatever the row
        // before it wrote.
        fs::remove(folder / "syst_conf_control.ini");
        if (!c.file.empty()) Write(c.file);
        // The default differs from what the smtp rows expect, so a key that was not found cannot
        // pass for one that was read.
        const std::string defaultValue = c.key == "smtp" ? "padrao" : "1";
        EXPECT_EQ(SiteConfiguration::Read(c.key, defaultValue), c.expected);
    }
}

// Covers both sides of a load: defaults published when there is no file, then a changed file that
// reaches Values() only through the next Load().
TEST_F(SiteConfigurationTest, LoadSetsTheProcessWideValues) {
    fs::remove(folder / "syst_conf_control.ini");
    SiteConfiguration::Load();
    auto values = SiteConfiguration::Values();
    EXPECT_EQ(kSistema, 6);
    EXPECT_EQ(values->Empresa(), 1);
    EXPECT_EQ(values->UsuarioEmail, "");
    EXPECT_FALSE(values->smtp.empty());
    EXPECT_FALSE(values->EmailPrincipal.empty());

    Write("[Config]\nEmpresa=2\nsmtp=novo.exemplo.org\nUsuarioEmail=u\nSenhaEmail=s\nSistema=9\n");
    // Direct reads see the file now; the process-wide values wait for the next load.
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "2");
    // values still holds the set taken before the write, so equal smtp texts show that writing the
    // file alone published nothing.
    EXPECT_EQ(SiteConfiguration::Values()->smtp, values->smtp);
    SiteConfiguration::Load();
    values = SiteConfiguration::Values();
    // kSistema is a compile-time constant; the Sistema=9 in the file has no way to reach it.
    EXPECT_EQ(kSistema, 6);
    EXPECT_EQ(values->Empresa(), 2);
    EXPECT_EQ(values->smtp, "novo.exemplo.org");
    EXPECT_EQ(values->UsuarioEmail, "u");
    EXPECT_EQ(values->SenhaEmail, "s");
}

TEST_F(SiteConfigurationTest, TimeLimitsAndThePoolSizeTakeTheirDefaultsWhenMissingOrNotAPositiveNumber) {
    struct Case {
        std::string file;
        int statement, mail, connect, attachments;
    };
    // Numbers follow the member order: statement, mail, connect, attachments. In the last row 0,
    // -1, a word and 0 are each refused, which gives 15, 10 and 10 seconds and 64 attachments
    // instead of an error.
    const std::vector<Case> cases = {
        {"[Config]\n", 15, 10, 10, 64},
        {"[Config]\nTempoLimiteConsultaBD=30\nTempoLimiteEmail=5\nTempoLimiteConexaoBD=3\nAnexosBD=8\n", 30, 5, 3,
         8},
        {"[Config]\nTempoLimiteConsultaBD=0\nTempoLimiteEmail=-1\nTempoLimiteConexaoBD=dez\nAnexosBD=0\n", 15, 10,
         10, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        SiteConfiguration::Load();
        EXPECT_EQ(site_settings::StatementTimeout().count(), c.statement);
        EXPECT_EQ(site_settings::MailTimeout().count(), c.mail);
        EXPECT_EQ(site_settings::DatabaseConnectTimeout().count(), c.connect);
        EXPECT_EQ(site_settings::DatabaseAttachments(*SiteConfiguration::Snapshot()), c.attachments);
    }
}

TEST_F(SiteConfigurationTest, NumbersAreTypedOnceAndANonNumberFailsWhereItIsUsed) {
    struct Case {
        std::string file;
        std::optional<int> empresa;  // nothing: the use fails
        std::optional<int> edition;
    };
    // A quoted "2" and a signed +3 are whole numbers. A word, 2.5 and 99999999999, which is past
    // the 32-bit maximum of 2147483647, are not, and the use must fail rather than fall back to 1.
    const std::vector<Case> cases = {
        {"[Config]\n", 1, 1},
        {"[Config]\nEmpresa = \"2\"\nTipoVersao=+3\n", 2, 3},
        {"[Config]\nEmpresa=dois\nTipoVersao=um\n", std::nullopt, std::nullopt},
        {"[Config]\nEmpresa=2.5\nTipoVersao=99999999999\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        // Nothing is checked when the file is loaded.
        ASSERT_NO_THROW(SiteConfiguration::Load());
        const auto values = SiteConfiguration::Values();
        if (c.empresa) {
            EXPECT_EQ(values->Empresa(), *c.empresa);
        } else {
            // InvalidSetting derives from std::invalid_argument, so the base type is enough here;
            // the edition below is caught by its own type to look at its key.
            EXPECT_THROW(values->Empresa(), std::invalid_argument);
        }
        if (c.edition) {
            EXPECT_EQ(site_settings::TipoVersao(), *c.edition);
        } else {
            try {
                site_settings::TipoVersao();
                // Reached only when the call above returned, which would otherwise let the test
                // pass without a check.
                ADD_FAILURE() << "a non-number was taken";
            } catch (const site::InvalidSetting& error) {
                EXPECT_EQ(error.Key(), "TipoVersao");
                // The user is told what a conversion would have said.
                EXPECT_TRUE(std::string(error.what()).ends_with("' não é um valor inteiro válido"))
                    << error.what();
                // UserTextOf has no case for InvalidSetting and it is no DatabaseError, so its own
                // text comes back unchanged.
                EXPECT_EQ(site::UserTextOf(error), error.what());
            }
        }
    }
}

// Follows one file through an unchanged state, rewrites of the same size, removal and return. Each
// text has a single digit for Empresa, so the size never gives a rewrite away.
TEST_F(SiteConfigurationTest, TheFileIsParsedAgainOnlyWhenItChanges) {
    const fs::path file = folder / "syst_conf_control.ini";
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    Write("[Config]\nEmpresa=2\n");
    fs::last_write_time(file, hourAgo);
    // Past the file times' resolution, a reading can be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    SiteConfiguration::Load();
    // Holding this pointer keeps the snapshot alive, so no newly parsed one can have its address;
    // equal pointers below therefore mean the same reading.
    const auto first = SiteConfiguration::Snapshot();
    EXPECT_EQ(SiteConfiguration::Snapshot(), first) << "an unchanged file is not read again";
    SiteConfiguration::Load();
    EXPECT_EQ(SiteConfiguration::Snapshot(), first) << "a new load of the same file keeps its reading";

    // Same size and, set back, the same modification time: the status change still shows.
    Write("[Config]\nEmpresa=3\n");
    // The rewrite truncates the file in place, so inode, size and modification time all match the
    // kept status; only the change time, which cannot be set back this way, differs.
    fs::last_write_time(file, hourAgo);
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "3");

    // Changed twice within the clock's resolution, same size each time.
    Write("[Config]\nEmpresa=4\n");
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "4");
    // This write may leave the same times as the one before it. The reading of 4 must not be kept
    // as settled, or 5 would be missed.
    Write("[Config]\nEmpresa=5\n");
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "5");

    // A missing file is a state of its own: the kept reading of 5 must give way to the default,
    // and the file's return must be noticed too.
    fs::remove(file);
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "1");
    Write("[Config]\nEmpresa=6\n");
    EXPECT_EQ(SiteConfiguration::Read("Empresa", "1"), "6");
}

// Three readers check published values while the main thread switches between two files whose
// three settings all differ, so a set taken partly from each would match neither.
TEST_F(SiteConfigurationTest, ReadersSeeOldOrNewValuesNeverAMix) {
    const fs::path second = folder / "second";
    // It lies inside the fixture's folder, so the destructor removes it as well.
    fs::create_directories(second);
    Write("[Config]\nEmpresa=2\nsmtp=dois\nEmailPrincipal=dois@x\n");
    Write("[Config]\nEmpresa=3\nsmtp=tres\nEmailPrincipal=tres@x\n", second);
    // Must come before the readers start: the defaults or an earlier test's values match neither
    // set and would be counted as mixed.
    SiteConfiguration::Load();

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                // Taken once per round, so the three fields come from one object; a separate call
                // for each could straddle a publication.
                const auto values = SiteConfiguration::Values();
                const bool two =
                    values->Empresa() == 2 && values->smtp == "dois" && values->EmailPrincipal == "dois@x";
                const bool three =
                    values->Empresa() == 3 && values->smtp == "tres" && values->EmailPrincipal == "tres@x";
                if (!two && !three) ++mixed;
                ++reads;
            }
        });
    for (int i = 0; i < 400; ++i) {
        // Even rounds load the second file and odd ones the first, so each Load() publishes values
        // unlike those before it.
        SiteConfiguration::SetFolder((i % 2 ? folder : second).string());
        SiteConfiguration::Load();
    }
    // Set before joining, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mixed, 0);
    // Without a single read, a count of zero mixed sets would prove nothing.
    EXPECT_GT(reads, 0);
}

}  // namespace

namespace {

TEST(UserTextOf, TheDatabaseServersWordsAreForTheLogOnly) {
    struct Case {
        std::string name;
        // Keeps the error's concrete type, which UserTextOf tells apart by dynamic_cast; a
        // std::exception stored by value would have lost it.
        std::exception_ptr error;
        std::string shown;
    };
    using database::DatabaseError;
    using database::ErrorKind;
    // Builds an error as the server raises it. The codes are the same for each kind, so only the
    // kind can choose the text.
    const auto server = [](ErrorKind kind, const char* text) {
        return std::make_exception_ptr(DatabaseError(kind, text, -803, 335544665));
    };
    // Connection failures and timeouts are decided before the server code is looked at, so the
    // full pool, built without codes, reads like a lost server. The Usage error, also without
    // codes, keeps its own Portuguese text.
    const std::vector<Case> cases = {
        {"a duplicate key",
         server(ErrorKind::UniqueViolation, "violation of PRIMARY or UNIQUE KEY constraint"),
         "Já existe um registro com estes dados: a operação não foi concluída."},
        {"a lost server", server(ErrorKind::ConnectionFailure, "Unable to complete network request to host"),
         "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes."},
        {"a statement past its time limit",
         server(ErrorKind::Timeout, "Comando cancelado após o tempo limite de 15 s: operation was cancelled"),
         "O banco de dados não respondeu a tempo: a operação foi cancelada. Tente novamente em alguns instantes."},
        {"a conflict", server(ErrorKind::UpdateConflict, "deadlock"),
         "Os dados foram alterados por outro usuário ao mesmo tempo: a operação não foi concluída."},
        {"anything else the server says", server(ErrorKind::Other, "arithmetic exception"),
         "O banco de dados recusou a operação: ela não foi concluída."},
        {"no attachment of the pool free in time",
         std::make_exception_ptr(DatabaseError(
             ErrorKind::ConnectionFailure,
             "Nenhuma das 64 conexões com o banco de dados ficou livre dentro do tempo limite de 15 s.")),
         "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes."},
        {"the data layer's own words",
         std::make_exception_ptr(DatabaseError(ErrorKind::Usage, "Campo EMAIL não encontrado.")),
         "Campo EMAIL não encontrado."},
        {"any other error",
         std::make_exception_ptr(std::invalid_argument("'x' não é um valor inteiro válido")),
         "'x' não é um valor inteiro válido"},
        {"a login taken",
         std::make_exception_ptr(site::LoginTaken("MARIA", "violation of UNIQUE KEY constraint")),
         "Login já existente, informe outro"},
        {"writes refused", std::make_exception_ptr(site::WriteRefused("CERT_PRODUTOS", 2)),
         "Erro ao realizar a gravação dos dados"},
        {"a search that cannot be made", std::make_exception_ptr(site::InvalidSearch("'abc' em CODIGO")),
         "Valor inválido para pesquisa. Observe o conteúdo do campo a ser pesquisado"},
        {"a setting missing",
         std::make_exception_ptr(
             site::MissingSetting("SenhaInicialUsuarios", "A senha inicial dos novos usuários")),
         "A senha inicial dos novos usuários não está configurada (SenhaInicialUsuarios)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            // Caught by reference, so UserTextOf still sees the concrete type.
            EXPECT_EQ(site::UserTextOf(error), c.shown);
        }
    }
}

}  // namespace
