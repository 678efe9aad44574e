// tarvex-sim: the simulated I/O board as a program. Serves the board protocol and the boot
// loader on one TCP port (loopback by default) until SIGINT or SIGTERM.

#include "sim/SimBootLoader.h"
#include "sim/SimCapture.h"
#include "sim/SimServer.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

// Turns the command line into options, builds one SimServer, attaches an optional capture, a log
// function and an optional image output, then holds the main thread until a stop signal arrives.
// The options are read completely before anything is opened, so a bad one ends the program with a
// failure code and no port or file touched. The capture is opened before the server is built, and
// a failure in either step ends the start-up there. Lines from the server, the boot loader and
// main itself share one print function and its mutex.
constexpr const char* DEFAULT_LISTEN = "127.0.0.1:5000";
// A long-running simulator keeps only the latest frames it received.
constexpr std::size_t FRAMES_KEPT = 1024;
constexpr unsigned long PORT_MAX = 65535;

const char* const USAGE =
    R"(Usage: tarvex-sim [--listen ADDRESS:PORT] [--image-out FILE] [--capture FILE] [--verbose]

The simulated Tarvex I/O board: 24 inputs, 10 analog values, 16 outputs with blinking,
two PWM outputs, a DIP switch, a stored configuration, identification texts, calibration,
reset, and the boot loader, all on one TCP port.

  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:5000; port 0 picks a free one)
  --image-out FILE       write the flashed image to FILE (binary from the lowest address,
                         gaps 0xFF) whenever a firmware transfer completes
  --capture FILE         write every frame received and sent to FILE, a pcapng capture
                         (IPv4/TCP over loopback) that Wireshark opens
  --verbose              log every frame, status requests included
  --help                 this text
  --version              the simulator's version

Connect the panel to the address and port given. Ctrl-C ends the simulator.
)";

// Splits at the last colon, so "::1:5000" gives address "::1" and port 5000. The address is only
// checked for being non-empty. Both outputs are written on success alone; on false they keep their
// old values.
bool ParseListen(const std::string& text, std::string& address, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    // Digits only, and at most five of them, means std::stoul can neither throw nor overflow: the
    // largest value is 99999, and PORT_MAX then turns away 65536 and up. "00080" passes as 80,
    // "000080" does not.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) {
        return false;
    }
    const unsigned long value = std::stoul(digits);
    if (value > PORT_MAX) {
        return false;
    }
    address = text.substr(0, colon);
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string listen = DEFAULT_LISTEN;
    std::string imageOut;
    std::string capturePath;
    bool verbose = false;
    // Options take effect from left to right and a repeated one overwrites the earlier value. An
    // option that needs a value but stands last falls through to the error branch. The value is
    // taken as it is, so "--capture --verbose" names a file "--verbose".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return EXIT_SUCCESS;
        }
        if (arg == "--version") {
            std::cout << "tarvex-sim " << TARVEX_VERSION << "\n";
            return EXIT_SUCCESS;
        }
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else if (arg == "--image-out" && i + 1 < argc) {
            imageOut = argv[++i];
        } else if (arg == "--capture" && i + 1 < argc) {
            capturePath = argv[++i];
        } else {
            std::cerr << "tarvex-sim: unknown or incomplete option '" << arg << "'\n" << USAGE;
            return EXIT_FAILURE;
        }
    }
    sim::SimServerOptions options;
    if (!ParseListen(listen, options.address, options.port)) {
        std::cerr << "tarvex-sim: --listen wants ADDRESS:PORT, e.g. " << DEFAULT_LISTEN << "\n";
        return EXIT_FAILURE;
    }

    // The stop signals are blocked before any thread starts, so every thread inherits the mask
    // and main alone takes them, with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared before the server because print holds only a reference to it: locals are destroyed
    // in reverse order, so the mutex outlives the server that logs through it.
    std::mutex outMutex;
    const auto print = [&outMutex](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::cout << line << std::endl;
    };

    std::shared_ptr<sim::SimCapture> capture;
    if (!capturePath.empty()) {
        capture = std::make_shared<sim::SimCapture>(capturePath);
        if (!capture->Good()) {
            std::cerr << "tarvex-sim: cannot write the capture " << capturePath << "\n";
            return EXIT_FAILURE;
        }
    }

    sim::SimServer server(options);
    if (!server.Listening()) {
        std::cerr << "tarvex-sim: cannot listen on " << listen << "\n";
        return EXIT_FAILURE;
    }
    server.SetFrameLimit(FRAMES_KEPT);
    server.SetCapture(capture);
    server.SetLog(print, verbose);
    // The inner lambda copies print, but the copy still refers to the same outMutex, so boot
    // loader lines and server lines cannot mix within a line.
    server.BootLoader().SetLog([print](const std::string& line) { print("boot loader: " + line); });
    if (!imageOut.empty()) {
        server.BootLoader().SetImageOutput(imageOut);
    }
    print("tarvex-sim listening on " + server.Address() + ":" + std::to_string(server.Port()) +
          (imageOut.empty() ? std::string() : ", flashed images go to " + imageOut) +
          (capturePath.empty() ? std::string() : ", capture to " + capturePath));

    int signal = 0;
    // A stop signal that came during start-up is still pending, because it was blocked, and is
    // taken here at once. Returning then destroys the server before the mutex.
    sigwait(&stopSignals, &signal);
    print("tarvex-sim: stopping");
    return EXIT_SUCCESS;
}
