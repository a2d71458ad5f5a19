#include "data/CodeNames.h"

CodeNames::CodeNames(database::Connection& connection, std::string sql,
                     std::function<std::vector<database::Value>()> parameters)
    : connection_(connection), sql_(std::move(sql)), parameters_(std::move(parameters)) {}

std::string CodeNames::NameOf(std::int64_t code) {
    if (!names_) {
        std::map<std::int64_t, std::string> names;
        for (const auto& row : connection_.Execute(sql_, parameters_()).Rows) {
            const auto* key = std::get_if<std::int64_t>(&row.at(0));
            const auto* name = std::get_if<std::string>(&row.at(1));
            if (key) names.emplace(*key, name ? *name : std::string());
        }
        names_ = std::move(names);
    }
    const auto found = names_->find(code);
    return found == names_->end() ? std::string() : found->second;
}
