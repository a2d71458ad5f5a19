/*
 * Converts field values to and from the C++ types callers use, and orders two values. On the way
 * in, ParseText and the From functions switch on the field's declared type; on the way out,
 * FormatValue and the ValueTo functions go by the alternative the variant really holds. The text
 * parsers in the unnamed namespace report malformed text as an empty optional, and their callers
 * turn that into an error naming the field. No state is kept between calls, so order does not
 * matter.
 */
#include "database/internal/ValueConversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "common/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/Latin1.h"
#include "database/internal/TextCollation.h"

namespace database::internal {

namespace {

// Joins several lambdas into one visitor for std::visit. An alternative of Value that no handler
// accepts stops the build, and all handlers of one visit must return the same type.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets Overloaded{...} deduce its template arguments from the lambdas, whose types cannot be
// written out.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The noreturn mark lets callers dereference an optional right after the check that calls this,
// and lets functions that return a value end with the call.
[[noreturn]] void ThrowInvalidText(std::string_view text, const FieldDefinition& definition) {
    throw DatabaseError(ErrorKind::InvalidValue,
                        fmt::format("'{}' não é um valor válido para o campo {} ({}).", text, definition.Name,
                                    DataTypeName(definition.Type)));
}

// For text that is a number but does not fit. It shares InvalidValue with malformed text, so only
// the message tells the two cases apart.
[[noreturn]] void ThrowOutOfRange(std::string_view text, const FieldDefinition& definition) {
    throw DatabaseError(ErrorKind::InvalidValue,
                        fmt::format("O valor {} está fora do intervalo do campo {} ({}).", text,
                                    definition.Name, DataTypeName(definition.Type)));
}

// The target is a Portuguese phrase that completes the message, such as "data e hora", not the
// name of a DataType.
[[noreturn]] void ThrowNoConversion(const FieldDefinition& definition, std::string_view target) {
    throw DatabaseError(ErrorKind::InvalidValue,
                        fmt::format("O campo {} ({}) não pode ser tratado como {}.", definition.Name,
                                    DataTypeName(definition.Type), target));
}

using platform::text::Trim;

/// The same field read as another type, for messages about text that was meant as that type.
FieldDefinition Retyped(const FieldDefinition& definition, DataType type) {
    FieldDefinition retyped = definition;
    retyped.Type = type;
    return retyped;
}

// Exponents up to 18 fit, since the 64-bit maximum is about 9.22 * 10^18; 19 would overflow. An
// exponent of zero or less gives 1.
std::int64_t Power10(int exponent) {
    std::int64_t result = 1;
    for (int i = 0; i < exponent; ++i) result *= 10;
    return result;
}

// Reads a whole number that must fill the trimmed text. The result is empty both for malformed
// text and for a number beyond 64 bits, so a caller that cares must tell them apart itself.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    text = Trim(text);
    // std::from_chars reads a leading minus but not a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Comparing end with the end of the text rejects "12abc", which from_chars would otherwise
    // read as 12.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

/// A decimal text ("-12,345" or "-12.345") rounded half away from zero to scale digits.
/// Empty when the text is not a number; throws when it does not fit 64 bits.
std::optional<Decimal> ParseDecimal(std::string_view text, int scale, const FieldDefinition& definition) {
    // Kept for the messages, because text loses its blanks and its sign below.
    const std::string_view original = text;
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only the first separator splits the text. In "1.234,56" the fraction becomes "234,56", which
    // fails the digit test, so thousands separators are refused instead of being misread.
    const auto separator = text.find_first_of(",.");
    const std::string_view whole = text.substr(0, separator);
    const std::string_view fraction =
        separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);
    const auto allDigits = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // One side may be empty, so ",5" and "12," are numbers, while a lone sign or separator is not.
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) return std::nullopt;
    // The 128-bit sum is checked after each digit, so it is at most the 64-bit maximum before the
    // next multiplication and cannot overflow however long the text is.
    __int128 units = 0;
    const __int128 limit = std::numeric_limits<std::int64_t>::max();
    for (const char digit : whole) {
        units = units * 10 + (digit - '0');
        if (units > limit) ThrowOutOfRange(original, definition);
    }
    // Appends exactly scale digits, with zeros where the fraction is shorter: "12,3" at scale 2
    // goes from 12 to 123 to 1230.
    for (int i = 0; i < scale; ++i) {
        const int digit = i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0;
        units = units * 10 + digit;
        if (units > limit) ThrowOutOfRange(original, definition);
    }
    // The first dropped digit alone decides the rounding: "1,005" at scale 2 gives 100 units, then
    // the 5 makes it 101. The limit is tested again because the step up can cross it.
    if (static_cast<int>(fraction.size()) > scale && fraction[scale] >= '5') {
        ++units;
        if (units > limit) ThrowOutOfRange(original, definition);
    }
    // The sign goes on last, so rounding up the magnitude moves away from zero: "-0,5" at scale 0
    // becomes 1 and then -1.
    return Decimal{static_cast<std::int64_t>(negative ? -units : units), scale};
}

