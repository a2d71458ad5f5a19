#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace database::internal {

/// SQL text with its ":name" parameters turned into positional "?".
struct PositionalSql {
    std::string Sql;
    /// The parameter name at each "?", in order, upper case; a name used twice appears twice.
    std::vector<std::string> Occurrences;
    /// Each distinct name once, upper case, in order of first use.
    std::vector<std::string> Names;
};

/// Turns ":name" markers into "?", leaving string literals ('...' and q'{...}'), quoted identifiers and
/// comments untouched. Names are case-insensitive: they are reported in upper case.
PositionalSql ToPositional(std::string_view sql);

/// A parameter or field name in the form used for case-insensitive lookups (ASCII upper case).
std::string NormalizeName(std::string_view name);

/// A name as a double-quoted SQL identifier (dialect 3), so generated statements never depend on it.
std::string QuoteIdentifier(std::string_view name);

}  // namespace database::internal
