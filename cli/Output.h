#pragma once
// How tarvexctl writes what it read: the status as JSON, one line of text or a CSV row.

#include "cli/Session.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace ctl {

// {"connected", "link", "inputs", "outputs", "codes", "pwm", "analog", "dip"}
nlohmann::json StatusJson(const Snapshot& s);
// "connected tcp  in 0101…  out 00…  codes 1 1 …  pwm 0 0  ai 5 6 …  dip 5"
std::string StatusText(const Snapshot& s);
// time,di1…di24,do1…do16,ai1…ai10,pwm1,pwm2,dip
std::string CsvHeader();
std::string CsvRow(const std::string& time, const Snapshot& s);
// JSON on one line. Bytes that are no UTF-8 (a board's text, a file name) come out as U+FFFD:
// nlohmann's plain dump would throw on them.
std::string JsonText(const nlohmann::json& value);
// ISO 8601 in UTC with milliseconds: 2026-12-24T20:15:01.123Z
std::string IsoTime(std::chrono::system_clock::time_point when);

} // namespace ctl
