/*
 * Turns a Snapshot into a JSON object, a line of text or a CSV row, and supplies the one-line JSON
 * writer and the UTC time stamp that go with them. CsvHeader and CsvRow each spell out the column
 * order, so a column added or moved in one must change in the other. The output codes appear in
 * the JSON and the text but not in the CSV.
 */
#include "cli/Output.h"

#include <ctime>

namespace ctl {

namespace {

const char* LinkName(std::int32_t linkType) {
    return linkType == 1 ? "tcp" : "usb";
}

template <class Values> std::string Bits(const Values& values) {
    std::string text;
    for (const bool v : values) {
        text += v ? '1' : '0';
    }
    return text;
}

// std::to_string takes a uint8_t as an int, so a code of 1 becomes the digit 1 and not a control
// character. {5, 6} with "," gives 5,6.
template <class Values> std::string Numbers(const Values& values, const char* separator) {
    std::string text;
    for (const auto v : values) {
        if (!text.empty()) {
            text += separator;
        }
        text += std::to_string(v);
    }
    return text;
}

// Each value brings its own leading comma, so the result goes straight after the time; Numbers has
// none, hence the commas CsvRow adds.
template <class Values> std::string BitColumns(const Values& values) {
    std::string text;
    for (const bool v : values) {
        text += v ? ",1" : ",0";
    }
    return text;
}

// Columns<2>("pwm") gives ,pwm1,pwm2: array index 0 is column 1.
template <std::size_t N> std::string Columns(const char* prefix) {
    std::string text;
    for (std::size_t i = 1; i <= N; ++i) {
        text += "," + std::string(prefix) + std::to_string(i);
    }
    return text;
}

} // namespace

nlohmann::json StatusJson(const Snapshot& s) {
    return {
        {"connected", s.connected}, {"link", LinkName(s.linkType)},
        {"inputs", s.inputs},       {"outputs", s.outputs},
        {"codes", s.codes},         {"pwm", s.pwm},
        {"analog", s.analog},       {"dip", s.dip},
    };
}

std::string StatusText(const Snapshot& s) {
    return std::string(s.connected ? "connected" : "not connected") + " " + LinkName(s.linkType) +
           "  in " + Bits(s.inputs) + "  out " + Bits(s.outputs) + "  codes " +
           Numbers(s.codes, " ") + "  pwm " + Numbers(s.pwm, " ") + "  ai " +
           Numbers(s.analog, " ") + "  dip " + std::to_string(s.dip);
}

std::string CsvHeader() {
    return "time" + Columns<DIGITAL_INPUTS>("di") + Columns<DIGITAL_OUTPUTS>("do") +
           Columns<ANALOG_INPUTS>("ai") + Columns<PWM_OUTPUTS>("pwm") + ",dip";
}

std::string CsvRow(const std::string& time, const Snapshot& s) {
    return time + BitColumns(s.inputs) + BitColumns(s.outputs) + "," + Numbers(s.analog, ",") +
           "," + Numbers(s.pwm, ",") + "," + std::to_string(s.dip);
}

std::string JsonText(const nlohmann::json& value) {
    constexpr int ONE_LINE = -1;
    return value.dump(ONE_LINE, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch());
    const std::time_t seconds =
        static_cast<std::time_t>(duration_cast<std::chrono::seconds>(ms).count());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // n is the 19 characters strftime wrote, so this overwrites its terminator. Both parts come
    // from the same ms: 1500 gives second 1 and .500.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms.count() % 1000));
    return text;
}

} // namespace ctl