std::optional<double> ParseFloat(std::string_view text) {
    std::string normalized(Trim(text));
    // from_chars expects a dot whatever the locale. With both marks present, "1.234,5" turns into
    // "1.234.5", and the leftover after the second dot makes the text invalid.
    for (char& character : normalized) {
        if (character == ',') character = '.';
    }
    if (!normalized.empty() && normalized.front() == '+') normalized.erase(0, 1);
    double number = 0;
    const auto [end, error] =
        std::from_chars(normalized.data(), normalized.data() + normalized.size(), number);
    // A magnitude beyond double, such as "1e999", also ends here as empty. The words "inf" and
    // "nan" do parse, so a caller that needs a finite number must test for it.
    if (error != std::errc{} || end != normalized.data() + normalized.size() || normalized.empty())
        return std::nullopt;
    return number;
}

std::string FormatDecimal(const Decimal& decimal) {
    // The sign is taken off first and put back at the end, because -5 at scale 2 has a whole part
    // of 0, which would lose the minus of "-0,05". Negating in 128 bits keeps the lowest 64-bit
    // value from overflowing.
    const bool negative = decimal.Units < 0;
    const unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-static_cast<__int128>(decimal.Units)) : decimal.Units;
    const auto divisor = static_cast<unsigned __int128>(Power10(decimal.Scale));
    std::string text = fmt::format("{}", static_cast<unsigned long long>(magnitude / divisor));
    if (decimal.Scale > 0) {
        // Pads the fraction with zeros to the full scale: 1205 units at scale 2 leave a remainder
        // of 5, printed as "05" to give "12,05".
        text += fmt::format(",{:0{}}", static_cast<unsigned long long>(magnitude % divisor), decimal.Scale);
    }
    return negative ? "-" + text : text;
}

std::string FormatFloat(double number, DataType type) {
    // A Float is narrowed before printing so that it shows the shortest text for single precision.
    // The single-precision 0.1 held in a double would otherwise print as 0,10000000149011612.
    std::string text =
        type == DataType::Float ? fmt::format("{}", static_cast<float>(number)) : fmt::format("{}", number);
    for (char& character : text) {
        if (character == '.') character = ',';
    }
    return text;
}

double DecimalToDouble(const Decimal& decimal) {
    return static_cast<double>(decimal.Units) / static_cast<double>(Power10(decimal.Scale));
}

std::int64_t RoundDecimal(const Decimal& decimal) {
    // Rounds half away from zero in integers alone. For -25 units at scale 1 the quotient is -2
    // and the remainder -5; twice 5 reaches the divisor 10, so the result is -3.
    const std::int64_t divisor = Power10(decimal.Scale);
    const std::int64_t quotient = decimal.Units / divisor;
    const std::int64_t remainder = decimal.Units % divisor;
    if (2 * (remainder < 0 ? -remainder : remainder) >= divisor && divisor > 1) {
        return quotient + (decimal.Units < 0 ? -1 : 1);
    }
    return quotient;
}

