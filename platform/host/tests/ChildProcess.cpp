/*
 * Starts a program with its standard output and error on two pipes and gathers both streams into
 * strings. ReadOutputLine and WaitForExit wait in short steps and take in text through
 * ReadAvailable, the one place that reads the pipes. A pipe descriptor of -1 means that its stream
 * has ended. A set exitCode_ means that the process has been reaped, and from then on pid_ must
 * not be signalled or waited for.
 */
#include "platform/host/tests/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace host::testing {
namespace {

// Cuts at the first '=', so "A=b=c" gives "A"; an entry without one is returned whole.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
    int outputFds[2];
    int errorFds[2];
    // Close-on-exec keeps the pipe descriptors themselves out of the child. The copies that dup2
    // makes for its standard output and error don't carry the flag, so those two stay open there.
    if (pipe2(outputFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(errorFds, O_CLOEXEC) != 0) {
        close(outputFds[0]);
        close(outputFds[1]);
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool overridden = false;
        // An extra entry replaces the inherited one of the same name, so the child never gets both
        // values.
        for (const std::string& extra : extraEnvironment) overridden |= NameOf(extra) == NameOf(*entry);
        if (!overridden) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    // These arrays only borrow the strings' memory, so program, arguments and environment must
    // stay unchanged until posix_spawn returns.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
    // The test runner may block signals; the child starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held a write end, its read end would never report the end of the stream,
    // and the last loop of WaitForExit would not finish.
    close(outputFds[1]);
    close(errorFds[1]);
    outputPipe_ = outputFds[0];
    errorPipe_ = errorFds[0];
    // The destructor doesn't run for a constructor that throws, so the read ends are closed by
    // hand. posix_spawn returns its error number instead of setting errno.
    if (error != 0) {
        close(outputPipe_);
        close(errorPipe_);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    // No exit code means not yet reaped, so pid_ still belongs to this child; waiting after the
    // kill leaves no zombie.
    if (!exitCode_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outputPipe_ >= 0) close(outputPipe_);
    if (errorPipe_ >= 0) close(errorPipe_);
}

void ChildProcess::ReadAvailable(int milliseconds) {
    // poll ignores negative descriptors, so a stream that has ended can stay in the array.
    pollfd fds[2] = {{outputPipe_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};
    if (poll(fds, 2, milliseconds) <= 0) return;
    int* pipes[2] = {&outputPipe_, &errorPipe_};
    std::string* texts[2] = {&output_, &errors_};
    for (int index = 0; index < 2; ++index) {
        if (*pipes[index] < 0 || (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        const ssize_t received = read(*pipes[index], buffer, sizeof buffer);
        if (received > 0) {
            texts[index]->append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0 || errno != EINTR) {
            // Zero bytes is the end of the stream. An interrupted read keeps the pipe open for the
            // next call.
            close(*pipes[index]);
            *pipes[index] = -1;
        }
    }
}

std::optional<std::string> ChildProcess::ReadOutputLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // outputLinesTaken_ is the offset of the first character not yet handed out. With "a\nb\n"
        // read, the first call returns "a" and moves it from 0 to 2, and the second returns "b".
        const auto end = output_.find('\n', outputLinesTaken_);
        if (end != std::string::npos) {
            std::string line = output_.substr(outputLinesTaken_, end - outputLinesTaken_);
            outputLinesTaken_ = end + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after the search, so a line already read is returned even with a zero timeout. A
        // last line without a newline is not returned; it stays visible in Output().
        if (left.count() <= 0 || outputPipe_ < 0) return std::nullopt;
        ReadAvailable(static_cast<int>(std::min<long>(left.count(), 100)));
    }
}

void ChildProcess::Signal(int signalNumber) const {
    // Once the child is reaped the system may give its number to another process, so nothing is
    // sent.
    if (!exitCode_) kill(pid_, signalNumber);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // A child blocked on a full pipe could not exit, so both pipes are drained between the
        // checks.
        if (outputPipe_ >= 0 || errorPipe_ >= 0)
            ReadAvailable(20);
        else
            usleep(20'000);
    }
    // Whatever the process wrote before it ended is in the pipes now.
    while (outputPipe_ >= 0 || errorPipe_ >= 0) ReadAvailable(100);
    // A later call finds the code set and both pipes closed, and returns the same code at once.
    return exitCode_;
}

}  // namespace host::testing
