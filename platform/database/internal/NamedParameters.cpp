/*
 * Rewrites SQL with ":name" markers into the positional form Firebird prepares, and holds the
 * helpers for names. ToPositional makes one pass: at each position it finds the end of a literal,
 * quoted identifier, comment or marker, copies everything but markers unchanged, and records the
 * marker names. The caller binds values by Occurrences, one for each "?". For "a = :id or b = :ID"
 * the result is "a = ? or b = ?", with Names {ID} and Occurrences {ID, ID}.
 */
#include "database/internal/NamedParameters.h"

#include <algorithm>

namespace database::internal {

namespace {

bool IsNameStart(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           character == '_';
}

bool IsNameCharacter(char character) {
    return IsNameStart(character) || (character >= '0' && character <= '9') || character == '$';
}

char ClosingDelimiter(char opening) {
    switch (opening) {
        case '(':
            return ')';
        case '{':
            return '}';
        case '[':
            return ']';
        case '<':
            return '>';
        default:
            return opening;
    }
}

/// The position just after a literal or identifier that starts at position with quote.
std::size_t SkipQuoted(std::string_view sql, std::size_t position, char quote) {
    ++position;
    while (position < sql.size()) {
        if (sql[position] == quote) {
            // A doubled quote stands for the quote itself and does not end the text: 'it''s' is
            // one literal. Unterminated text runs to the end of the SQL.
            if (position + 1 < sql.size() && sql[position + 1] == quote) {
                position += 2;
                continue;
            }
            return position + 1;
        }
        ++position;
    }
    return position;
}

}  // namespace

std::string NormalizeName(std::string_view name) {
    std::string result(name);
    // Only ASCII letters change, whatever the locale; bytes of multi-byte characters stay as they
    // are.
    std::transform(result.begin(), result.end(), result.begin(), [](char character) {
        return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A') : character;
    });
    return result;
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char character : name) {
        quoted += character;
        // An inner quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
        if (character == '"') quoted += '"';
    }
    return quoted + "\"";
}

PositionalSql ToPositional(std::string_view sql) {
    PositionalSql result;
    result.Sql.reserve(sql.size());
    std::size_t position = 0;
    while (position < sql.size()) {
        const char character = sql[position];
        std::size_t end = position + 1;
        // A q that ends a longer name does not open a q'...' literal.
        const bool previousIsName = position > 0 && IsNameCharacter(sql[position - 1]);
        if (character == '\'' || character == '"') {
            end = SkipQuoted(sql, position, character);
        } else if ((character == 'q' || character == 'Q') && !previousIsName && position + 2 < sql.size() &&
                   sql[position + 1] == '\'') {
            const char closing = ClosingDelimiter(sql[position + 2]);
            // Only the closing delimiter followed by a quote ends it, so q'{it's :x}' is skipped
            // whole.
            const std::size_t close = sql.find(std::string{closing, '\''}, position + 3);
            end = close == std::string_view::npos ? sql.size() : close + 2;
        } else if (character == '-' && position + 1 < sql.size() && sql[position + 1] == '-') {
            // The newline is left for the next round, which copies it like any other character.
            const std::size_t newline = sql.find('\n', position);
            end = newline == std::string_view::npos ? sql.size() : newline;
        } else if (character == '/' && position + 1 < sql.size() && sql[position + 1] == '*') {
            const std::size_t close = sql.find("*/", position + 2);
            end = close == std::string_view::npos ? sql.size() : close + 2;
        } else if (character == ':' && position + 1 < sql.size() && IsNameStart(sql[position + 1])) {
            end = position + 1;
            while (end < sql.size() && IsNameCharacter(sql[end])) ++end;
            std::string name = NormalizeName(sql.substr(position + 1, end - position - 1));
            if (std::find(result.Names.begin(), result.Names.end(), name) == result.Names.end()) {
                result.Names.push_back(name);
            }
            result.Occurrences.push_back(std::move(name));
            result.Sql.push_back('?');
            position = end;
            continue;
        }
        result.Sql.append(sql.substr(position, end - position));
        position = end;
    }
    return result;
}

}  // namespace database::internal
