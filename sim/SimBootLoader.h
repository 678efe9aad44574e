#pragma once
// The simulated board's boot loader: takes the payload of each MSG_BOOT frame, checks the
// Intel HEX line it carries and assembles the flashed image. Shared by every connection of one
// simulator; thread-safe.
//
// The board's own rules, where the loader only fixes the wire:
// - The erase request (index -1) clears the image and is answered -1.
// - Every other request is taken as one Intel HEX record without its ":" (types 00 data,
//   01 end of file, 02 extended segment address, 03 start segment address, 04 extended linear
//   address, 05 start linear address; hex digits of either case; the checksum verified) and
//   answered with its own index. A line that does not parse changes nothing, is logged, and is
//   still answered: the board decides what to do with it, not the panel.
// - The image runs from its lowest address to its highest; bytes no record wrote are 0xFF.
// - An end-of-file record completes a transfer: the image goes to the output file, if one is
//   set.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr std::int32_t BOOT_ERASE_INDEX = -1;
// A fault aimed here matches every request, the erase request included.
inline constexpr std::int32_t EVERY_REQUEST = std::numeric_limits<std::int32_t>::min();
// A fault given this count stays until ClearFaults.
inline constexpr std::size_t FAULT_FOREVER = std::numeric_limits<std::size_t>::max();
// The simulated flash: an image may span at most this many bytes.
inline constexpr std::uint32_t IMAGE_SPAN_MAX = 16u * 1024u * 1024u;
// The log keeps the latest requests only.
inline constexpr std::size_t BOOT_LOG_MAX = 100000;

// Intel HEX record types.
inline constexpr std::uint8_t HEX_DATA = 0x00;
inline constexpr std::uint8_t HEX_END_OF_FILE = 0x01;
inline constexpr std::uint8_t HEX_EXTENDED_SEGMENT = 0x02;
inline constexpr std::uint8_t HEX_START_SEGMENT = 0x03;
inline constexpr std::uint8_t HEX_EXTENDED_LINEAR = 0x04;
inline constexpr std::uint8_t HEX_START_LINEAR = 0x05;

// One record, decoded.
struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data;
};

// Decodes one record text (no ":"): count, offset, type, data, checksum, nothing after it.
// On failure returns nothing and, if `error` is given, says why.
std::optional<HexRecord> ParseHexRecord(std::string_view text, std::string* error = nullptr);

// How the boot loader mishandles a request. Unless said otherwise the line is taken as usual.
enum class BootFaultKind {
    AnswerIndex,    // answer `index` instead of the request's own (-1, n-1 early, another)
    DropConnection, // the line is not taken; nothing is answered; the connection is closed
    Withhold,       // nothing is answered; the connection stays open
    ZeroSize,       // a lone MSG_BOOT header of size 0
    ForeignType,    // the right index in a frame of another type (MSG_STATUS)
    WrongMagic,     // the right index under a header with a wrong magic
    PayloadSize,    // a MSG_BOOT frame of `size` payload bytes: the index (as much of it as
                    // fits), then bytes that read like the start of another reply
};

struct BootFault {
    BootFaultKind kind = BootFaultKind::AnswerIndex;
    std::int32_t index = 0; // AnswerIndex
    std::uint32_t size = 0; // PayloadSize

    static BootFault Answer(std::int32_t index) { return {BootFaultKind::AnswerIndex, index, 0}; }
    static BootFault Of(BootFaultKind kind) { return {kind, 0, 0}; }
    static BootFault PayloadOf(std::uint32_t size) { return {BootFaultKind::PayloadSize, 0, size}; }
};

// One request as the boot loader saw it.
struct BootLogEntry {
    std::int32_t index = 0;
    std::string text;     // the line text up to its first zero byte
    bool taken = false;   // erased, or the record parsed and applied
    std::string error;    // why a line was not taken
    bool faulted = false; // a fault answered this request
};

// The framing errors of every boot loader gone since the last call, that no test took: the
// test support fails a test run on any.
std::vector<std::string> TakeUnclaimedFramingErrors();

