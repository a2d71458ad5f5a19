/*
 * Gives each test a private copy of the template database and deletes it when the object goes
 * away. FIREBIRD_TEST_SERVER picks the mode: unset, the copy sits in the temporary directory and
 * is opened by path; set, it goes into the server's folder and is opened through the host. The
 * configuration lines then combine that location with the user and scrambled password.
 */
#include "tests/support/TestDatabase.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "data/PasswordScrambling.h"

#ifndef TEST_TEMPLATE_DATABASE
#error "TEST_TEMPLATE_DATABASE must name the template database file"
#endif

namespace fs = std::filesystem;

namespace {

std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // The process id separates parallel test runs and the counter separates objects within one
    // run: process 4321 gets prefix4321-0, then prefix4321-1.
    return prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// An unset variable and an empty one read the same, so either selects the embedded mode.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    path_ = (fs::temp_directory_path() / UniqueName("certificacao-test-")).string();
    fs::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool TestDatabase::OnServer() { return !Environment("FIREBIRD_TEST_SERVER").empty(); }

TestDatabase::TestDatabase() {
    const std::string server = Environment("FIREBIRD_TEST_SERVER");
    if (server.empty()) {
        file_ = (fs::temp_directory_path() / (UniqueName("certificacao-db-") + ".fdb")).string();
        fs::copy_file(TEST_TEMPLATE_DATABASE, file_);
        location_ = file_;
        return;
    }
    // "host:/folder": the copy goes into the server's folder, owned by its user.
    const auto colon = server.find(':');
    // "localhost:/dir" splits into "localhost" and "/dir".
    const std::string host = server.substr(0, colon);
    const std::string folder = server.substr(colon + 1);
    file_ = folder + "/" + UniqueName("certificacao-db-") + ".fdb";
    fs::copy_file(TEST_TEMPLATE_DATABASE, file_);
    if (const passwd* user = ::getpwnam("firebird")) {
        if (::chown(file_.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot give " + file_ + " to the firebird user");
    }
    // Replaces the mode copied from the template: owner and group can read and write, others get
    // nothing.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write);
    // file_ stays a plain local path because the destructor removes it through the filesystem;
    // only location_ carries the host.
    location_ = host + ":" + file_;
}

TestDatabase::~TestDatabase() {
    std::error_code ignored;
    fs::remove(file_, ignored);
}

std::string TestDatabase::ScrambledPassword() const {
    // The mode is read again from the environment here, so the variable must not change after
    // construction.
    return ScrambleConfiguredPassword(OnServer() ? Environment("FIREBIRD_TEST_PASSWORD") : "");
}

std::string TestDatabase::ConfigurationLines() const {
    return "BD=" + location_ + "\nUsuario=" + User() + "\nPassword=" + ScrambledPassword() + "\n";
}
