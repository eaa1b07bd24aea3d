/*
 * Turns calendar dates into day numbers counted from 1 January 1900 and derives a profile's date
 * range from them. DayNumberFromDate validates a date and subtracts two counts of DaysFromCivil,
 * and the fixed bounds and today's number go through it. ComputeDateRange takes today as an
 * argument, so its result depends on the clock only through the caller.
 */
#include "configurationupgrade/legacy/CCVXProfileDate.h"

#include "configurationupgrade/legacy/CCVXProfileLayout.h"

#include <windows.h>

namespace cu {

namespace {

// Days from 1 March of year 0 onwards, valid for years of 0 and later.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // January and February count as months 10 and 11 of the year before, so a leap day comes last
    // and shifts no other month. 1 January 1900 becomes year 1899 with day of year 306.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

uint32_t Clamp(int64_t day)
{
    if (day < 0) return 0;
    if (day > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(day);
}

} // namespace

uint32_t DayNumberOf1980()
{
    uint32_t day = 0;
    DayNumberFromDate(1, 1, 1980, &day);
    return day;
}

uint32_t DayNumberOf2400()
{
    uint32_t day = 0;
    DayNumberFromDate(12, 31, 2400, &day);
    return day;
}

long DayNumberFromDate(int month, int day, int year, uint32_t* out)
{
    // The month is tested before DaysInMonth runs, because that indexes its table with month - 1.
    if (year < 1900 || year > 3099 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) {
        return kProfileBadDate;
    }
    if (out != nullptr) {
        *out = static_cast<uint32_t>(DaysFromCivil(year, month, day) - DaysFromCivil(1900, 1, 1));
    }
    return 0;
}

uint32_t TodayDayNumber()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    uint32_t today = 0;
    DayNumberFromDate(now.wMonth, now.wDay, now.wYear, &today);
    return today;
}

void ComputeDateRange(int16_t rangeType, int16_t daysBefore, int16_t daysAfter, uint32_t today, uint32_t& start,
                      uint32_t& end)
{
    const int64_t now = today;
    switch (rangeType) {
    case kRangeAsStored:
        return;
    case kRangeOneWeek:
        start = today;
        end = Clamp(now + 6);
        return;
    case kRangeTwoWeeks:
        start = today;
        end = Clamp(now + 13);
        return;
    case kRangeThirtyDays:
        start = today;
        end = Clamp(now + 29);
        return;
    case kRangeAroundToday:
        // The sums are 64-bit and signed, so a start before day 0 is cut off instead of wrapping:
        // today 10 with 30 days before gives -20, stored as 0.
        start = Clamp(now - daysBefore);
        end = Clamp(now + daysAfter);
        return;
    case kRangeFromToday:
        start = today;
        end = DayNumberOf2400();
        return;
    default:
        start = DayNumberOf1980();
        end = DayNumberOf2400();
        return;
    }
}

} // namespace cu
