#pragma once
// What a soak run counts: operator actions, faults injected, invariant checks and things the
// board did that the panel is not asked to survive, each by kind; the longest time of each
// timed kind; and the failures. Thread-safe: the simulator's threads report too.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

enum class Group { Action, Fault, Check, Tolerated };

class Tally {
public:
    void Count(Group group, const std::string& kind, std::uint64_t n = 1);
    std::uint64_t Get(Group group, const std::string& kind) const;
    std::uint64_t Total(Group group) const;

    // Keeps the longest duration of `kind`; false (and a failure) when it exceeds `bound`.
    bool Time(const std::string& kind, std::chrono::steady_clock::duration took,
              std::chrono::milliseconds bound);
    // The longest time of any kind starting with `prefix`, and which kind it was.
    std::pair<std::chrono::steady_clock::duration, std::string>
    Longest(const std::string& prefix) const;

    // A broken invariant, with what was seen. Counted once per call.
    void Fail(const std::string& what);
    std::vector<std::string> Failures() const;
    std::size_t FailureCount() const;
    // Commands that the board never got although nothing in the soak may lose them.
    void CommandLost(const std::string& what);
    std::uint64_t CommandsLost() const;

    // The latest actions and faults, with their time, for the report of a failed run.
    void Note(const std::string& what);

    // The closing summary: every count by kind, the longest times, the failures, and when a
    // check failed what happened last before it.
    std::string Report() const;

private:
    using Counts = std::map<std::string, std::uint64_t>;
    mutable std::mutex m_mutex;
    std::map<Group, Counts> m_counts;
    std::map<std::string, std::chrono::steady_clock::duration> m_longest;
    std::vector<std::string> m_failures;
    std::uint64_t m_commandsLost = 0;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::deque<std::string> m_notes;
    // Notes taken when the first failure came: what led up to it.
    std::deque<std::string> m_notesAtFailure;
};

} // namespace soak
