#pragma once
// The boards named on the command line: HOST[:PORT] texts from --tcp and from a --boards file,
// resolved to IPv4 before anything connects.

#include "cli/Context.h"

#include <string>
#include <vector>

namespace ctl {

// One HOST[:PORT]: a dotted IPv4 address (four decimal numbers, read as the panel reads them:
// "010.0.0.1" is 10.0.0.1) or a name that resolves to one, and a port 1..65535 (5000 when left
// out). False and `error` for anything else.
bool ParseTarget(const std::string& text, Target& target, std::string& error);

// Every --tcp text, then every board of `boardsFile` (if named), in order; the same address and
// port twice is an error (two loaders would erase one board).
bool CollectTargets(const std::vector<std::string>& texts, const std::string& boardsFile,
                    std::vector<Target>& targets, std::string& error);

} // namespace ctl
