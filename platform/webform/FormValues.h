#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webform {

/// The fields of a posted form, in order; one name may occur several times.
class FormValues {
public:
    /// Parses an application/x-www-form-urlencoded body.
    static FormValues Parse(std::string_view body);

    bool Has(const std::string& name) const;
    /// The first value of the field, or empty.
    std::string Get(const std::string& name) const;
    std::vector<std::string> GetAll(const std::string& name) const;
    void Set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace webform
