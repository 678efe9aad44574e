#pragma once
// Runs the real tarvexctl as a child process: its standard output and error apart, its exit
// status, within a deadline; or started, signalled, and waited for.

#include "tests/support/SpawnChild.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace clitest {

inline constexpr std::chrono::milliseconds RUN_DEADLINE{30000};

struct Outcome {
    int status = -1000; // exit status; a negative number is the signal that ended it
    std::string out;
    std::string err;
    bool ended = false; // false: killed at the deadline
};

class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = testsupport::SpawnChild(TARVEXCTL_PATH, args, out[1], err[1]);
        ::close(out[1]);
        ::close(err[1]);
        m_fds[0] = out[0];
        m_fds[1] = err[0];
    }
    ~Program() {
        if (m_pid > 0 && !m_outcome.ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : m_fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Signal(int signal) { ::kill(m_pid, signal); }

    // Reads its output until it ends or `deadline` passes (then kills it).
    Outcome Wait(std::chrono::milliseconds deadline = RUN_DEADLINE) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (true) {
            Drain(10);
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                Drain(0);
                m_outcome.ended = true;
                m_outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return m_outcome;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return m_outcome;
            }
        }
    }

    // Standard error so far (the program still running).
    const std::string& ErrorSoFar() {
        Drain(0);
        return m_outcome.err;
    }

private:
    void Drain(int waitMs) {
        pollfd p[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
        while (::poll(p, 2, waitMs) > 0) {
            bool any = false;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP)) != 0) {
                    char chunk[4096];
                    const ssize_t n = ::read(m_fds[i], chunk, sizeof chunk);
                    if (n > 0) {
                        (i == 0 ? m_outcome.out : m_outcome.err)
                            .append(chunk, static_cast<std::size_t>(n));
                        any = true;
                    }
                }
            }
            if (!any) {
                return;
            }
            waitMs = 0;
        }
    }

    pid_t m_pid = -1;
    int m_fds[2] = {-1, -1};
    Outcome m_outcome;
};

inline Outcome RunCtl(const std::vector<std::string>& args,
                      std::chrono::milliseconds deadline = RUN_DEADLINE) {
    Program program(args);
    return program.Wait(deadline);
}

} // namespace clitest
