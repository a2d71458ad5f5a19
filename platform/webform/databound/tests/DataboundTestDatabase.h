#pragma once

#include <string>
#include <vector>

namespace webform::testing {

/// A fresh embedded database with the products table of these tests and seven rows, removed when the
/// object goes. Each is a copy of a template created once per test binary in a temporary folder.
class DataboundTestDatabase {
  public:
    DataboundTestDatabase();
    ~DataboundTestDatabase();
    DataboundTestDatabase(const DataboundTestDatabase&) = delete;
    DataboundTestDatabase& operator=(const DataboundTestDatabase&) = delete;

    const std::string& Location() const { return location_; }
    /// The login entries that open it.
    std::vector<std::string> LoginEntries() const;

  private:
    std::string location_;
};

/// The seeded products, CODIGO 1 to 7 in this order.
extern const std::vector<std::string> kProductNames;

}  // namespace webform::testing
