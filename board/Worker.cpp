/*
 * Sets the calling thread's timer slack and computes the pause after a step: 20 us and 250 us both
 * become 1 ms.
 */
#include "board/Worker.h"

#include <sys/prctl.h>

void LowerTimerSlack() {
    ::prctl(PR_SET_TIMERSLACK, WORKER_TIMER_SLACK_NS, 0, 0, 0);
}

std::chrono::nanoseconds WorkerPause(bool stepSucceeded) {
    const auto pause = stepSucceeded ? WORKER_PAUSE_OK : WORKER_PAUSE_FAILED;
    return std::chrono::ceil<std::chrono::milliseconds>(pause);
}
