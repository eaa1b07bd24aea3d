// Day numbers and date ranges of profile records. A day number counts days
// since 1 January 1900 (day 0) in the Gregorian calendar.
#pragma once

#include <cstdint>

namespace cu {

// Date range types of a profile.
enum ProfileDateRangeType : int16_t {
    kRangeFixedDefault = 0, // 1 January 1980 to 31 December 2400
    kRangeAsStored = 1,
    kRangeOneWeek = 2,      // today to today + 6
    kRangeTwoWeeks = 3,     // today to today + 13
    kRangeThirtyDays = 4,   // today to today + 29
    kRangeAroundToday = 5,  // today - days before to today + days after
    kRangeFromToday = 6,    // today to 31 December 2400
};

// The day number of a date. Years outside 1900..3099, months outside 1..12 and
// days that the month does not have give 6008 and leave *out unchanged.
long DayNumberFromDate(int month, int day, int year, uint32_t* out);

// Day numbers of the fixed range bounds: 1 January 1980 and 31 December 2400.
uint32_t DayNumberOf1980();
uint32_t DayNumberOf2400();

// Today's local date as a day number.
uint32_t TodayDayNumber();

// The range that a date range type gives on the day today: start and end come
// in as stored and go out as computed (type 1 keeps them).
void ComputeDateRange(int16_t rangeType, int16_t daysBefore, int16_t daysAfter, uint32_t today, uint32_t& start,
                      uint32_t& end);

} // namespace cu
