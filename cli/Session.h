#pragma once
// A link to one board for one command: made, waited on with a deadline (and Ctrl-C), deleted.

#include "board/IOBoard.h"
#include "board/IOBoardTCP.h"
#include "cli/Context.h"
#include "cli/Interrupt.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace ctl {

enum class WaitEnd { Done, TimedOut, Interrupted };

inline constexpr std::chrono::milliseconds POLL_PERIOD{1};

// Polls `condition` until it holds, `timeout` passes or Ctrl-C. A condition may be a request
// service, which waits its own 100 ms for its reply.
template <class Condition>
WaitEnd WaitFor(Condition&& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (Interrupted()) {
            return WaitEnd::Interrupted;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return WaitEnd::TimedOut;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    return WaitEnd::Done;
}

// A request service's wait within a command's time limit that ends at `end`: the rest of it
// (a board may answer later than the window's own wait), ended early by Ctrl-C.
ReplyWait ReplyWaitUntil(std::chrono::steady_clock::time_point end);

// Polls `service` (called with its ReplyWait) until it returns true, as WaitFor does, each
// call waiting at most what is left of `timeout` for its reply.
template <class Service>
WaitEnd WaitForReply(Service&& service, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    return WaitFor([&] { return service(ReplyWaitUntil(end)); }, timeout);
}

// The link of a command: over TCP to `target`, or over USB when ctx says so. Every command but
// 'set' asks for a monitor-only link.
std::unique_ptr<CIOBoard> OpenLink(const Context& ctx, const Target* target, bool monitorOnly);
std::unique_ptr<CIOBoardTCP> OpenTcpLink(const Target& target);

// Waits for the first decoded status. On failure `error` says why.
bool WaitForStatus(CIOBoard& link, const Context& ctx, std::string& error);

std::string Seconds(std::chrono::milliseconds time);
// "interrupted" or "no <what> within N s".
std::string WaitFailure(WaitEnd end, const std::string& what, const Context& ctx);

// The reported image, copied under m_lock.
struct Snapshot {
    bool connected = false;
    std::int32_t linkType = 0;
    std::array<bool, DIGITAL_INPUTS> inputs{};
    std::array<bool, DIGITAL_OUTPUTS> outputs{};
    std::array<std::uint8_t, DIGITAL_OUTPUTS> codes{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwm{};
    std::array<std::uint16_t, ANALOG_INPUTS> analog{};
    std::uint8_t dip = 0;
};

Snapshot TakeSnapshot(CIOBoard& link);

} // namespace ctl