std::int64_t RoundDouble(double number, const FieldDefinition& definition) {
    const double rounded = std::round(number);
    // The bounds are -2^63 and 2^63 as doubles. The lower one is a valid 64-bit integer and
    // passes; the upper one is one past the maximum, hence the >=. Casting a value outside them
    // would be undefined behaviour.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18) {
        ThrowOutOfRange(FormatFloat(number, DataType::Double), definition);
    }
    return static_cast<std::int64_t>(rounded);
}

/// Digits only, exactly count of them, at text[position...]; advances position.
std::optional<int> ReadNumber(std::string_view text, std::size_t& position, std::size_t minimum,
                              std::size_t maximum) {
    // Reads as many digits as there are, up to maximum, and fails below minimum without moving
    // position. Further digits stay unread for the caller's next check to refuse.
    std::size_t length = 0;
    int number = 0;
    while (position + length < text.size() && length < maximum && text[position + length] >= '0' &&
           text[position + length] <= '9') {
        number = number * 10 + (text[position + length] - '0');
        ++length;
    }
    if (length < minimum) return std::nullopt;
    position += length;
    return number;
}

// Moves position only on a match, so callers can try one separator after another at the same
// place.
bool Expect(std::string_view text, std::size_t& position, char expected) {
    if (position < text.size() && text[position] == expected) {
        ++position;
        return true;
    }
    return false;
}

/// "hh:mm" or "hh:mm:ss" (with optional fraction) at text[position...].
bool ReadTime(std::string_view text, std::size_t& position, DateTime& result) {
    // Checks only the shape: one or two digits for the hour, exactly two for minutes and seconds.
    // Ranges are left to IsValid in the caller, which must also drop result when this returns
    // false, as it may be partly filled.
    const auto hour = ReadNumber(text, position, 1, 2);
    if (!hour || !Expect(text, position, ':')) return false;
    const auto minute = ReadNumber(text, position, 2, 2);
    if (!minute) return false;
    result.Hour = *hour;
    result.Minute = *minute;
    if (Expect(text, position, ':')) {
        const auto second = ReadNumber(text, position, 2, 2);
        if (!second) return false;
        result.Second = *second;
        if (Expect(text, position, '.') || Expect(text, position, ',')) {
            const std::size_t start = position;
            const auto fraction = ReadNumber(text, position, 1, 6);
            if (!fraction) return false;
            // Scales the fraction by the number of digits read: ",5" is one digit, so 5 * 10^5
            // gives 500000 microseconds. A seventh digit stays unread and fails the caller's
            // end-of-text check.
            result.Microsecond =
                *fraction * static_cast<int>(Power10(6 - static_cast<int>(position - start)));
        }
    }
    return true;
}

/// "dd/mm/yyyy" or "yyyy-mm-dd", then optionally " hh:mm[:ss]" (or "T" before the time).
std::optional<DateTime> ParseDateTimeText(std::string_view text, bool timeOnly) {
    text = Trim(text);
    DateTime result;
    std::size_t position = 0;
    if (timeOnly) {
        if (!ReadTime(text, position, result) || position != text.size()) return std::nullopt;
        return result.IsValid() ? std::optional{result} : std::nullopt;
    }
    // Up to four digits are read before the format is known; the separator that follows then
    // decides whether they are a day or a year.
    const auto first = ReadNumber(text, position, 1, 4);
    if (!first) return std::nullopt;
    if (Expect(text, position, '/')) {
        const auto month = ReadNumber(text, position, 1, 2);
        if (!month || !Expect(text, position, '/')) return std::nullopt;
        const auto year = ReadNumber(text, position, 4, 4);
        if (!year) return std::nullopt;
        result.Day = *first;
        result.Month = *month;
        result.Year = *year;
    } else if (Expect(text, position, '-')) {
        const auto month = ReadNumber(text, position, 1, 2);
        if (!month || !Expect(text, position, '-')) return std::nullopt;
        const auto day = ReadNumber(text, position, 1, 2);
        if (!day) return std::nullopt;
        result.Year = *first;
        result.Month = *month;
        result.Day = *day;
    } else {
        return std::nullopt;
    }
    // The text was trimmed, so anything left must be a separator and a full time. "05/03/2024 x"
    // is refused, while several blanks before the time are accepted.
    if (position < text.size()) {
        if (!Expect(text, position, ' ') && !Expect(text, position, 'T')) return std::nullopt;
        while (Expect(text, position, ' ')) {
        }
        if (!ReadTime(text, position, result) || position != text.size()) return std::nullopt;
    }
    // Year 0 marks a value that has only a time, so it is refused in a text that is meant to hold
    // a date.
    if (result.Year == 0 || !result.IsValid()) return std::nullopt;
    return result;
}

