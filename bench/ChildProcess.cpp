/*
 * Runs a program with its standard output on a pipe and hands that output out line by line. The
 * constructor spawns the child and a reader thread, which queues complete lines under m_mutex for
 * NextLine to take. The destructor ends the child first, so that the pipe can reach its end and
 * the reader can be joined, and closes the descriptor last.
 */
#include "bench/ChildProcess.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {
constexpr std::size_t READ_CHUNK = 4096;
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (arguments.empty() || ::pipe(pipeFds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
    // The parent gives up its write end as well; while that stayed open, read would not report the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_output = pipeFds[0];
    m_reader = std::thread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess() {
    Terminate();
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
}

void ChildProcess::ReadOutput() {
    std::string pending;
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        // One read may hold several lines or part of one; the remainder waits in pending for the
        // next chunk.
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_cond.notify_all();
        }
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_cond.notify_all();
}

std::optional<std::string> ChildProcess::NextLine(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The end of the output wakes the wait too, but lines still queued are handed out first.
    m_cond.wait_for(lock, deadline, [this] { return !m_lines.empty() || m_ended; });
    if (m_lines.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

int ChildProcess::Wait() {
    // Once reaped, the pid may belong to another process, so it is neither waited for nor
    // signalled again.
    if (m_pid <= 0 || m_reaped) {
        return -1;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid) {
        return -1;
    }
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Terminate() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        Wait();
    }
}

} // namespace bench
