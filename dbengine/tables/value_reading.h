// Whether a stored value has a reading: a field's bytes can hold values that stand for
// nothing (a date before 0001-01-01, a time of day past midnight), which only damage
// leaves behind. The tool reads a value as its text form does and refuses one without a
// reading; a salvaging repair leaves out the records that hold one, by the same rule,
// so that whatever a repair keeps can be read back.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace hdb {

class THDBFieldDef;

// "holds no date (day number N)" for a day number outside IsDayNumberInRange, else "".
std::string DayNumberProblem(std::int64_t dayNumber);
// "holds no time of day (N ms)" for a time outside IsTimeOfDay, else "".
std::string TimeOfDayProblem(std::int32_t milliseconds);

// Why field `fieldNo` of the memory-form record has no reading ("DAT holds no date (day
// number 5)"); empty when it has one or is NULL. A date-time reads as its field object
// gives it, day and time as one count of milliseconds, so only its day can be out of
// range.
std::string UnreadableFieldValue(const THDBFieldDef& field, std::int32_t fieldNo, const std::uint8_t* record);

}  // namespace hdb
