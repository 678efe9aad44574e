#pragma once
// Reading a capture with tshark and the project's dissector: one row per packet, each field
// with the values of every occurrence in the packet, in tree order (several frames in one
// segment give several values).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Separates the occurrences of one field; none of the dissector's texts holds it.
inline constexpr char TSHARK_AGGREGATOR = '|';

struct TsharkRow {
    std::map<std::string, std::vector<std::string>> fields;
    // The values of `name` in this packet; empty when it does not occur.
    const std::vector<std::string>& operator[](const std::string& name) const {
        static const std::vector<std::string> none;
        const auto it = fields.find(name);
        return it == fields.end() ? none : it->second;
    }
};

struct TsharkResult {
    int status = -1;
    std::string errors; // tshark's standard error, less its note about running as root
    std::vector<TsharkRow> rows;
};

inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

struct TsharkOutput {
    int status = -1;
    std::string out;
    std::string errors; // tshark's standard error, less its note about running as root
};

// Runs tshark with `arguments` (each passed as one word).
inline TsharkOutput RunTshark(const std::string& tshark, const std::vector<std::string>& arguments,
                              const std::string& scratch) {
    TsharkOutput result;
    const std::string errorFile = scratch + ".tshark-errors";
    std::string command = ShellQuoted(tshark);
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    command += " 2>" + ShellQuoted(errorFile);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.out.append(chunk, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errorFile);
    std::string line;
    while (std::getline(errors, line)) {
        if (line.find("Running as user") == std::string::npos) {
            result.errors += line + "\n";
        }
    }
    ::unlink(errorFile.c_str());
    return result;
}

// Runs `tshark -X lua_script:<dissector> -r <capture> <options> -T fields -e ...`, with every
// port in `decodeAs` decoded as tarvex.
inline TsharkResult Tshark(const std::string& tshark, const std::string& dissector,
                           const std::string& capture, const std::vector<int>& decodeAs,
                           const std::vector<std::string>& fields,
                           const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"-n", "-X", "lua_script:" + dissector, "-r", capture};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const int port : decodeAs) {
        arguments.insert(arguments.end(), {"-d", "tcp.port==" + std::to_string(port) + ",tarvex"});
    }
    arguments.insert(arguments.end(),
                     {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "quote=n",
                      "-E", std::string("aggregator=") + TSHARK_AGGREGATOR});
    for (const std::string& field : fields) {
        arguments.insert(arguments.end(), {"-e", field});
    }
    const TsharkOutput output = RunTshark(tshark, arguments, capture);
    TsharkResult result;
    result.status = output.status;
    result.errors = output.errors;
    for (const std::string& line : SplitAt(output.out, '\n')) {
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string> columns = SplitAt(line, '\t');
        TsharkRow row;
        for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
            if (!columns[i].empty()) {
                row.fields[fields[i]] = SplitAt(columns[i], TSHARK_AGGREGATOR);
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

// The bytes each side sent on TCP stream `stream`, as "Follow TCP stream" puts them together:
// [0] from the side that opened the connection, [1] from the other, in lower-case hex.
inline std::vector<std::string> FollowedStream(const std::string& tshark,
                                               const std::string& capture, int stream) {
    const TsharkOutput output = RunTshark(
        tshark, {"-r", capture, "-q", "-z", "follow,tcp,raw," + std::to_string(stream)}, capture);
    std::vector<std::string> sides(2);
    bool data = false;
    for (const std::string& line : SplitAt(output.out, '\n')) {
        if (line.rfind("Node 1:", 0) == 0) {
            data = true; // the data follows the two node lines
            continue;
        }
        if (!data || line.empty() || line[0] == '=') {
            continue;
        }
        if (line[0] == '\t') {
            sides[1] += line.substr(1);
        } else {
            sides[0] += line;
        }
    }
    return sides;
}

// A number as tshark prints it: decimal, or hexadecimal with 0x.
inline long long FieldNumber(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 0);
}

} // namespace testsupport
