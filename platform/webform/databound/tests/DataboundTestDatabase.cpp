/*
 * Builds one seeded template database on first use and hands each DataboundTestDatabase a numbered
 * file copy of it, so schema and rows are created once while tests can change their data freely. A
 * copy is deleted with its object, and the folder with the template when the program ends.
 */
#include "DataboundTestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "database/Connection.h"
#include "database/DateTime.h"

namespace webform::testing {

const std::vector<std::string> kProductNames = {"Alfa", "Beta", "Gama", "Delta", "Épsilon", "Zeta", "Eta"};

namespace {

// Tests depend on these sizes and rules: a NOME of 21 characters is refused, SIGLA comes back
// padded to 5, and a record without CODIGO cannot be posted.
const char* const kSchema =
    "create table PRODUTO ("
    "  CODIGO integer not null primary key,"
    "  NOME varchar(20) not null,"
    "  SIGLA char(5),"
    "  SENHA varchar(20),"
    "  AUTORIZADO char(1),"
    "  AMBIENTE varchar(10),"
    "  ENTRADA date,"
    "  ATIVO boolean,"
    "  DESCRICAO blob sub_type text)";

std::vector<std::string> EntriesFor(const std::string& location) {
    return {"DriverName=Interbase", "Database=" + location, "ServerCharSet=ISO8859_1", "SQLDialect=3",
            "User_Name=SYSDBA"};
}

class Template {
  public:
    static Template& Instance() {
        static Template instance;
        return instance;
    }

    std::string FreshCopy() {
        // Concurrent callers wait here until the template is complete; if Create throws, the next
        // call tries again. The atomic counter gives each copy its own name, from copy-1.fdb
        // upwards.
        std::call_once(created_, [this] { Create(); });
        static std::atomic<int> counter{0};
        const std::filesystem::path copy = folder_ / ("copy-" + std::to_string(++counter) + ".fdb");
        std::filesystem::copy_file(path_, copy);
        return copy.string();
    }

    ~Template() {
        // The error code keeps a failed removal from throwing out of the destructor. The folder is
        // empty if no template was ever made.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

  private:
    void Create() {
        std::string pattern = (std::filesystem::temp_directory_path() / "databound-tests-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern is the real folder name only
        // after this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ / "template.fdb";
        // Local on purpose of order: it is destroyed when Create returns, before FreshCopy copies
        // the file.
        database::Connection connection;
        connection.OnLogin = [this](std::vector<std::string>& params) {
            params = EntriesFor(path_.string());
        };
        connection.CreateDatabase(database::ForcedWrites::Off);
        connection.Execute(kSchema);
        for (std::size_t index = 0; index < kProductNames.size(); ++index) {
            // Index 0 becomes CODIGO 1 with SIGLA S1, AUTORIZADO 1 and ATIVO true; index 1 becomes
            // CODIGO 2 with S2, 0 and false.
            const auto code = static_cast<std::int64_t>(index + 1);
            connection.Execute(
                "insert into PRODUTO (CODIGO, NOME, SIGLA, SENHA, AUTORIZADO, AMBIENTE, ENTRADA, ATIVO, "
                "DESCRICAO) "
                "values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {code, kProductNames[index], std::string("S") + std::to_string(code), std::string("segredo"),
                 std::string(code % 2 == 1 ? "1" : "0"), std::string("Linux"),
                 database::DateTime::FromDate(2020, 1 + static_cast<int>(index), 15), code % 2 == 1,
                 std::string("linha um\r\nlinha dois")});
        }
    }

    std::once_flag created_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace

DataboundTestDatabase::DataboundTestDatabase() : location_(Template::Instance().FreshCopy()) {}

DataboundTestDatabase::~DataboundTestDatabase() {
    std::error_code ignored;
    std::filesystem::remove(location_, ignored);
}

std::vector<std::string> DataboundTestDatabase::LoginEntries() const {
    return EntriesFor(location_);
}

}  // namespace webform::testing
