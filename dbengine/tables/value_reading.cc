/*
 * Checks the stored date, time and date-time values of a memory-form record for a reading, and
 * builds the reason, prefixed with the field name, when one has none.
 */
#include "dbengine/tables/value_reading.h"

#include <cmath>

#include "dbengine/storage/byte_layout.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/date_time_codec.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/null_bitmap.h"

namespace hdb {

std::string DayNumberProblem(std::int64_t dayNumber) {
  if (dayNumber >= 1 && dayNumber <= LastDayNumber) return {};
  return "holds no date (day number " + std::to_string(dayNumber) + ")";
}

std::string TimeOfDayProblem(std::int32_t milliseconds) {
  if (IsTimeOfDay(milliseconds)) return {};
  return "holds no time of day (" + std::to_string(milliseconds) + " ms)";
}

std::string UnreadableFieldValue(const THDBFieldDef& field, std::int32_t fieldNo, const std::uint8_t* record) {
  // A NULL field has no stored value to check and is not reported.
  if (NullBitmap::IsNull(record, fieldNo)) return {};
  const std::uint8_t* value = record + field.MemoryOffset;
  std::string problem;
  switch (field.BaseType) {
    case btDate:
      problem = DayNumberProblem(le::Load<std::int32_t>(value, 0));
      break;
    case btTime:
      problem = TimeOfDayProblem(le::Load<std::int32_t>(value, 0));
      break;
    case btDateTime: {
      // Day and time are summed as milliseconds before flooring, so a time outside one day moves
      // the day. Day 5 with time -1 ms reads as day 4, and LastDayNumber with time MSecsPerDay
      // reads as LastDayNumber + 1 and is reported.
      const double ms = static_cast<double>(le::Load<std::int32_t>(value, 0)) * MSecsPerDay + le::Load<std::int32_t>(value, 4);
      const double days = std::floor(ms / MSecsPerDay);
      problem = DayNumberProblem(static_cast<std::int64_t>(days));
      break;
    }
    default:
      break;
  }
  // The field name is prefixed only to a non-empty reason.
  return problem.empty() ? problem : field.Name + " " + problem;
}

}  // namespace hdb
