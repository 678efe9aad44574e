// config get and config set: the board's stored configuration record, by its JSON names.

#include "board/IOBoardTCP.h"
#include "cli/Context.h"
#include "cli/Fleet.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "platform/net/DottedDecimal.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ctl {

namespace {

// Checked for each element of pwm_init in Apply, whose error text spells out 0..1023 by hand and
// has to change together with this.
constexpr std::uint16_t PWM_VALUE_MAX = 1023;
// A board on port 0 could never be reached again.
constexpr std::uint32_t PORT_MIN = net::TCP_PORT_MIN;
constexpr std::uint32_t PORT_MAX = net::TCP_PORT_MAX;
constexpr std::size_t MAC_TEXT_SIZE = 17; // six pairs of digits and five colons

using nlohmann::json;

std::string MacText(const std::array<std::uint8_t, BOARD_MAC_SIZE>& mac) {
    // Six two-digit pairs and five colons fill 17 characters; the extra one holds the terminating
    // zero. The fixed width is also what ParseMac demands of its input.
    char text[MAC_TEXT_SIZE + 1];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string IpText(const std::array<std::uint8_t, BOARD_IP_SIZE>& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

// Bit i becomes element i, lowest bit first: 0x0005 gives true, false, true, then false. Bits from
// N up are dropped, so for the ten analog inputs bits 10..15 do not show. ParseBits goes the other
// way.
template <std::size_t N> std::array<bool, N> BitsOf(std::uint16_t bits) {
    std::array<bool, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = (bits >> i & 1) != 0;
    }
    return out;
}

// These are the key names Apply accepts, so a key added or renamed here needs the same change
// there, and in ConfigText for the plain output.
json ConfigJson(const BoardConfig& c) {
    return {
        {"mac", MacText(c.mac)},  {"ip", IpText(c.ip)},
        {"mask", IpText(c.mask)}, {"gateway", IpText(c.gateway)},
        {"port", c.port},         {"do_init", BitsOf<DIGITAL_OUTPUTS>(c.outputInit)},
        {"pwm_init", c.pwmInit},  {"ai_enable", BitsOf<ANALOG_INPUTS>(c.analogEnable)},
    };
}

// Element 0 is the leftmost character, the reverse of binary notation: outputs 0 and 1 set
// (0x0003) print as 1100000000000000.
template <std::size_t N> std::string BitsText(const std::array<bool, N>& bits) {
    std::string text;
    for (const bool b : bits) {
        text += b ? '1' : '0';
    }
    return text;
}

std::string ConfigText(const BoardConfig& c) {
    return "mac       " + MacText(c.mac) + "\nip        " + IpText(c.ip) + "\nmask      " +
           IpText(c.mask) + "\ngateway   " + IpText(c.gateway) + "\nport      " +
           std::to_string(c.port) + "\ndo_init   " +
           BitsText(BitsOf<DIGITAL_OUTPUTS>(c.outputInit)) + "\npwm_init  " +
           std::to_string(c.pwmInit[0]) + " " + std::to_string(c.pwmInit[1]) + "\nai_enable " +
           BitsText(BitsOf<ANALOG_INPUTS>(c.analogEnable)) + "\n";
}

// `ip` is written only when the text is a full dotted address of four numbers; a JSON number or a
// shortened form is refused.
bool ParseIp(const json& value, std::array<std::uint8_t, BOARD_IP_SIZE>& ip) {
    in_addr parsed{};
    if (!value.is_string() ||
        ::inet_pton(AF_INET, value.get<std::string>().c_str(), &parsed) != 1) {
        return false;
    }
    // inet_pton stores the address in network order, so its bytes in memory already follow the
    // written order on any host, and the first number lands in ip[0].
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    std::copy(bytes, bytes + BOARD_IP_SIZE, ip.begin());
    return true;
}

// The exact length is checked first because the loop indexes without further bounds checks: the
// last pair starts at 3 * 5 = 15 and ends at 16. Pairs before a bad one are already stored in
// `mac` when this returns false.
bool ParseMac(const json& value, std::array<std::uint8_t, BOARD_MAC_SIZE>& mac) {
    if (!value.is_string() || value.get<std::string>().size() != MAC_TEXT_SIZE) {
        return false;
    }
    const std::string text = value.get<std::string>();
    for (std::size_t i = 0; i < BOARD_MAC_SIZE; ++i) {
        const char* from = text.data() + 3 * i;
        if (i + 1 < BOARD_MAC_SIZE && from[2] != ':') {
            return false;
        }
        unsigned v = 0;
        const auto [end, error] = std::from_chars(from, from + 2, v, 16);
        // from_chars stops at the first character that is no hex digit and still reports success,
        // so "1g" would pass as 1 without the test that both characters were used.
        if (error != std::errc() || end != from + 2) {
            return false;
        }
        mac[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// A whole number 0..max, whichever way JSON holds it.
bool Whole(const json& value, std::uint64_t max, std::uint64_t& out) {
    // Both tests are needed: a parsed non-negative number is held as unsigned, while the json(1)
    // that KeyValue builds from an int is held as signed. A fraction such as 1.0 is refused. `out`
    // is set even when the value exceeds `max`, so it counts only on true.
    if (value.is_number_unsigned() ||
        (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        out = value.get<std::uint64_t>();
        return out <= max;
    }
    return false;
}

// Element i goes to bit i, so an array starting true, false, true with the rest false gives 5.
// `count` may be at most 16, the width of `bits`, which is written only once every element has
// passed.
bool ParseBits(const json& value, std::size_t count, std::uint16_t& bits) {
    if (!value.is_array() || value.size() != count) {
        return false;
    }
    std::uint16_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const json& v = value[i];
        std::uint64_t bit = 0;
        if (v.is_boolean()) {
            bit = v.get<bool>() ? 1 : 0;
        } else if (!Whole(v, 1, bit)) {
            return false;
        }
        out = static_cast<std::uint16_t>(out | bit << i);
    }
    bits = out;
    return true;
}

// Applies one key; false and `error` when the key or its value is not one the record takes.
bool Apply(BoardConfig& c, const std::string& key, const json& value, std::string& error) {
    // Called twice for each key: by Collect on a throwaway record, and by RunSetConfig on the copy
    // to be written. A refused mac or pwm_init may leave its field half changed, so a caller must
    // drop `c` on false.
    bool ok = false;
    if (key == "mac") {
        ok = ParseMac(value, c.mac);
    } else if (key == "ip") {
        ok = ParseIp(value, c.ip);
    } else if (key == "mask") {
        ok = ParseIp(value, c.mask);
    } else if (key == "gateway") {
        ok = ParseIp(value, c.gateway);
    } else if (key == "port") {
        std::uint64_t port = 0;
        ok = Whole(value, PORT_MAX, port) && port >= PORT_MIN;
        // Narrowed only after the range check; cast first, 65616 would wrap to 80 and look like a
        // valid port.
        c.port = ok ? static_cast<std::uint16_t>(port) : c.port;
    } else if (key == "do_init") {
        ok = ParseBits(value, DIGITAL_OUTPUTS, c.outputInit);
    } else if (key == "ai_enable") {
        ok = ParseBits(value, ANALOG_INPUTS, c.analogEnable);
    } else if (key == "pwm_init") {
        ok = value.is_array() && value.size() == PWM_OUTPUTS;
        for (std::size_t i = 0; ok && i < PWM_OUTPUTS; ++i) {
            std::uint64_t pwm = 0;
            ok = Whole(value[i], PWM_VALUE_MAX, pwm);
            c.pwmInit[i] = ok ? static_cast<std::uint16_t>(pwm) : c.pwmInit[i];
        }
    } else {
        error = "'" + key +
                "' is no key of the record (mac ip mask gateway port do_init "
                "pwm_init ai_enable)";
        return false;
    }
    if (!ok) {
        error = "'" + key + "': " + JsonText(value) +
                " does not fit (mac \"00:08:dc:ab:cd:ef\", ip/mask/gateway dotted, port " +
                std::to_string(PORT_MIN) + ".." + std::to_string(PORT_MAX) +
                ", "
                "do_init 16 and ai_enable 10 booleans, pwm_init two values 0..1023)";
    }
    return ok;
}

// KEY=VALUE as JSON: a text for the address keys, a number for the port, a JSON array or a
// list separated by commas (0/1, true/false, on/off) for the others.
bool KeyValue(const std::string& text, std::string& key, json& value, std::string& error) {
    // Only the first equals sign separates, so later ones belong to the value. An empty key gets
    // through here and is refused by Apply as unknown.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        error = "'" + text + "': a change is KEY=VALUE";
        return false;
    }
    key = text.substr(0, equals);
    const std::string raw = text.substr(equals + 1);
    // Taken letter for letter, not as JSON: quotes typed around an address would become part of it
    // and fail in ParseIp or ParseMac.
    if (key == "mac" || key == "ip" || key == "mask" || key == "gateway") {
        value = raw;
        return true;
    }
    // With exceptions off, bad JSON comes back as a discarded value. A port or a bracketed array
    // is done here; "512,100" is not one JSON value and "true" is neither array nor number, so
    // both go on to the list below.
    value = json::parse(raw, nullptr, false);
    if (!value.is_discarded() && (value.is_array() || value.is_number())) {
        return true;
    }
    value = json::array();
    std::size_t from = 0;
    // The `<=` lets an empty value or a trailing comma yield one last empty item. "1,0," becomes
    // three items, the third an empty text, which Apply then refuses instead of the comma being
    // quietly ignored.
    while (from <= raw.size()) {
        const auto comma = std::min(raw.find(',', from), raw.size());
        const std::string item = raw.substr(from, comma - from);
        if (item == "1" || item == "on" || item == "true") {
            // pwm_init needs numbers because Whole refuses booleans, so "1,0" must become 1 and 0
            // there; the bit lists take either kind.
            value.push_back(key == "pwm_init" ? json(1) : json(true));
        } else if (item == "0" || item == "off" || item == "false") {
            value.push_back(key == "pwm_init" ? json(0) : json(false));
        } else {
            const json number = json::parse(item, nullptr, false);
            // An item that is no JSON stays as text, so that Apply refuses it and its message can
            // show what was typed.
            value.push_back(number.is_discarded() ? json(item) : number);
        }
        from = comma + 1;
    }
    return true;
}

// The command line fills the first three members, Collect fills `parsed` from them, and
// RunSetConfig reads only `parsed` and `yes`.
struct SetOptions {
    std::vector<std::string> changes;
    std::string file;
    bool yes = false;
    json parsed = json::object(); // key -> value, checked before any connection
};

bool Collect(SetOptions& o, std::string& error) {
    // The two sides are equal both when neither source is given and when both are, so one test
    // refuses either case.
    if (o.changes.empty() == o.file.empty()) {
        error = "give KEY=VALUE changes or --file F.json (one of the two)";
        return false;
    }
    if (!o.file.empty()) {
        std::ifstream in(o.file);
        // Read through the stream's own operations, which catch what a failed read throws
        // (a directory opens, then throws at its first read); the JSON reader would not.
        std::ostringstream text;
        // Inserting an empty stream buffer sets the fail bit on `text`, which would report an
        // empty file as unreadable. The peek skips the copy, and the empty text is then refused
        // below as no JSON object.
        if (in && in.peek() != std::ifstream::traits_type::eof()) {
            text << in.rdbuf();
        }
        if (!in.is_open() || in.bad() || text.fail()) {
            error = "cannot read '" + o.file + "'";
            return false;
        }
        o.parsed = json::parse(text.str(), nullptr, false);
        if (o.parsed.is_discarded() || !o.parsed.is_object()) {
            error = "'" + o.file + "' holds no JSON object";
            return false;
        }
    }
    for (const std::string& text : o.changes) {
        std::string key;
        json value;
        if (!KeyValue(text, key, value, error)) {
            return false;
        }
        // Changes and a file exclude each other, so `parsed` holds only earlier changes here, and
        // a match means the same key was typed twice.
        if (o.parsed.contains(key)) {
            error = "'" + key + "' is given twice";
            return false;
        }
        o.parsed[key] = value;
    }
    // A trial run on a default record whose result is thrown away. Apply's verdict depends on key
    // and value alone, not on what the record holds, so whatever passes here passes again on the
    // board's own record.
    BoardConfig probe;
    for (const auto& [key, value] : o.parsed.items()) {
        if (!Apply(probe, key, value, error)) {
            return false;
        }
    }
    // Whether a value really moves the board is known only after reading its record; the
    // refusal has to come before connecting, so naming one of these keys needs --yes.
    for (const char* key : {"ip", "mask", "gateway", "port"}) {
        if (o.parsed.contains(key) && !o.yes) {
            error = std::string("'") + key +
                    "': a change of ip, mask, gateway or port can move the board; add --yes";
            return false;
        }
    }
    return true;
}

// Serves for get, and for set both before and after the write. The bytes are decoded only after a
// complete reply; on false `record` keeps what it had.
bool ReadRecord(CIOBoardTCP& link, const Context& ctx, BoardConfig& record, std::string& error) {
    std::array<std::uint8_t, BOARD_CONFIG_SIZE> bytes{};
    const WaitEnd end = WaitForReply(
        [&](const ReplyWait& wait) { return link.ReadConfig(bytes.data(), wait); }, ctx.Timeout());
    if (end != WaitEnd::Done) {
        error = WaitFailure(end, "configuration reply", ctx);
        return false;
    }
    record = BoardConfig::Decode(bytes);
    return true;
}

BoardResult GetOf(const Context& ctx, const Target& target) {
    const auto link = OpenTcpLink(target);
    std::string error;
    BoardConfig record;
    // The order matters: the record is asked for only once the link has a status, and `error` then
    // holds the message of whichever step failed first.
    if (!WaitForStatus(*link, ctx, error) || !ReadRecord(*link, ctx, record, error)) {
        return Failed(Interrupted() ? "interrupted" : "no reply", error);
    }
    BoardResult r;
    r.json = ConfigJson(record);
    r.text = ConfigText(record);
    return r;
}

int RunGet(Context& ctx) {
    return Report(ctx, RunOnEach(ctx.targets, [&ctx](const Target& target, std::size_t) {
                      return GetOf(ctx, target);
                  }));
}

int RunSetConfig(Context& ctx, const SetOptions& o) {
    const Target& target = ctx.targets.front();
    const auto link = OpenTcpLink(target);
    std::string error;
    BoardConfig record;
    if (!WaitForStatus(*link, ctx, error) || !ReadRecord(*link, ctx, record, error)) {
        Complain(target.Name() + ": " + error);
        return EXIT_BOARD_FAILED;
    }
    // Starting from the board's own record keeps every key that was not named, since the record is
    // written as a whole. `record` itself stays as read, for the comparison below.
    BoardConfig wanted = record;
    for (const auto& [key, value] : o.parsed.items()) {
        Apply(wanted, key, value, error); // checked before connecting
    }
    // Compares values, not named keys: giving port its present value is no move, and no new
    // address is printed.
    const bool moves = wanted.ip != record.ip || wanted.mask != record.mask ||
                       wanted.gateway != record.gateway || wanted.port != record.port;
    if (moves && !o.yes) {
        Complain(target.Name() + ": the change of ip, mask, gateway or port moves the board to " +
                 IpText(wanted.ip) + ":" + std::to_string(wanted.port) + "; add --yes to write it");
        return EXIT_USAGE;
    }
    // Nothing is concluded from this call itself; the read-back through the same link decides
    // whether the board took the record.
    link->WriteConfig(wanted);
    BoardConfig back;
    if (!ReadRecord(*link, ctx, back, error)) {
        Complain(target.Name() + ": written, but the read-back failed: " + error);
        return EXIT_BOARD_FAILED;
    }
    const std::string newAddress = IpText(wanted.ip) + ":" + std::to_string(wanted.port);
    if (ctx.json) {
        // The record asked for is printed, not the one read back, and before the two are compared.
        // A script must therefore go by the exit code, not by the presence of output.
        json out = ConfigJson(wanted);
        if (moves) {
            // Added for the reader of the output only; it is no key of the record, and Apply would
            // refuse it in a file given to set.
            out["new_address"] = newAddress;
        }
        std::cout << JsonText(out) << std::endl;
    } else {
        std::cout << ConfigText(wanted);
        if (moves) {
            std::cout << "the board moves to " << newAddress << "\n";
        }
        std::cout << std::flush;
    }
    if (back != wanted) {
        Complain(target.Name() + ": the record read back differs from the one written:\n" +
                 ConfigText(back));
        return EXIT_BOARD_FAILED;
    }
    return EXIT_OK;
}

} // namespace

// The callbacks run while the command line is parsed and only store in `ctx` what to run and on
// which boards; no connection is opened here.
void AddConfigCommands(CLI::App& app, Context& ctx) {
    CLI::App* config = app.add_subcommand("config", "the board's stored configuration");
    config->require_subcommand(1);
    CLI::App* get = config->add_subcommand("get", "read the configuration record");
    get->callback([&ctx] {
        ctx.reach = Reach::Fleet;
        ctx.run = RunGet;
    });

    // Shared, because the parser keeps references to these members and fills them after this
    // function has returned; the copies held by the callbacks keep them alive until the command
    // has run.
    auto options = std::make_shared<SetOptions>();
    CLI::App* set = config->add_subcommand(
        "set", "change keys of the record (mac ip mask gateway port do_init pwm_init "
               "ai_enable), write it and read it back");
    set->add_option("changes", options->changes, "KEY=VALUE")->type_name("KEY=VALUE");
    set->add_option("--file", options->file, "the changes as a JSON object")->type_name("F.json");
    set->add_flag("--yes", options->yes, "allow a change of ip, mask, gateway or port");
    set->callback([&ctx, options] {
        std::string error;
        if (!Collect(*options, error)) {
            // Thrown during parsing, so a bad change ends as a command line error before `ctx.run`
            // is set and before any board is contacted.
            throw CLI::ValidationError(error);
        }
        ctx.reach = Reach::OneTcp;
        ctx.run = [options](Context& c) { return RunSetConfig(c, *options); };
    });
}

} // namespace ctl
