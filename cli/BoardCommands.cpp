// identify, calibrate and reset: the request services of the TCP link.

#include "cli/BoardCommands.h"
#include "board/IOBoardTCP.h"
#include "cli/Context.h"
#include "cli/Fleet.h"
#include "cli/Session.h"

namespace ctl {

namespace {

struct Calibration {
    const char* name;
    std::uint8_t command;
    bool perChannel; // false: sent with channel 0 whatever is named
};

// The window's six calibration buttons and their channel rules.
const Calibration CALIBRATIONS[] = {
    {"min", CAL_MIN, true}, {"cen", CAL_CEN, true},    {"cen-a", CAL_CEN_A, true},
    {"max", CAL_MAX, true}, {"save", CAL_SAVE, false}, {"reset", CAL_RESET, false},
};

std::string UpToZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

BoardResult IdentifyOf(const Context& ctx, const Target& target) {
    Identification id;
    std::string error;
    if (!IdentifyBoard(ctx, target, id, error)) {
        return Failed(Interrupted() ? "interrupted" : "no reply", error);
    }
    BoardResult r;
    r.json = {{"firmware", id.firmware}, {"hardware", id.hardware}};
    r.text = "firmware " + id.firmware + "\nhardware " + id.hardware + "\n";
    return r;
}

int RunIdentify(Context& ctx) {
    return Report(ctx, RunOnEach(ctx.targets, [&ctx](const Target& target, std::size_t) {
                      return IdentifyOf(ctx, target);
                  }));
}

// What ends the connection a frame went out on.
enum class AfterSend {
    KeepsTheConnection, // a drop means the frame may have been lost with it
    MayDropIt,          // a reset: the board drops the connection itself
};

// Runs `send` (true when its frame went out whole) on a connected link with a status. A frame
// the link could not send, its connection gone, is a failure whatever answers later. The sends
// await no answer, so an
// identification follows: once its reply is in on the same connection, the board has read
// the frame before it (it answers in order), and closing the link cannot cut the frame off.
template <class Send> int SendOnce(Context& ctx, AfterSend after, Send&& send) {
    const Target& target = ctx.targets.front();
    const auto link = OpenTcpLink(target);
    std::string error;
    if (!WaitForStatus(*link, ctx, error)) {
        Complain(target.Name() + ": " + error);
        return EXIT_BOARD_FAILED;
    }
    const std::uint64_t connection = link->ConnectionNumber();
    if (!send(*link)) {
        Complain(target.Name() + ": the connection dropped before the frame went out; "
                                 "nothing was sent");
        return EXIT_BOARD_FAILED;
    }
    std::string firmware;
    std::string hardware;
    const WaitEnd end = WaitForReply(
        [&](const ReplyWait& wait) { return link->Identify(firmware, hardware, wait); },
        ctx.Timeout());
    if (end != WaitEnd::Done) {
        Complain(target.Name() + ": sent, but " + WaitFailure(end, "answer after it", ctx));
        return EXIT_BOARD_FAILED;
    }
    if (after == AfterSend::KeepsTheConnection && link->ConnectionNumber() != connection) {
        Complain(target.Name() + ": sent, but the connection dropped before the board answered "
                                 "after it; the board may not have taken it");
        return EXIT_BOARD_FAILED;
    }
    return EXIT_OK;
}

} // namespace

bool IdentifyBoard(const Context& ctx, const Target& target, Identification& id,
                   std::string& error) {
    const auto link = OpenTcpLink(target);
    if (!WaitForStatus(*link, ctx, error)) {
        return false;
    }
    std::string firmware;
    std::string hardware;
    const WaitEnd end = WaitForReply(
        [&](const ReplyWait& wait) { return link->Identify(firmware, hardware, wait); },
        ctx.Timeout());
    if (end != WaitEnd::Done) {
        error = WaitFailure(end, "identification reply", ctx);
        return false;
    }
    id.firmware = UpToZero(firmware);
    id.hardware = UpToZero(hardware);
    return true;
}

void AddBoardCommands(CLI::App& app, Context& ctx) {
    CLI::App* identify = app.add_subcommand("identify", "the board's firmware and hardware texts");
    identify->callback([&ctx] {
        ctx.reach = Reach::Fleet;
        ctx.run = RunIdentify;
    });

    auto channel = std::make_shared<std::uint32_t>(0);
    auto action = std::make_shared<std::string>();
    CLI::App* calibrate = app.add_subcommand(
        "calibrate", "a calibration command for analog input CHANNEL (1..10); save and reset "
                     "concern every input");
    calibrate->add_option("channel", *channel, "the analog input, 1 for AI1 to 10 for AI10")
        ->required()
        ->transform(DecimalDigits())
        ->check(CLI::Range(std::uint32_t{1}, ANALOG_INPUTS))
        ->type_name("CHANNEL");
    calibrate->add_option("action", *action, "min, max, cen, cen-a, save or reset")
        ->required()
        ->check(CLI::IsMember({"min", "max", "cen", "cen-a", "save", "reset"}))
        ->type_name("ACTION");
    calibrate->callback([&ctx, channel, action] {
        ctx.reach = Reach::OneTcp;
        ctx.run = [channel, action](Context& c) {
            for (const Calibration& cal : CALIBRATIONS) {
                if (*action == cal.name) {
                    const std::uint32_t byte = cal.perChannel ? *channel - 1 : 0;
                    return SendOnce(c, AfterSend::KeepsTheConnection, [&](CIOBoardTCP& link) {
                        return link.SendCalibration(byte, cal.command);
                    });
                }
            }
            return EXIT_USAGE;
        };
    });

    CLI::App* reset = app.add_subcommand("reset", "reset the board");
    reset->callback([&ctx] {
        ctx.reach = Reach::OneTcp;
        ctx.run = [](Context& c) {
            return SendOnce(c, AfterSend::MayDropIt,
                            [](CIOBoardTCP& link) { return link.SendReset(); });
        };
    });
}

} // namespace ctl
