/*
 * Gives a test its own database with a known schema and seed rows. On the embedded backend a
 * template file is built once per process and copied for each TestDatabase; on the server backend
 * the database is created, populated and later dropped through connections. Configure installs the
 * login entries as an OnLogin callback, and the other connections opened here, except the
 * template's own, go through it. The fixture checks the environment before it makes a database, so
 * a skipped server test creates nothing.
 */
#include "TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/core.h>

namespace database::testing {

namespace {

// Populate runs these in array order, one statement per Execute. NOVO_CODIGO adds 1000 to the
// generator's number for CIDADE, so the result shows which table name was passed: on a new
// database the first call gives 1001 for CIDADE and 1 for another table.
const char* const kSchema[] = {
    "create table PESSOA ("
    "  CODIGO integer not null primary key,"
    "  NOME varchar(40) not null,"
    "  SIGLA char(5),"
    "  NASCIMENTO date,"
    "  ALTERADO timestamp,"
    "  HORARIO time,"
    "  SALDO numeric(12,2),"
    "  NOTA double precision,"
    "  ATIVO boolean,"
    "  OBSERVACAO blob sub_type text,"
    "  APELIDO varchar(10) unique)",
    "create table CIDADE (CODIGO integer not null primary key, NOME varchar(40) not null, UF char(2))",
    "create table TEXTO_UTF8 (ID integer not null primary key, NOME varchar(20) character set UTF8,"
    "  NOTAS blob sub_type text character set UTF8)",
    "create generator GEN_CODIGO",
    "create procedure NOVO_CODIGO (TABELA varchar(31)) returns (NOVO_CODIGO integer) as "
    "begin NOVO_CODIGO = gen_id(GEN_CODIGO, 1) + iif(TABELA = 'CIDADE', 1000, 0); end",
};

// A null Initials or Balance is stored as SQL null. Balance is bound as text, so its decimals
// never pass through a floating-point number.
struct SeedPerson {
    int Code;
    const char* Name;
    const char* Initials;
    const char* Balance;
};

// Names chosen so that byte order and the data sets' collation disagree (accents, case).
const SeedPerson kPeople[] = {
    {1, "Bruno", "BR", "10.50"}, {2, "álvaro", "AL", nullptr}, {3, "Carla", nullptr, "-3.25"},
    {4, "Alberto", "ALB", "0"},  {5, "Érica", "ER", "100"},
};

// An unset variable and an empty one both come back as "", so callers need just one test, empty().
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The process ID keeps test binaries running side by side apart, and the atomic counter keeps
// databases within one process apart: process 4242 starts with db-4242-1.fdb, then db-4242-2.fdb.
std::string UniqueName() {
    static std::atomic<int> counter{0};
    return fmt::format("db-{}-{}.fdb", ::getpid(), ++counter);
}

void Populate(Connection& connection) {
    for (const char* statement : kSchema) connection.Execute(statement);
    for (const SeedPerson& person : kPeople) {
        // The birth date follows from the code: person 3 gets 1983-03-13. The code is also the
        // month, so a seed person with a code above 12 would have no valid date.
        connection.Execute(
            "insert into PESSOA (CODIGO, NOME, SIGLA, SALDO, NASCIMENTO) values (?, ?, ?, ?, ?)",
            {std::int64_t{person.Code}, std::string(person.Name),
             person.Initials != nullptr ? Value(std::string(person.Initials)) : Value(),
             person.Balance != nullptr ? Value(std::string(person.Balance)) : Value(),
             DateTime::FromDate(1980 + person.Code, person.Code, 10 + person.Code)});
    }
    connection.Execute("insert into CIDADE (CODIGO, NOME, UF) values (1, 'Recife', 'PE')");
    connection.Execute("insert into CIDADE (CODIGO, NOME, UF) values (2, 'Brasília', 'DF')");
}

/// The folder of embedded test databases and the template copied for each test.
class EmbeddedTemplate {
  public:
    // The static is built on first use and destroyed at normal process exit, which is when the
    // folder with the template and its copies goes.
    static EmbeddedTemplate& Instance() {
        static EmbeddedTemplate instance;
        return instance;
    }

    std::string FreshCopy() {
        // Concurrent first callers wait for a single Create. If it throws, the flag stays unset
        // and the next caller tries again. Create's connection is gone by the time it returns, so
        // the copy below is not taken while the template is still being filled.
        std::call_once(created_, [this] { Create(); });
        const std::filesystem::path copy = folder_ / UniqueName();
        std::filesystem::copy_file(templatePath_, copy);
        return copy.string();
    }