class SimBootLoader {
public:
    SimBootLoader() = default;
    SimBootLoader(const SimBootLoader&) = delete;
    SimBootLoader& operator=(const SimBootLoader&) = delete;
    // Leaves its framing errors that no test took to TakeUnclaimedFramingErrors.
    ~SimBootLoader();

    // What the server does with one request.
    struct Reply {
        std::vector<std::uint8_t> bytes; // sent back as they stand (empty: nothing is sent)
        bool dropConnection = false;     // close the connection after sending bytes
    };
    using LogSink = std::function<void(const std::string& line)>;

    // One MSG_BOOT request: `payload` is what followed the 12-byte header (`size` bytes).
    Reply Handle(const std::uint8_t* payload, std::size_t size);

    // ---- The image -------------------------------------------------------------------------

    // From the lowest address written to the highest, gaps 0xFF; empty when nothing was written.
    std::vector<std::uint8_t> Image() const;
    std::uint32_t ImageBase() const; // address of Image()[0]; 0 for an empty image
    // The last start address record (03: CS << 16 | IP, 05: EIP) since the last erase.
    std::optional<std::uint32_t> StartAddress() const;
    // An end-of-file record was taken since the last erase.
    bool Complete() const;
    // Where every completed transfer writes its image (binary, as Image()); empty: nowhere.
    void SetImageOutput(std::string path);

    // ---- What arrived ----------------------------------------------------------------------

    std::vector<BootLogEntry> Log() const; // the latest BOOT_LOG_MAX requests
    std::vector<std::int32_t> RequestIndices() const;
    std::size_t RequestCount() const; // every request since construction or ClearLog
    std::size_t EraseCount() const;
    std::vector<std::string> Errors() const; // one line per request that was not taken
    // How the requests broke the loader's framing, one line each: a payload other than 68
    // bytes, bytes other than zero after the text's first zero, an erase request whose text
    // is not all zero. No panel ever sends such a request: a test against the board expects
    // none. Kept until the boot loader goes (ClearLog leaves them).
    std::vector<std::string> FramingErrors() const;
    // The same, taken off the list: a test that breaks the framing on purpose takes them.
    std::vector<std::string> TakeFramingErrors();
    // What the records held that a HEX tool never writes, one line each: an address or
    // end-of-file record with a non-zero offset field, a data record after the end-of-file
    // record. Tests that stream odd files on purpose read it where they mean to.
    std::vector<std::string> RecordFindings() const;
    void ClearLog();
    // One line per erase, per line that was not taken and per image written.
    void SetLog(LogSink sink);

    // ---- Faults ----------------------------------------------------------------------------

    // Applies `fault` to the next `count` requests whose index is `atIndex` (or every request
    // for EVERY_REQUEST). The oldest fault that matches a request is the one used.
    void AddFault(std::int32_t atIndex, BootFault fault, std::size_t count = 1);
    void ClearFaults();

private:
    struct PendingFault {
        std::int32_t atIndex;
        BootFault fault;
        std::size_t count;
    };

    std::optional<BootFault> TakeFaultLocked(std::int32_t index);
    // Applies a parsed record; false (and `error`) when it is refused.
    bool ApplyLocked(const HexRecord& record, std::string& error, std::vector<std::string>& out);
    void EraseLocked();
    std::vector<std::uint8_t> ImageLocked() const;
    void WriteImageLocked(std::vector<std::string>& out);
    void AppendLogLocked(BootLogEntry entry);
    void CheckFramingLocked(const std::uint8_t* payload, std::size_t size);
    void CheckRecordLocked(std::int32_t index, const HexRecord& record);

    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::uint8_t> m_image;
    std::uint32_t m_base = 0; // from the last 02 or 04 record
    bool m_segmented = false; // the base came from an 02 record
    std::optional<std::uint32_t> m_start;
    bool m_complete = false;
    std::string m_imageOutput;
    std::deque<BootLogEntry> m_log;
    std::size_t m_requests = 0;
    std::size_t m_erases = 0;
    std::vector<PendingFault> m_faults;
    std::vector<std::string> m_framingErrors;
    std::vector<std::string> m_recordFindings;
    LogSink m_sink;
};

} // namespace sim
