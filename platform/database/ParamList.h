#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/Param.h"
#include "database/Value.h"

namespace database {

/// The named parameters of a query or stored procedure; names are case-insensitive. References returned
/// stay valid until the list is rebuilt for another SQL text or procedure.
class ParamList {
  public:
    /// Throws DatabaseError (Usage) naming the parameter when there is none of that name.
    Param& ParamByName(const std::string& name);
    const Param& ParamByName(const std::string& name) const;
    /// nullptr when there is none of that name.
    Param* FindParam(const std::string& name);
    const Param* FindParam(const std::string& name) const;
    std::size_t Count() const { return params_.size(); }
    Param& operator[](std::size_t index) { return *params_[index]; }
    const Param& operator[](std::size_t index) const { return *params_[index]; }

    /// Makes the list hold exactly these names (upper case), keeping the values of names it held before.
    void Rebuild(const std::vector<std::string>& names);
    /// Adds a parameter; a name already present is kept as it is.
    Param& Add(const std::string& name, ParamDirection direction = ParamDirection::Input);
    void Clear() { params_.clear(); }

    /// The values in the order of the "?" markers: one per occurrence of a name.
    std::vector<Value> ValuesFor(const std::vector<std::string>& occurrences) const;

  private:
    std::vector<std::unique_ptr<Param>> params_;
};

}  // namespace database
