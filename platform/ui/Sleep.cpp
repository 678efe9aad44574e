/*
 * Suspends the calling thread for at least the time asked for.
 */
#include "platform/ui/Sleep.h"

#include <chrono>
#include <thread>

void Sleep(std::uint32_t nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
