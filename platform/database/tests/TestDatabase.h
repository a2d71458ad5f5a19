#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/Connection.h"

namespace database::testing {

/// Where a test's database lives.
enum class Backend { Embedded, Server };

/// Prints "Embedded" or "Server" in test output.
void PrintTo(Backend backend, std::ostream* stream);

/// "Embedded" or "Server", for test names.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

/// True when FIREBIRD_TEST_SERVER ("host:folder") and FIREBIRD_TEST_PASSWORD (SYSDBA's) are set.
bool ServerConfigured();

/// A fresh database with the test schema and seed rows, dropped when the object goes.
/// Embedded: a copy of a template file created once per test binary in a temporary folder.
/// Server: created through the server in the configured folder.
class TestDatabase {
  public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    /// The login entries that open this database (with connection entries that follow the site's).
    std::vector<std::string> LoginEntries() const;
    /// Makes connection's OnLogin fill LoginEntries() plus extra.
    void Configure(Connection& connection, std::vector<std::string> extra = {}) const;
    const std::string& Location() const { return location_; }

  private:
    Backend backend_;
    std::string location_;
};

/// A test fixture run once per backend; server runs are skipped when no server is configured.
class DatabaseFixture : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override;
    /// The database of this test (created in SetUp).
    TestDatabase& Database() { return *database_; }
    /// A connection to this test's database (made lazily, as the site's are).
    Connection& Connect(Connection& connection, std::vector<std::string> extra = {});

    std::unique_ptr<TestDatabase> database_;
};

/// Runs sql outside any transaction through a connection of its own (a second user of the database).
void ExecuteAsOtherUser(const TestDatabase& database, const std::string& sql,
                        const std::vector<Value>& parameters = {});
/// The first column of the first row, read through a connection of its own.
Value ReadAsOtherUser(const TestDatabase& database, const std::string& sql,
                      const std::vector<Value>& parameters = {});

}  // namespace database::testing
