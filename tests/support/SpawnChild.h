#pragma once
// Starts a program as a child process with its standard output and error on given descriptors.

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// The argument vector is built before the fork: the child of a process with threads (the
// simulator's) may only make async-signal-safe calls until exec. An allocation there can wait
// forever on an allocator lock that a thread of the parent held at the fork (ASan's allocator
// does not reset its locks in the child).
inline pid_t SpawnChild(const std::string& path, const std::vector<std::string>& args, int outFd,
                        int errFd) {
    std::string program = path;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace testsupport
