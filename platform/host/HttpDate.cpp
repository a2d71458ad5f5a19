/*
 * Converts between time_t and the date text of HTTP headers. Parsing picks one of three layouts by
 * the comma's position and the text's length, reads the fields at fixed offsets into a std::tm,
 * and turns that into UTC seconds; a text that fits none gives nullopt. The weekday name is not
 * compared with the date. Formatting writes one layout, and the current date is cached per thread.
 */
#include "platform/host/HttpDate.h"

#include <array>
#include <cstring>

namespace host {
namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// strptime reads month and day names by the locale; HTTP's are always English.
bool ReadMonth(std::string_view text, int& month) {
    // The index is what tm_mon expects, counted from 0: "Nov" gives 10. Case must match exactly.
    for (std::size_t index = 0; index < kMonths.size(); ++index) {
        if (text == kMonths[index]) {
            month = static_cast<int>(index);
            return true;
        }
    }
    return false;
}

// Takes one to four digits and no sign or space, so the value stays within 9999 and cannot
// overflow. On failure number may already be changed.
bool ReadNumber(std::string_view text, int& number) {
    if (text.empty() || text.size() > 4) return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

/// "08:49:37"
bool ReadTime(std::string_view text, std::tm& time) {
    // The length is tested first, which keeps the indexes and substr calls in range. Second 60 is
    // let through for leap seconds.
    return text.size() == 8 && text[2] == ':' && text[5] == ':' &&
           ReadNumber(text.substr(0, 2), time.tm_hour) && ReadNumber(text.substr(3, 2), time.tm_min) &&
           ReadNumber(text.substr(6, 2), time.tm_sec) && time.tm_hour < 24 && time.tm_min < 60 &&
           time.tm_sec <= 60;
}

std::optional<std::time_t> ToTime(std::tm& time) {
    if (time.tm_mday < 1 || time.tm_mday > 31) return std::nullopt;
    // timegm reads the fields as UTC, where mktime would apply the local zone. Its error value -1
    // is also the last second of 1969, which is therefore refused too.
    const std::time_t result = timegm(&time);
    if (result == static_cast<std::time_t>(-1)) return std::nullopt;
    return result;
}

}  // namespace

std::string FormatHttpDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, length);
}

// The view points into this thread's own buffer, so no lock is needed, but a later call on the
// same thread may rewrite it: copy the text to keep it longer.
std::string_view CurrentHttpDate() {
    thread_local std::time_t formattedSecond = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formattedSecond) {
        text = FormatHttpDate(now);
        formattedSecond = now;
    }
    return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    std::tm time{};
    int year = 0;
    const auto comma = text.find(',');
    // The size test must come before substr(25), which throws when the text is shorter than that.
    if (comma == 3 && text.size() == 29 && text.substr(25) == " GMT") {
        // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        if (text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
            !ReadNumber(text.substr(5, 2), time.tm_mday) || !ReadMonth(text.substr(8, 3), time.tm_mon) ||
            !ReadNumber(text.substr(12, 4), year) || !ReadTime(text.substr(17, 8), time))
            return std::nullopt;
    } else if (comma != std::string_view::npos && comma > 3) {
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
        const std::string_view rest = text.substr(comma + 1);
        if (rest.size() != 23 || rest[0] != ' ' || rest[3] != '-' || rest[7] != '-' || rest[10] != ' ' ||
            rest.substr(19) != " GMT" || !ReadNumber(rest.substr(1, 2), time.tm_mday) ||
            !ReadMonth(rest.substr(4, 3), time.tm_mon) || !ReadNumber(rest.substr(8, 2), year) ||
            !ReadTime(rest.substr(11, 8), time))
            return std::nullopt;
        // Two-digit years from 70 on are of the last century.
        year += year < 70 ? 2000 : 1900;
    } else if (text.size() == 24 && comma == std::string_view::npos) {
        // asctime: "Sun Nov  6 08:49:37 1994"
        const std::string_view day = text.substr(8, 2);
        // A day below 10 is padded with a space, which ReadNumber refuses, so " 6" is cut to "6"
        // first.
        if (text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[19] != ' ' ||
            !ReadMonth(text.substr(4, 3), time.tm_mon) ||
            !ReadNumber(day.front() == ' ' ? day.substr(1) : day, time.tm_mday) ||
            !ReadTime(text.substr(11, 8), time) || !ReadNumber(text.substr(20, 4), year))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // tm_year counts from 1900: 1994 becomes 94.
    time.tm_year = year - 1900;
    return ToTime(time);
}

}  // namespace host
