#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

/// The names of a table's codes, read by a query of their own: what a calculated name or a code shown
/// as its name needs, without moving, opening or posting the dataset a page shows of the same table.
/// Read at the first use after construction or Refresh().
class CodeNames {
  public:
    using Names = std::map<std::int64_t, std::string>;

    /// read gives the names at each reading.
    explicit CodeNames(std::function<Names()> read) : read_(std::move(read)) {}

    /// The name of code; empty when the table has no such code. Throws what read throws.
    std::string NameOf(std::int64_t code);
    /// The next NameOf reads the table again.
    void Refresh() { names_.reset(); }

  private:
    std::function<Names()> read_;
    std::optional<Names> names_;
};
