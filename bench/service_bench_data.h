// The service records the benchmarks fill dsTable with: 100 000 records over 10 000
// VINs, each VIN in the form the program shows ("WBA" and 14 digits).
#pragma once

#include <cstdio>
#include <string>

namespace benchdata {

inline constexpr int RecordCount = 100000;
inline constexpr int VinCount = 10000;

inline std::string Vin(int n) {
  char text[18];
  std::snprintf(text, sizeof text, "WBA%014d", n);
  return text;
}

}  // namespace benchdata
