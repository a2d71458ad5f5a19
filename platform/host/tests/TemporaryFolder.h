#pragma once

#include <filesystem>

namespace host::testing {

/// A fresh folder under the system's temporary folder, removed with its
/// contents on destruction. Unique across processes run in parallel.
class TemporaryFolder {
  public:
    /// Throws std::runtime_error when no folder can be made.
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace host::testing
