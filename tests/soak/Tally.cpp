/*
 * Collects the results of a soak run under one mutex and turns them into a text report. Counts go
 * into a map by group and kind, durations keep their maximum per kind, and failures are listed in
 * order. Count, Time and CommandLost pass on to Note or Fail, which take the mutex themselves, so
 * a caller must not hold it at that point. Fail also freezes the recent notes at the first
 * failure, and Report prints that copy.
 */
#include "tests/soak/Tally.h"

#include <iomanip>
#include <sstream>

namespace soak {

namespace {

// A report lists this many failures; the rest are only counted.
constexpr std::size_t FAILURES_SHOWN = 20;
// Actions and faults remembered for the report of a failed run.
constexpr std::size_t NOTES_KEPT = 60;

// No default case, so a compiler can warn when a new Group has no name here; the "?" covers a
// value outside the enumerators.
const char* GroupName(Group group) {
    switch (group) {
    case Group::Action:
        return "operator actions";
    case Group::Fault:
        return "faults injected";
    case Group::Check:
        return "invariant checks";
    case Group::Tolerated:
        return "board behaviour the panel need not survive (tolerated, not failures)";
    }
    return "?";
}

// Keeps the fraction that a cast to whole milliseconds would drop: 1500 microseconds give 1.5.
double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

// Checks are counted without a note, as they would push the actions and faults out of the short
// note list. One call makes one note, whatever n is.
void Tally::Count(Group group, const std::string& kind, std::uint64_t n) {
    if (group == Group::Action || group == Group::Fault || group == Group::Tolerated) {
        Note((group == Group::Fault    ? "fault: "
              : group == Group::Action ? ""
                                       : "tolerated: ") +
             kind);
    }
    // Taken only after Note has returned: the mutex is not recursive and Note locks it too.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_counts[group][kind] += n;
}

void Tally::Note(const std::string& what) {
    // The time is read before the lock, so notes from two threads can be stored slightly out of
    // time order.
    const auto since = std::chrono::steady_clock::now() - m_start;
    std::ostringstream line;
    line << std::fixed << std::setprecision(3) << std::chrono::duration<double>(since).count()
         << " s  " << what;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(line.str());
    // The oldest note goes first: the 61st pushes out the 1st.
    if (m_notes.size() > NOTES_KEPT) {
        m_notes.pop_front();
    }
}

// Looks up with find, so asking for a kind that was never counted gives 0 and adds no entry to the
// report.
std::uint64_t Tally::Get(Group group, const std::string& kind) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto g = m_counts.find(group);
    if (g == m_counts.end()) {
        return 0;
    }
    const auto k = g->second.find(kind);
    return k == g->second.end() ? 0 : k->second;
}

std::uint64_t Tally::Total(Group group) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t total = 0;
    const auto g = m_counts.find(group);
    if (g != m_counts.end()) {
        for (const auto& [kind, n] : g->second) {
            total += n;
        }
    }
    return total;
}

bool Tally::Time(const std::string& kind, std::chrono::steady_clock::duration took,
                 std::chrono::milliseconds bound) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A new kind starts at zero, so its first positive duration becomes the longest.
        auto& longest = m_longest[kind];
        if (took > longest) {
            longest = took;
        }
    }
    // Tested outside the block above because Fail locks the mutex again. A duration equal to the
    // bound passes.
    if (took > bound) {
        std::ostringstream what;
        what << kind << " took " << std::fixed << std::setprecision(1) << Milliseconds(took)
             << " ms (bound " << bound.count() << " ms)";
        Fail(what.str());
        return false;
    }
    return true;
}

// With no matching kind the result is a zero duration and an empty name. On a tie the kind later
// in alphabetical order wins, and >= also lets a kind whose longest time is zero be named.
std::pair<std::chrono::steady_clock::duration, std::string>
Tally::Longest(const std::string& prefix) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::pair<std::chrono::steady_clock::duration, std::string> best{};
    for (const auto& [kind, took] : m_longest) {
        if (kind.rfind(prefix, 0) == 0 && took >= best.first) {
            best = {took, kind};
        }
    }
    return best;
}

void Tally::Fail(const std::string& what) {
    // Noted before the copy below is made, so the first failure's own line is in it.
    Note("FAILED: " + what);
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first failure copies the notes; later ones leave the copy alone, so it keeps
    // showing what led up to the first.
    if (m_failures.empty()) {
        m_notesAtFailure = m_notes;
    }
    m_failures.push_back(what);
}

std::vector<std::string> Tally::Failures() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

std::size_t Tally::FailureCount() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures.size();
}

// A lost command raises its own counter and is a failure as well; the inner block releases the
// mutex before Fail takes it.
void Tally::CommandLost(const std::string& what) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_commandsLost;
    }
    Fail("command lost: " + what);
}

std::uint64_t Tally::CommandsLost() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_commandsLost;
}

// Holds the mutex throughout, so all the figures belong to one moment. For that reason it adds up
// the totals itself: calling Total here would lock the mutex twice.
std::string Tally::Report() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream out;
    for (const Group group : {Group::Action, Group::Fault, Group::Check, Group::Tolerated}) {
        const auto g = m_counts.find(group);
        std::uint64_t total = 0;
        if (g != m_counts.end()) {
            for (const auto& [kind, n] : g->second) {
                total += n;
            }
        }
        // A group without counts still gets its line, with a total of 0.
        out << GroupName(group) << ": " << total << "\n";
        if (g != m_counts.end()) {
            for (const auto& [kind, n] : g->second) {
                out << "  " << std::left << std::setw(44) << kind << ' ' << n << "\n";
            }
        }
    }
    out << "commands lost: " << m_commandsLost << "\n";
    out << "longest times (ms):\n";
    for (const auto& [kind, took] : m_longest) {
        out << "  " << std::left << std::setw(44) << kind << ' ' << std::fixed
            << std::setprecision(1) << Milliseconds(took) << "\n";
    }
    out << "failures: " << m_failures.size() << "\n";
    // With 25 failures the line above says 25 and the first 20 are listed.
    for (std::size_t i = 0; i < m_failures.size() && i < FAILURES_SHOWN; ++i) {
        out << "  " << m_failures[i] << "\n";
    }
    if (!m_notesAtFailure.empty()) {
        out << "what happened last before the first failure:\n";
        for (const std::string& note : m_notesAtFailure) {
            out << "  " << note << "\n";
        }
    }
    return out.str();
}

} // namespace soak