std::size_t CountCharacters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char character : utf8) {
        // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped: "ção" is five bytes
        // but counts as three characters.
        if ((static_cast<unsigned char>(character) & 0xC0) != 0x80) ++count;
    }
    return count;
}

/// The text as a value of a text field: it must be ISO 8859-1 and fit the width (surplus blanks are cut).
Value CheckedText(std::string_view text, const FieldDefinition& definition) {
    // Called only for its check of the characters; the converted text is dropped and the value
    // stays in UTF-8.
    Utf8ToLatin1(text);
    std::string result(text);
    if (definition.Size > 0 && definition.Type != DataType::BlobText) {
        const auto width = static_cast<std::size_t>(definition.Size);
        std::size_t length = CountCharacters(result);
        // Cuts only as many trailing blanks as needed: "AB" with two blanks in a field of width 3
        // keeps one of them. A blank is one byte and one character, so length stays right without
        // a recount.
        while (length > width && !result.empty() && result.back() == ' ') {
            result.pop_back();
            --length;
        }
        if (length > width) {
            throw DatabaseError(ErrorKind::TextTooLong,
                                fmt::format("O texto tem {} caracteres; o campo {} aceita no máximo {}.",
                                            length, definition.Name, definition.Size));
        }
    }
    return result;
}

Value IntegerInRange(std::int64_t number, const FieldDefinition& definition) {
    // SmallInt and Integer have narrower limits than the 64-bit argument. The other types pass
    // unchecked, since a BigInt holds the whole range.
    const auto check = [&](std::int64_t minimum, std::int64_t maximum) {
        if (number < minimum || number > maximum) ThrowOutOfRange(fmt::format("{}", number), definition);
    };
    if (definition.Type == DataType::SmallInt)
        check(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    if (definition.Type == DataType::Integer)
        check(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return number;
}

}  // namespace

std::string FormatValue(const Value& value, const FieldDefinition& definition) {
    // The stored alternative picks the handler; the declared type matters only for the precision
    // of floating numbers and for which parts of a date and time are shown. Bytes come out as they
    // are.
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](bool flag) { return std::string(flag ? "True" : "False"); },
                          [](std::int64_t number) { return fmt::format("{}", number); },
                          [](const Decimal& decimal) { return FormatDecimal(decimal); },
                          [&](double number) { return FormatFloat(number, definition.Type); },
                          [](const std::string& text) { return text; },
                          [&](const DateTime& dateTime) {
                              if (definition.Type == DataType::Date) return dateTime.FormatDate();
                              if (definition.Type == DataType::Time) return dateTime.FormatTime();
                              return dateTime.FormatDateTime();
                          },
                          [](const Bytes& bytes) { return bytes.Data; },
                      },
                      value);
}

