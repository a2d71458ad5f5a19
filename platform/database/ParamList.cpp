/*
 * Holds parameters in order and finds them by normalized name with a linear scan. Each one has its
 * own heap allocation, so references handed out by Add or the lookups survive the vector growing.
 * Rebuild moves the surviving objects into a new list in the order of the given names, and
 * ValuesFor reads them back once per marker.
 */
#include "database/ParamList.h"

#include <algorithm>

#include <fmt/core.h>

#include "database/DatabaseError.h"
#include "database/internal/NamedParameters.h"

namespace database {

Param* ParamList::FindParam(const std::string& name) {
    const std::string key = internal::NormalizeName(name);
    for (const auto& param : params_) {
        if (internal::NormalizeName(param->Name()) == key) return param.get();
    }
    return nullptr;
}

const Param* ParamList::FindParam(const std::string& name) const {
    // The cast only shares the search: the non-const version modifies nothing, and the result
    // becomes const again on return.
    return const_cast<ParamList*>(this)->FindParam(name);
}

Param& ParamList::ParamByName(const std::string& name) {
    Param* param = FindParam(name);
    if (param == nullptr)
        throw DatabaseError(ErrorKind::Usage, fmt::format("Parâmetro {} não encontrado.", name));
    return *param;
}

const Param& ParamList::ParamByName(const std::string& name) const {
    return const_cast<ParamList*>(this)->ParamByName(name);
}

void ParamList::Rebuild(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Param>> rebuilt;
    rebuilt.reserve(names.size());
    for (const std::string& name : names) {
        const std::string key = internal::NormalizeName(name);
        auto existing =
            std::find_if(params_.begin(), params_.end(), [&](const std::unique_ptr<Param>& param) {
                // Entries already moved into rebuilt are null here, so the check keeps a repeated
                // name from dereferencing one; the repeat gets a fresh parameter.
                return param && internal::NormalizeName(param->Name()) == key;
            });
        rebuilt.push_back(existing != params_.end() ? std::move(*existing) : std::make_unique<Param>(name));
    }
    params_ = std::move(rebuilt);
}

Param& ParamList::Add(const std::string& name, ParamDirection direction) {
    // For a name already present the direction argument is ignored.
    if (Param* existing = FindParam(name)) return *existing;
    params_.push_back(std::make_unique<Param>(name, direction));
    return *params_.back();
}

std::vector<Value> ParamList::ValuesFor(const std::vector<std::string>& occurrences) const {
    std::vector<Value> values;
    values.reserve(occurrences.size());
    // Occurrences A, B, A give three values, the first and third alike; an unknown name throws.
    for (const std::string& name : occurrences) values.push_back(ParamByName(name).CurrentValue());
    return values;
}

}  // namespace database
