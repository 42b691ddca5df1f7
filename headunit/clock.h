// Pauses, the local time of day and the date, behind one interface so that animations and the
// fixed pauses of the head-unit operations can be tested without waiting.
#pragma once

#include <cstdint>

namespace headunit {

struct TDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

struct TTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class TClock {
 public:
  virtual ~TClock() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual TTimeOfDay Now() = 0;
  // The local calendar date.
  virtual TDate Today() = 0;
};

}  // namespace headunit