std::int64_t ValueToInteger(const Value& value, const FieldDefinition& definition) {
    // NULL reads as 0. Decimals and floating numbers are rounded half away from zero, but text
    // must be a whole number: "1,5" throws instead of being rounded.
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::int64_t { return 0; },
            [](bool flag) -> std::int64_t { return flag ? 1 : 0; },
            [](std::int64_t number) { return number; },
            [](const Decimal& decimal) { return RoundDecimal(decimal); },
            [&](double number) { return RoundDouble(number, definition); },
            [&](const std::string& text) {
                const auto number = ParseInteger(text);
                // Retyped makes the message name the type that was asked for instead of the
                // field's own text type.
                if (!number) ThrowInvalidText(text, Retyped(definition, DataType::Integer));
                return *number;
            },
            [&](const DateTime&) -> std::int64_t { ThrowNoConversion(definition, "número inteiro"); },
            [&](const Bytes&) -> std::int64_t { ThrowNoConversion(definition, "número inteiro"); },
        },
        value);
}

double ValueToFloat(const Value& value, const FieldDefinition& definition) {
    // NULL reads as 0, so a caller that must tell it from a stored zero has to test for NULL
    // first. The throwing handlers spell out double because std::visit needs one return type.
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](bool flag) { return flag ? 1.0 : 0.0; },
                          [](std::int64_t number) { return static_cast<double>(number); },
                          [](const Decimal& decimal) { return DecimalToDouble(decimal); },
                          [](double number) { return number; },
                          [&](const std::string& text) {
                              const auto number = ParseFloat(text);
                              if (!number) ThrowInvalidText(text, Retyped(definition, DataType::Double));
                              return *number;
                          },
                          [&](const DateTime&) -> double { ThrowNoConversion(definition, "número"); },
                          [&](const Bytes&) -> double { ThrowNoConversion(definition, "número"); },
                      },
                      value);
}

DateTime ValueToDateTime(const Value& value, const FieldDefinition& definition) {
    // NULL gives a default DateTime instead of an error. Numbers, booleans and bytes fall through
    // to the throw at the end.
    if (IsNull(value)) return DateTime{};
    if (const auto* dateTime = std::get_if<DateTime>(&value)) return *dateTime;
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto parsed = ParseDateTimeText(*text, false);
        if (!parsed) ThrowInvalidText(*text, Retyped(definition, DataType::Timestamp));
        return *parsed;
    }
    ThrowNoConversion(definition, "data e hora");
}

bool ValueToBoolean(const Value& value, const FieldDefinition& definition) {
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](bool flag) { return flag; },
                          [](std::int64_t number) { return number != 0; },
                          [](const Decimal& decimal) { return decimal.Units != 0; },
                          [](double number) { return number != 0; },
                          [&](const std::string& text) {
                              // Text is matched strictly after trimming: "True" and "1" are true,
                              // "False" and "0" are false, and other words or numbers, even "2",
                              // throw.
                              if (EqualsIgnoringCase(Trim(text), "true") || Trim(text) == "1") return true;
                              if (EqualsIgnoringCase(Trim(text), "false") || Trim(text) == "0") return false;
                              ThrowInvalidText(text, Retyped(definition, DataType::Boolean));
                          },
                          [&](const DateTime&) -> bool { ThrowNoConversion(definition, "lógico"); },
                          [&](const Bytes&) -> bool { ThrowNoConversion(definition, "lógico"); },
                      },
                      value);
}

