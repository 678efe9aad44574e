#pragma once
// The analog inputs' controls by their literal ids, AI1 first: the bars on even ids 1042..1050
// and 1054..1062, each edit on the odd id after its bar. Never taken from the window's own
// tables, so a wrong id there shows as a failing test.

#include <array>

namespace windowtest {

inline constexpr std::array<int, 10> AI_BARS = {1042, 1044, 1046, 1048, 1050,
                                                1054, 1056, 1058, 1060, 1062};
inline constexpr std::array<int, 10> AI_EDITS = {1043, 1045, 1047, 1049, 1051,
                                                 1055, 1057, 1059, 1061, 1063};

} // namespace windowtest
