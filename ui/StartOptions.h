#pragma once
// StartOptions: what the command line asks of the window before it shows. Every field left
// empty keeps the window's own default, so a program started without options starts as ever.

#include <cstdint>
#include <optional>
#include <string>

struct StartOptions {
    // Radio index of the link group: 0 USB, 1 TCP.
    std::optional<int> link;
    // The connection address control 1100, first field in the high byte.
    std::optional<std::uint32_t> address;
    // The port edit 1102.
    std::optional<std::uint32_t> port;
    // "Only monitoring" 1130 checked.
    bool monitorOnly = false;
    // The loader's HEX file (edit 1143).
    std::optional<std::string> hexPath;
    // Check the board's "Connect" 1103 once the window is set up, as the operator would.
    bool connect = false;

    bool operator==(const StartOptions&) const = default;
};