Value ParseText(std::string_view text, const FieldDefinition& definition) {
    // Only a text of length zero is NULL. One made of blanks goes on: it is kept in a text field
    // and refused by a numeric or date field.
    if (text.empty()) return std::monostate{};
    switch (definition.Type) {
        case DataType::SmallInt:
        case DataType::Integer:
        case DataType::BigInt: {
            const auto number = ParseInteger(text);
            if (!number) {
                // A number too large for 64 bits is out of range rather than malformed.
                if (ParseDecimal(text, 0, definition)) ThrowOutOfRange(text, definition);
                ThrowInvalidText(text, definition);
            }
            return IntegerInRange(*number, definition);
        }
        case DataType::Numeric: {
            const auto decimal = ParseDecimal(text, definition.Scale, definition);
            if (!decimal) ThrowInvalidText(text, definition);
            return *decimal;
        }
        case DataType::Float:
        case DataType::Double: {
            const auto number = ParseFloat(text);
            // The finite test is needed because ParseFloat accepts "inf" and "nan".
            if (!number || !std::isfinite(*number)) ThrowInvalidText(text, definition);
            return *number;
        }
        case DataType::Date:
        case DataType::Timestamp: {
            const auto dateTime = ParseDateTimeText(text, false);
            if (!dateTime) ThrowInvalidText(text, definition);
            return definition.Type == DataType::Date ? dateTime->DatePart() : *dateTime;
        }
        case DataType::Time: {
            // A plain time is tried first, then a full date and time, of which only the time part
            // is kept: "05/03/2024 10:30" stores 10:30.
            auto dateTime = ParseDateTimeText(text, true);
            if (!dateTime) dateTime = ParseDateTimeText(text, false);
            if (!dateTime) ThrowInvalidText(text, definition);
            return dateTime->TimePart();
        }
        case DataType::Boolean:
            return ValueToBoolean(std::string(text), definition);
        case DataType::Char:
        case DataType::Varchar:
        case DataType::BlobText:
            return CheckedText(text, definition);
        case DataType::Blob:
            return Bytes{std::string(text)};
        case DataType::Unknown:
            break;
    }
    // With an unknown type there is nothing to check against, so the text is kept as typed, with
    // no width or encoding test.
    return std::string(text);
}

Value FromInteger(std::int64_t number, const FieldDefinition& definition) {
    switch (definition.Type) {
        case DataType::SmallInt:
        case DataType::Integer:
        case DataType::BigInt:
            return IntegerInRange(number, definition);
        case DataType::Numeric: {
            // Multiplying in 128 bits makes the range test possible, since the product could
            // already have overflowed in 64. With scale 2, the number 5 becomes 500 units.
            const __int128 units = static_cast<__int128>(number) * Power10(definition.Scale);
            if (units > std::numeric_limits<std::int64_t>::max() ||
                units < std::numeric_limits<std::int64_t>::min()) {
                ThrowOutOfRange(fmt::format("{}", number), definition);
            }
            return Decimal{static_cast<std::int64_t>(units), definition.Scale};
        }
        case DataType::Float:
        case DataType::Double:
            return static_cast<double>(number);
        case DataType::Char:
        case DataType::Varchar:
        case DataType::BlobText:
            return CheckedText(fmt::format("{}", number), definition);
        case DataType::Boolean:
            return number != 0;
        case DataType::Unknown:
            return number;
        default:
            ThrowNoConversion(definition, "número inteiro");
    }
}

Value FromFloat(double number, const FieldDefinition& definition) {
    // Refuses infinity and NaN before the switch, so the branches that store the number directly
    // or format it as text get only finite values.
    if (!std::isfinite(number)) ThrowOutOfRange(FormatFloat(number, DataType::Double), definition);
    switch (definition.Type) {
        case DataType::SmallInt:
        case DataType::Integer:
        case DataType::BigInt:
            return IntegerInRange(RoundDouble(number, definition), definition);
        case DataType::Numeric: {
            // Scales before rounding, so 1.25 at scale 1 becomes 12.5 and then 13 units, shown as
            // 1,3. RoundDouble also refuses results beyond 64 bits.
            const double scaled = number * static_cast<double>(Power10(definition.Scale));
            return Decimal{RoundDouble(scaled, definition), definition.Scale};
        }
        case DataType::Float:
        case DataType::Double:
        case DataType::Unknown:
            return number;
        case DataType::Char:
        case DataType::Varchar:
        case DataType::BlobText:
            return CheckedText(FormatFloat(number, DataType::Double), definition);
        case DataType::Boolean:
            return number != 0;
        default:
            ThrowNoConversion(definition, "número");
    }
}

