#pragma once
// The DoCommand codes as the soak reads them.

#include "board/Records.h"

#include <cstdint>

namespace soak {

inline bool IsBlink(std::uint8_t code) {
    return code >= DO_BLINK_FIRST && code < DO_BLINK_FIRST + DO_BLINK_PERIODS;
}

inline bool IsOneShot(std::uint8_t code) {
    return code >= DO_ONESHOT_FIRST && code < DO_ONESHOT_FIRST + DO_BLINK_PERIODS;
}

// A code the panel can send: off, on, a blink, a single blink, or the keep code.
inline bool IsPanelCode(std::uint8_t code) {
    return code == DO_OFF || code == DO_ON ||
           (code >= DO_BLINK_FIRST && code < DO_BLINK_FIRST + DO_BLINK_PERIODS) ||
           IsOneShot(code) || code == DO_KEEP;
}

} // namespace soak
