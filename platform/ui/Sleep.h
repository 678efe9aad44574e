#pragma once
// Sleep: blocks the calling thread for nMilliseconds (no events are handled meanwhile).

#include <cstdint>

void Sleep(std::uint32_t nMilliseconds);