Value FromDateTime(const DateTime& dateTime, const FieldDefinition& definition) {
    if (!dateTime.IsValid()) {
        throw DatabaseError(ErrorKind::InvalidValue, fmt::format("A data {} não é válida para o campo {}.",
                                                                 dateTime.FormatDateTime(), definition.Name));
    }
    // A Time, text or unknown field may take a value without a date, so year 0 is refused only for
    // the two types that must store one.
    if ((definition.Type == DataType::Date || definition.Type == DataType::Timestamp) && dateTime.Year == 0) {
        throw DatabaseError(
            ErrorKind::InvalidValue,
            fmt::format("O campo {} precisa de uma data, não só de um horário.", definition.Name));
    }
    switch (definition.Type) {
        case DataType::Date:
            return dateTime.DatePart();
        case DataType::Time:
            return dateTime.TimePart();
        case DataType::Timestamp:
        case DataType::Unknown:
            return dateTime;
        case DataType::Char:
        case DataType::Varchar:
        case DataType::BlobText:
            return CheckedText(dateTime.FormatDateTime(), definition);
        default:
            ThrowNoConversion(definition, "data e hora");
    }
}

Value FromBoolean(bool flag, const FieldDefinition& definition) {
    switch (definition.Type) {
        case DataType::Boolean:
        case DataType::Unknown:
            return flag;
        case DataType::SmallInt:
        case DataType::Integer:
        case DataType::BigInt:
            return std::int64_t{flag ? 1 : 0};
        case DataType::Char:
        case DataType::Varchar:
        case DataType::BlobText:
            // The width check applies here too: a field of width 4 takes "True" but throws
            // TextTooLong for "False".
            return CheckedText(flag ? "True" : "False", definition);
        default:
            ThrowNoConversion(definition, "lógico");
    }
}

int CompareValues(const Value& left, const Value& right) {
    // Two NULLs compare equal and a single NULL sorts first. Everything below can count on both
    // sides holding a value.
    if (IsNull(left) || IsNull(right)) return IsNull(left) == IsNull(right) ? 0 : (IsNull(left) ? -1 : 1);
    const auto order = [](const auto& a, const auto& b) { return a < b ? -1 : (b < a ? 1 : 0); };
    if (const auto* text = std::get_if<std::string>(&left)) {
        if (const auto* other = std::get_if<std::string>(&right)) return CompareText(*text, *other);
    }
    if (const auto* dateTime = std::get_if<DateTime>(&left)) {
        if (const auto* other = std::get_if<DateTime>(&right)) return order(*dateTime, *other);
    }
    if (const auto* bytes = std::get_if<Bytes>(&left)) {
        if (const auto* other = std::get_if<Bytes>(&right)) return order(bytes->Data, other->Data);
    }
    if (const auto* flag = std::get_if<bool>(&left)) {
        if (const auto* other = std::get_if<bool>(&right)) return order(*flag, *other);
    }
    // Brings integers and decimals of up to six places to millionths, so they compare without
    // floating-point error: the integer 1 and 100 units at scale 2 both become 1000000. The
    // 128-bit type has room for any 64-bit number times 10^6. Other values give an empty result.
    const auto exact = [](const Value& value) -> std::optional<__int128> {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return *number * static_cast<__int128>(Power10(6));
        if (const auto* decimal = std::get_if<Decimal>(&value)) {
            if (decimal->Scale <= 6)
                return decimal->Units * static_cast<__int128>(Power10(6 - decimal->Scale));
        }
        return std::nullopt;
    };
    const auto leftExact = exact(left);
    const auto rightExact = exact(right);
    if (leftExact && rightExact) return order(*leftExact, *rightExact);
    // An empty definition is enough, because ValueToFloat uses it only to word errors and those
    // are caught below.
    const FieldDefinition any;
    try {
        return order(ValueToFloat(left, any), ValueToFloat(right, any));
    } catch (const DatabaseError&) {
        // Values that cannot be read as numbers, such as a date against an integer, are ordered by
        // their position in the variant, so a sort gets an answer instead of an exception.
        return order(left.index(), right.index());
    }
}

}  // namespace database::internal
