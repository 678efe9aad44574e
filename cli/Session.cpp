/*
 * Opens a command's link, waits for its first status and copies the reported image out of it. The
 * order matters: OpenLink, then WaitForStatus, then TakeSnapshot, since the image holds no report
 * before the first status. Waits end at a deadline or by the interrupt flag, and WaitFailure words
 * either end for the user.
 */
#include "cli/Session.h"

#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace ctl {

std::unique_ptr<CIOBoardTCP> OpenTcpLink(const Target& target) {
    return std::make_unique<CIOBoardTCP>(target.port, true, true, target.address);
}

std::unique_ptr<CIOBoard> OpenLink(const Context& ctx, const Target* target, bool monitorOnly) {
    if (ctx.OverUsb() || target == nullptr) {
        return std::make_unique<CIOBoardUSB>(monitorOnly, ctx.usbPath);
    }
    return std::make_unique<CIOBoardTCP>(target->port, true, monitorOnly, target->address);
}

ReplyWait ReplyWaitUntil(std::chrono::steady_clock::time_point end) {
    // Rounds up, so 0.4 ms left still waits 1 ms; a deadline already past gives a negative rest,
    // raised to zero below.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return ReplyWait{std::max(left, std::chrono::milliseconds::zero()), &InterruptFlag()};
}

std::string Seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

std::string WaitFailure(WaitEnd end, const std::string& what, const Context& ctx) {
    if (end == WaitEnd::Interrupted) {
        return "interrupted";
    }
    return "no " + what + " within " + Seconds(ctx.Timeout());
}

bool WaitForStatus(CIOBoard& link, const Context& ctx, std::string& error) {
    // The flag is read but not cleared; a caller that waits for a later status clears it first.
    const WaitEnd end = WaitFor([&link] { return link.m_bUpdated.load(); }, ctx.Timeout());
    if (end == WaitEnd::Done) {
        return true;
    }
    error = WaitFailure(end, "status", ctx);
    if (end == WaitEnd::TimedOut && !link.m_bConnected) {
        error += " (not connected)";
    }
    return false;
}

Snapshot TakeSnapshot(CIOBoard& link) {
    Snapshot s;
    // These two are read before the lock is taken, so they may be a moment older than the image.
    s.connected = link.m_bConnected;
    s.linkType = link.GetLinkType();
    std::lock_guard lock(link.m_lock);
    for (std::size_t i = 0; i < DIGITAL_INPUTS; ++i) {
        // Bit 0 of byte 0 is the first input: i = 10 reads bit 2 of byte 1.
        s.inputs[i] = (link.m_pInputBits[i / BITS_PER_BYTE] >> (i % BITS_PER_BYTE) & 1) != 0;
    }
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        s.outputs[i] = (link.m_pOutputBits[i / BITS_PER_BYTE] >> (i % BITS_PER_BYTE) & 1) != 0;
        s.codes[i] = link.m_pOutputActual[i];
    }
    for (std::size_t i = 0; i < PWM_OUTPUTS; ++i) {
        s.pwm[i] = link.m_pPwmActual[i];
    }
    for (std::size_t i = 0; i < ANALOG_INPUTS; ++i) {
        s.analog[i] = link.m_pAnalog[i];
    }
    s.dip = link.m_nDip;
    return s;
}

} // namespace ctl
