#pragma once
// IPv4 addresses and TCP ports as typed by a person, read the same way by the panel's command
// line and by tarvexctl: four decimal numbers 0..255 of one to three digits each, as the
// panel's address control takes them. A leading zero is just a digit: "010.0.0.1" is 10.0.0.1,
// never the octal 8.0.0.1 that the C library's older readers make of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::uint32_t TCP_PORT_MIN = 1;
inline constexpr std::uint32_t TCP_PORT_MAX = 65535;
inline constexpr std::size_t TCP_PORT_DIGITS = 5;

// A decimal number of 1 to maxDigits digits and nothing else, at most max.
bool ParseDecimal(std::string_view text, std::size_t maxDigits, std::uint32_t max,
                  std::uint32_t& value);

// Four dotted decimal numbers 0..255; address gets the first in its high byte.
bool ParseDottedDecimal(std::string_view text, std::uint32_t& address);

// A TCP port TCP_PORT_MIN..TCP_PORT_MAX, in decimal of at most TCP_PORT_DIGITS digits.
bool ParseTcpPort(std::string_view text, std::uint32_t& port);

// Text made of digits and dots only: meant as a numeric address, never as a host name.
bool IsAllDigitsAndDots(std::string_view text);

// "a.b.c.d", the first field from the high byte.
std::string FormatDotted(std::uint32_t address);

} // namespace net
