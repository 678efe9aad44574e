// set: outputs and PWM values in one frame, after the first status has seeded the rest.

#include "cli/Context.h"
#include "cli/Fleet.h"
#include "cli/Session.h"

#include <charconv>
#include <map>
#include <mutex>
#include <set>

namespace ctl {

namespace {

constexpr std::uint16_t PWM_VALUE_MAX = 1023;
// Statuses decoded after the assignments were stored, before the report is believed.
constexpr std::size_t FRESH_STATUSES = 2;
// The six blink periods, in the order of their codes.
const char* const PERIODS[DO_BLINK_PERIODS] = {"100ms", "250ms", "500ms", "1s", "1.5s", "2s"};

struct Assignments {
    std::map<std::size_t, std::uint8_t> outputs; // output index 0..15 -> DoCommand
    std::map<std::size_t, std::uint16_t> pwm;    // PWM index 0..1 -> value
    std::set<std::size_t> once;                  // outputs given a single blink
};

bool Number(const std::string& text, std::uint32_t max, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           value <= max;
}

// The code of "on", "off", "blink:P" or "once:P".
bool OutputCode(const std::string& value, std::uint8_t& code) {
    if (value == "on" || value == "off") {
        code = value == "on" ? DO_ON : DO_OFF;
        return true;
    }
    const auto colon = value.find(':');
    const std::string kind = value.substr(0, colon);
    if (colon == std::string::npos || (kind != "blink" && kind != "once")) {
        return false;
    }
    const std::string period = value.substr(colon + 1);
    for (std::uint8_t i = 0; i < DO_BLINK_PERIODS; ++i) {
        if (period == PERIODS[i]) {
            code = static_cast<std::uint8_t>((kind == "blink" ? DO_BLINK_FIRST : DO_ONESHOT_FIRST) +
                                             i);
            return true;
        }
    }
    return false;
}

bool Parse(const std::vector<std::string>& texts, Assignments& out, std::string& error) {
    for (const std::string& text : texts) {
        const auto equals = text.find('=');
        const std::string key = text.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
        std::uint32_t n = 0;
        if (equals == std::string::npos) {
            error = "'" + text + "': an assignment is doN=VALUE or pwmN=VALUE";
            return false;
        }
        if (key.rfind("do", 0) == 0 && Number(key.substr(2), DIGITAL_OUTPUTS, n) && n >= 1) {
            std::uint8_t code = 0;
            if (!OutputCode(value, code)) {
                error = "'" + text +
                        "': an output takes on, off, blink:P or once:P, P one of "
                        "100ms 250ms 500ms 1s 1.5s 2s";
                return false;
            }
            if (!out.outputs.emplace(n - 1, code).second) {
                error = "'" + key + "' is set twice";
                return false;
            }
            if (value.rfind("once:", 0) == 0) {
                out.once.insert(n - 1);
            }
        } else if (key.rfind("pwm", 0) == 0 && Number(key.substr(3), PWM_OUTPUTS, n) && n >= 1) {
            std::uint32_t v = 0;
            if (!Number(value, PWM_VALUE_MAX, v)) {
                error = "'" + text + "': a PWM value is a number from 0 to 1023";
                return false;
            }
            if (!out.pwm.emplace(n - 1, static_cast<std::uint16_t>(v)).second) {
                error = "'" + key + "' is set twice";
                return false;
            }
        } else {
            error = "'" + text + "': outputs are do1 to do16, PWM outputs pwm1 and pwm2";
            return false;
        }
    }
    return true;
}

// The board reports every assigned value (for on and off the state too, for a blink code the
// code, which it reports once the frame carrying it has arrived).
bool Reported(CIOBoard& link, const Assignments& a) {
    std::lock_guard lock(link.m_lock);
    for (const auto& [i, code] : a.outputs) {
        const bool on = (link.m_pOutputBits[i / BITS_PER_BYTE] >> (i % BITS_PER_BYTE) & 1) != 0;
        if (link.m_pOutputActual[i] != code || (code == DO_ON && !on) || (code == DO_OFF && on)) {
            return false;
        }
    }
    for (const auto& [i, value] : a.pwm) {
        if (link.m_pPwmActual[i] != value) {
            return false;
        }
    }
    return true;
}

// Over TCP the link takes a single blink out of its store (DO_KEEP) into the frame that carries
// it, and puts it back when that frame may have been lost: while one is still stored, no status
// read answers its frame, however many come.
bool SingleBlinkStored(CIOBoard& link, const Assignments& a) {
    std::lock_guard lock(link.m_lock);
    for (const std::size_t i : a.once) {
        if (link.m_pOutputSet[i] == a.outputs.at(i)) {
            return true;
        }
    }
    return false;
}

int RunSet(Context& ctx, const Assignments& a) {
    const std::vector<Target> boards = Boards(ctx);
    const auto link = OpenLink(ctx, &boards.front(), false);
    std::string error;
    if (!WaitForStatus(*link, ctx, error)) {
        Complain(boards.front().Name() + ": " + error);
        return EXIT_BOARD_FAILED;
    }
    {
        // One hold of the lock: the worker's next frame carries every assignment.
        std::lock_guard lock(link->m_lock);
        for (const auto& [i, code] : a.outputs) {
            link->m_pOutputSet[i] = code;
        }
        for (const auto& [i, value] : a.pwm) {
            link->m_pPwmSet[i] = value;
        }
    }
    // A report counts only once a frame built after the assignments has been answered: the
    // board may report the values already (a single blink of an earlier run), and a return
    // before that frame would leave it unsent. The first status after this may answer a frame
    // built before; the one after that answers a later frame.
    // A board may also send statuses it was not asked for, so over TCP the count starts only
    // once the single blinks have been taken into a frame.
    link->m_bUpdated = false;
    std::size_t fresh = 0;
    const bool takenIntoFrames = !ctx.OverUsb();
    const WaitEnd end = WaitFor(
        [&] {
            if (takenIntoFrames && SingleBlinkStored(*link, a)) {
                link->m_bUpdated = false;
                fresh = 0;
                return false;
            }
            fresh += link->m_bUpdated.exchange(false) ? 1 : 0;
            return fresh >= FRESH_STATUSES && Reported(*link, a);
        },
        ctx.Timeout());
    if (end != WaitEnd::Done) {
        Complain(boards.front().Name() + ": " + WaitFailure(end, "report of the values set", ctx));
        return EXIT_BOARD_FAILED;
    }
    return EXIT_OK;
}

} // namespace

void AddSetCommand(CLI::App& app, Context& ctx) {
    auto texts = std::make_shared<std::vector<std::string>>();
    CLI::App* set = app.add_subcommand(
        "set", "switch outputs and set PWM values, all in one frame; returns once the board "
               "reports them");
    set->add_option("assignments", *texts,
                    "doN=on|off|blink:P|once:P (N 1..16, P 100ms 250ms 500ms 1s 1.5s 2s), "
                    "pwmN=V (N 1..2, V 0..1023)")
        ->required()
        ->type_name("ASSIGNMENT");
    set->callback([&ctx, texts] {
        auto assignments = std::make_shared<Assignments>();
        std::string error;
        if (!Parse(*texts, *assignments, error)) {
            throw CLI::ValidationError(error);
        }
        ctx.reach = Reach::OneBoard;
        ctx.run = [assignments](Context& c) { return RunSet(c, *assignments); };
    });
}

} // namespace ctl
