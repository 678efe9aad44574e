#pragma once
// A program the benchmarks start (the simulator, the whole-process harnesses), with its
// standard output read line by line on a thread of its own, so that the child never blocks on
// a full pipe.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace bench {

class ChildProcess {
public:
    // Starts `arguments[0]` with the rest as its arguments; Started() tells whether it ran.
    explicit ChildProcess(const std::vector<std::string>& arguments);
    // Ends the child (SIGTERM) if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line of its output, or nothing when none came within `deadline` or the output
    // ended.
    std::optional<std::string> NextLine(std::chrono::milliseconds deadline);
    // Waits for the child to end by itself; its exit status, or -1.
    int Wait();

private:
    void ReadOutput();
    void Terminate();

    pid_t m_pid = -1;
    int m_output = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::string> m_lines;
    bool m_ended = false;
    bool m_reaped = false;
};

} // namespace bench
