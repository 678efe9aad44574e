#pragma once
// The simulated board's boot loader: takes the payload of each MSG_BOOT frame, checks the
// Intel HEX line it carries and assembles the flashed image. Shared by every connection of one
// simulator; thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class SimBootLoader {
public:
    // What the server does with one request.
    struct Reply {
        std::vector<std::uint8_t> bytes; // sent back as they stand (empty: nothing is sent)
        bool dropConnection = false;     // close the connection after sending bytes
    };

    // One MSG_BOOT request: `payload` is what followed the 12-byte header (`size` bytes).
    Reply Handle(const std::uint8_t* payload, std::size_t size);

    // (the rest of the interface -- image, log, faults -- is defined by the loader's developer)
};

} // namespace sim
