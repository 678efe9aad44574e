#pragma once
// The loader's state and line as one pair, read while the loader's worker changes them.

#include <cstdint>

struct LoaderStatus {
    std::int32_t state = 0;
    std::int32_t line = 0;
};

// The state first, then the line. The worker moves the line on before it sets the state that
// shows it (the erase reply sets line 0, the next request BOOT_STATUS_RUNNING) and never sets
// the erase request's -1 again once a line has gone out, so a line read after the state
// belongs to that state. Read the other way round, a tick right after the erase reply could
// pair BOOT_STATUS_RUNNING with -1.
template <class Loader> LoaderStatus ReadLoaderStatus(const Loader& loader) {
    LoaderStatus status;
    status.state = loader.m_nState;
    status.line = loader.m_nLine;
    return status;
}
