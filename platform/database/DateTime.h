#pragma once

#include <compare>
#include <string>

namespace database {

/// A calendar date and a time of day, without time zone (Firebird keeps none).
/// A DATE value has a zero time; a TIME value has a zero date (Year, Month and Day 0).
struct DateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Microsecond = 0;  ///< Firebird keeps units of 100 microseconds

    auto operator<=>(const DateTime&) const = default;

    /// The local date and time now.
    static DateTime Now();
    /// A date at midnight.
    static DateTime FromDate(int year, int month, int day);

    /// The date part only (time zeroed).
    DateTime DatePart() const;
    /// The time part only (date zeroed).
    DateTime TimePart() const;

    /// True when the date exists in the calendar (or is all zero) and the time of day is in range.
    bool IsValid() const;

    /// "dd/mm/yyyy".
    std::string FormatDate() const;
    /// "hh:mm:ss".
    std::string FormatTime() const;
    /// "dd/mm/yyyy hh:mm:ss".
    std::string FormatDateTime() const;
};

}  // namespace database
