/*
 * Keeps a posted form as name and value pairs in order of arrival, decoded while parsing. Lookups
 * scan from the front, so for a repeated name the first field is the one read or replaced.
 */
#include "webform/FormValues.h"

#include "webform/Html.h"

namespace webform {

FormValues FormValues::Parse(std::string_view body) {
    FormValues values;
    std::size_t start = 0;
    // With "a=1&" start reaches 4, the size, and yields an empty pair that is skipped; start then
    // becomes 5 and the loop ends.
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const auto pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Splitting comes before decoding, so an encoded '&' or '=' stays inside its value.
            // "a=b=c" gives "a" and "b=c".
            const auto equals = pair.find('=');
            if (equals == std::string_view::npos)
                values.fields_.emplace_back(DecodeUrlComponent(pair), std::string());
            else
                values.fields_.emplace_back(DecodeUrlComponent(pair.substr(0, equals)),
                                            DecodeUrlComponent(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return values;
}

bool FormValues::Has(const std::string& name) const {
    for (const auto& field : fields_)
        if (field.first == name) return true;
    return false;
}

std::string FormValues::Get(const std::string& name) const {
    for (const auto& field : fields_)
        if (field.first == name) return field.second;
    return {};
}

std::vector<std::string> FormValues::GetAll(const std::string& name) const {
    std::vector<std::string> all;
    for (const auto& field : fields_)
        if (field.first == name) all.push_back(field.second);
    return all;
}

// Later fields of the same name keep their values.
void FormValues::Set(const std::string& name, const std::string& value) {
    for (auto& field : fields_)
        if (field.first == name) {
            field.second = value;
            return;
        }
    fields_.emplace_back(name, value);
}

}  // namespace webform
