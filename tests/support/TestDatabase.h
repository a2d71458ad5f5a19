#pragma once

#include <string>

/// A fresh copy of the template database for one test: a file of its own for
/// the embedded engine, or, when FIREBIRD_TEST_SERVER names a server folder
/// ("localhost:/dir"), a file in that folder opened through the server.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    /// What the configuration's `BD` holds for this database.
    const std::string& Location() const { return location_; }
    /// The database user and password (the password as the configuration stores it: scrambled).
    std::string User() const { return "SYSDBA"; }
    std::string ScrambledPassword() const;
    /// True when the tests run against a Firebird server.
    static bool OnServer();
    /// The lines of a configuration file that open this database.
    std::string ConfigurationLines() const;

private:
    std::string file_;
    std::string location_;
};

/// A temporary folder removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
