#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace host::testing {

/// A program run by a test with its output captured; killed and reaped on
/// destruction if it still runs.
class ChildProcess {
  public:
    /// Starts program with arguments and extra "NAME=value" environment
    /// entries. Throws std::runtime_error when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    /// The next line of standard output, or nullopt at its end or after timeout.
    std::optional<std::string> ReadOutputLine(std::chrono::milliseconds timeout);

    void Signal(int signalNumber) const;

    /// Waits for the exit and collects the rest of the output. Returns the
    /// exit code (128 + signal when killed), or nullopt after timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    /// Standard output and error read so far.
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

  private:
    void ReadAvailable(int milliseconds);

    pid_t pid_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    std::string output_;
    std::string errors_;
    std::size_t outputLinesTaken_ = 0;
    std::optional<int> exitCode_;
};

}  // namespace host::testing
