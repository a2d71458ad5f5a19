/*
 * Fills a DateTime from the system clock or from given parts, splits it into date and time, checks
 * it and formats it. The split relies on zeros marking the missing half: DatePart leaves the time
 * at zero, TimePart the date, and IsValid accepts such an all-zero date.
 */
#include "database/DateTime.h"

#include <chrono>
#include <ctime>

#include <fmt/core.h>

namespace database {

DateTime DateTime::Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch = now.time_since_epoch();
    // Rounds down rather than toward zero, so the remainder stays between 0 and 999999 even for a
    // clock before 1970.
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
        sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch));
    // tm counts years from 1900 and months from 0. The integer division drops what is below 100
    // microseconds: 123456 becomes 123400.
    return DateTime{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    local.tm_sec,
                    static_cast<int>(microseconds.count() / 100 * 100)};
}

DateTime DateTime::FromDate(int year, int month, int day) {
    return DateTime{year, month, day};
}

DateTime DateTime::DatePart() const {
    return DateTime{Year, Month, Day};
}

DateTime DateTime::TimePart() const {
    return DateTime{0, 0, 0, Hour, Minute, Second, Microsecond};
}

bool DateTime::IsValid() const {
    const bool timeValid = Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 &&
                           Second < 60 && Microsecond >= 0 && Microsecond < 1000000;
    if (!timeValid) return false;
    if (Year == 0 && Month == 0 && Day == 0) return true;
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
    // Month lengths and leap years are left to the calendar: 29/02/2024 passes, 29/02/2023 does
    // not.
    const std::chrono::year_month_day date{std::chrono::year{Year},
                                           std::chrono::month{static_cast<unsigned>(Month)},
                                           std::chrono::day{static_cast<unsigned>(Day)}};
    return date.ok();
}

std::string DateTime::FormatDate() const {
    return fmt::format("{:02}/{:02}/{:04}", Day, Month, Year);
}

std::string DateTime::FormatTime() const {
    return fmt::format("{:02}:{:02}:{:02}", Hour, Minute, Second);
}

std::string DateTime::FormatDateTime() const {
    return FormatDate() + " " + FormatTime();
}

}  // namespace database
