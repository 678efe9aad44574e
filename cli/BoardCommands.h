#pragma once
// The identification, shared by identify and by flash (before and after the transfer).

#include "cli/Context.h"

#include <string>

namespace ctl {

struct Identification {
    std::string firmware; // up to its first zero character
    std::string hardware;
};

// Over a monitor-only link of its own; false and `error` when no reply came in time.
bool IdentifyBoard(const Context& ctx, const Target& target, Identification& id,
                   std::string& error);

} // namespace ctl
