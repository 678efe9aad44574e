#pragma once
// Shared by the command-line tests: the program's parser run on a list of words, as the shell
// would hand them over after the program's name, with what it printed.

#include "ui/CommandLine.h"

#include <sstream>
#include <string>
#include <vector>

namespace commandlinetest {

struct Outcome {
    CommandLineResult result;
    std::string out;
    std::string err;
};

inline Outcome Parse(const std::vector<std::string>& args) {
    std::vector<std::string> words{"tarvex"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.result = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

} // namespace commandlinetest