    ~EmbeddedTemplate() {
        // The error_code overload keeps remove_all from throwing out of a destructor. folder_ is
        // empty when Create never ran or failed, and then there is nothing to remove.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

  private:
    void Create() {
        // mkdtemp replaces the six trailing X.
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("database-tests-" + std::string(6, 'X'))).string();
        // mkdtemp writes the chosen name into pattern itself, so folder_ can be set only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        templatePath_ = folder_ / "template.fdb";
        try {
            Connection connection;
            // Assigns the whole list instead of adding to it, unlike Configure. Capturing this is
            // fine because the connection is local to the try block.
            connection.OnLogin = [this](std::vector<std::string>& params) {
                params = {"DriverName=Interbase", "Database=" + templatePath_.string(), "User_Name=SYSDBA"};
            };
            connection.CreateDatabase(ForcedWrites::Off);
            Populate(connection);
        } catch (...) {
            // Undoes the half-made folder and clears folder_, so a retry through call_once starts
            // afresh and the destructor does not remove the folder a second time.
            std::filesystem::remove_all(folder_);
            folder_.clear();
            throw;
        }
    }

    std::once_flag created_;
    std::filesystem::path folder_;
    std::filesystem::path templatePath_;
};

}  // namespace

void PrintTo(Backend backend, std::ostream* stream) {
    *stream << (backend == Backend::Embedded ? "Embedded" : "Server");
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Embedded ? "Embedded" : "Server";
}

bool ServerConfigured() {
    return !Environment("FIREBIRD_TEST_SERVER").empty() && !Environment("FIREBIRD_TEST_PASSWORD").empty();
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
    if (backend_ == Backend::Embedded) {
        location_ = EmbeddedTemplate::Instance().FreshCopy();
        return;
    }
    std::string folder = Environment("FIREBIRD_TEST_SERVER");
    // Adds the separator only where it is lacking, so "host:/data" and "host:/data/" both lead to
    // "host:/data/db-4242-1.fdb".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    location_ = folder + UniqueName();
    Connection connection;
    Configure(connection);
    connection.CreateDatabase(ForcedWrites::Off);
    Populate(connection);
}

TestDatabase::~TestDatabase() {
    // An exception leaving a destructor would end the whole test run, so a failed removal is
    // reported as a test failure instead.
    try {
        if (backend_ == Backend::Embedded) {
            std::filesystem::remove(location_);
        } else {
            Connection connection;
            Configure(connection);
            connection.DropDatabase();
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << "could not remove test database " << location_ << ": " << error.what();
    }
}

std::vector<std::string> TestDatabase::LoginEntries() const {
    std::vector<std::string> entries = {
        "DriverName=Interbase",
        "Database=" + location_,
        "ServerCharSet=ISO8859_1",
        "SQLDialect=3",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
        "User_Name=SYSDBA",
    };
    // The embedded backend logs in with the user name alone; only the server needs a password.
    if (backend_ == Backend::Server) entries.push_back("Password=" + Environment("FIREBIRD_TEST_PASSWORD"));
    return entries;
}

void TestDatabase::Configure(Connection& connection, std::vector<std::string> extra) const {
    // The entries are copied into the callback now, so it stays usable even if this TestDatabase
    // goes first.
    connection.OnLogin = [entries = LoginEntries(),
                          extra = std::move(extra)](std::vector<std::string>& params) {
        params.insert(params.end(), entries.begin(), entries.end());
        // Extra entries come after the standard ones, so an entry repeated there stands last in
        // the list.
        params.insert(params.end(), extra.begin(), extra.end());
    };
}

void DatabaseFixture::SetUp() {
    if (GetParam() == Backend::Server && !ServerConfigured()) {
        // GTEST_SKIP returns from SetUp, so database_ stays null; the test body is not run, and
        // Database() is not reached.
        GTEST_SKIP() << "FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD are not set";
    }
    database_ = std::make_unique<TestDatabase>(GetParam());
}

Connection& DatabaseFixture::Connect(Connection& connection, std::vector<std::string> extra) {
    database_->Configure(connection, std::move(extra));
    return connection;
}

void ExecuteAsOtherUser(const TestDatabase& database, const std::string& sql,
                        const std::vector<Value>& parameters) {
    // A connection local to this call shares no transaction with the connection under test.
    Connection other;
    database.Configure(other);
    other.Execute(sql, parameters);
}

Value ReadAsOtherUser(const TestDatabase& database, const std::string& sql,
                      const std::vector<Value>& parameters) {
    Connection other;
    database.Configure(other);
    const StatementResult result = other.Execute(sql, parameters);
    // A result without rows or columns gives the empty value; calling front() on an empty vector
    // would be undefined.
    if (result.Rows.empty() || result.Rows.front().empty()) return std::monostate{};
    return result.Rows.front().front();
}

}  // namespace database::testing
