// Parsing and resolving the boards' addresses.

#include "cli/Targets.h"

#include "platform/net/DottedDecimal.h"

#include <arpa/inet.h>
#include <fstream>
#include <netdb.h>
#include <set>
#include <sys/socket.h>

namespace ctl {

namespace {

constexpr char COMMENT_MARK = '#';
const char* const BLANKS = " \t\r";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

bool ParsePort(const std::string& text, std::uint16_t& port) {
    std::uint32_t value = 0;
    if (!net::ParseTcpPort(text, value)) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Text the resolver would read as an address of its own forms (hex or octal fields, fewer
// than four fields, "0x7f.1" for 127.0.0.1) rather than look up as a name.
bool IsResolverNumber(const std::string& host) {
    in_addr ignored{};
    return ::inet_aton(host.c_str(), &ignored) != 0;
}

// Four decimal numbers, as the panel writes an address; anything else the resolver reads as a
// number is refused, not taken for a name.
bool LooksNumeric(const std::string& host) {
    return net::IsAllDigitsAndDots(host) || IsResolverNumber(host);
}

// A dotted IPv4 address read as the panel reads it (decimal, also with leading zeros), or the
// first IPv4 address a name resolves to. Numbers never go to the resolver, which would read
// "010" as octal and "127.1" as 127.0.0.1.
bool Resolve(const std::string& host, std::string& address) {
    if (net::IsAllDigitsAndDots(host)) {
        std::uint32_t parsed = 0;
        if (!net::ParseDottedDecimal(host, parsed)) {
            return false;
        }
        address = net::FormatDotted(parsed);
        return true;
    }
    if (IsResolverNumber(host)) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    address = text;
    return ok;
}

} // namespace

bool ParseTarget(const std::string& text, Target& target, std::string& error) {
    std::string host = text;
    target.port = DEFAULT_PORT;
    if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        if (!ParsePort(text.substr(colon + 1), target.port)) {
            error = "'" + text + "': the port must be a number from " +
                    std::to_string(net::TCP_PORT_MIN) + " to " + std::to_string(net::TCP_PORT_MAX);
            return false;
        }
    }
    if (host.empty()) {
        error = "'" + text + "': no host";
        return false;
    }
    if (!Resolve(host, target.address)) {
        error = "'" + text + "': '" + host +
                (LooksNumeric(host) ? "' is not four decimal numbers 0 to 255"
                                    : "' is no IPv4 address and resolves to none");
        return false;
    }
    return true;
}

bool CollectTargets(const std::vector<std::string>& texts, const std::string& boardsFile,
                    std::vector<Target>& targets, std::string& error) {
    std::vector<std::string> all = texts;
    if (!boardsFile.empty()) {
        std::ifstream file(boardsFile);
        if (!file) {
            error = "cannot read the boards file '" + boardsFile + "'";
            return false;
        }
        std::string line;
        while (std::getline(file, line)) {
            const std::string text = Trim(line.substr(0, line.find(COMMENT_MARK)));
            if (!text.empty()) {
                all.push_back(text);
            }
        }
        if (all.size() == texts.size()) {
            error = "the boards file '" + boardsFile + "' names no board";
            return false;
        }
    }
    std::set<std::string> seen;
    for (const std::string& text : all) {
        Target target;
        if (!ParseTarget(text, target, error)) {
            return false;
        }
        if (!seen.insert(target.Name()).second) {
            error = target.Name() + " is named twice (two loaders would erase one board)";
            return false;
        }
        targets.push_back(target);
    }
    return true;
}

} // namespace ctl
