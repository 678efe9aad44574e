/*
 * Plays the flashing side of a simulated board: a request carries a line index and a text field,
 * and the text is decoded as one Intel HEX record and applied to an image in memory. Handle drives
 * the path: framing checks, a possible injected fault, erase or parse and apply, then a reply and
 * a log entry. Data records land relative to the base set by earlier address records, so lines
 * must arrive in file order. One mutex guards a loader's state, and the methods ending in Locked
 * rely on the caller holding it. Framing errors left at destruction move to a process-wide list
 * with its own mutex.
 */
#include "sim/SimBootLoader.h"

#include "sim/SimServer.h"
#include "sim/Wire.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace sim {

namespace {

constexpr std::size_t INDEX_SIZE = 4;
constexpr std::size_t TEXT_SIZE = 64;
// Every request carries its index and the whole text field.
constexpr std::size_t REQUEST_PAYLOAD_SIZE = INDEX_SIZE + TEXT_SIZE;
// count, offset (two bytes), type, checksum: the bytes of a record besides its data.
constexpr std::size_t RECORD_OVERHEAD = 5;
constexpr std::size_t HEX_DIGITS_PER_BYTE = 2;
constexpr std::uint32_t SEGMENT_SHIFT = 4;
constexpr std::uint32_t LINEAR_SHIFT = 16;
constexpr std::uint32_t OFFSET_MASK = 0xFFFF;
constexpr std::uint8_t ERASED = 0xFF;
// A reply that the loader takes whole may still be followed by bytes of the same frame; they
// read like the start of another reply, so a loader that leaves them in the stream is caught.
constexpr std::uint8_t FAKE_REPLY_START[] = {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11};

// Gives 0 to 15 for a hex digit of either case, so 'b' gives 11. Any other character gives -1,
// which ParseHexRecord tests before it combines two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The reason is optional, as ParseHexRecord defaults its error pointer to null.
bool Fail(std::string* error, const char* why) {
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

// The size of the data an address record must carry, or nothing for a free size.
std::optional<std::size_t> FixedDataSize(std::uint8_t type) {
    switch (type) {
    case HEX_END_OF_FILE:
        return 0;
    case HEX_EXTENDED_SEGMENT:
    case HEX_EXTENDED_LINEAR:
        return 2;
    case HEX_START_SEGMENT:
    case HEX_START_LINEAR:
        return 4;
    default:
        // Data records and unknown types both end up here, so ParseHexRecord has to reject unknown
        // types before it relies on this answer.
        return std::nullopt;
    }
}

// The first byte ends up highest: 08 00 gives 0x0800. The value holds four bytes, and
// FixedDataSize limits the records passed here to two or four.
std::uint32_t BigEndian(const std::vector<std::uint8_t>& data) {
    std::uint32_t value = 0;
    for (const std::uint8_t b : data) {
        value = (value << 8) | b;
    }
    return value;
}

// The size field is taken from the payload itself, so header and payload agree even in a faulty
// reply.
std::vector<std::uint8_t> ReplyFrame(std::uint32_t magic, std::uint32_t type,
                                     const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame =
        MakeHeader(magic, type, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// The cast keeps the bit pattern of a negative index, so the erase index -1 goes out as four 0xFF
// bytes.
std::vector<std::uint8_t> IndexBytes(std::int32_t index) {
    std::vector<std::uint8_t> bytes(INDEX_SIZE);
    PutU32LE(bytes.data(), static_cast<std::uint32_t>(index));
    return bytes;
}

// Only the reply is shaped here. By the time it runs, Handle has already applied or refused the
// line, so a wrong answer does not undo what the line did to the image.
std::vector<std::uint8_t> BuildReply(std::int32_t index, const std::optional<BootFault>& fault) {
    if (!fault) {
        return ReplyFrame(FRAME_MAGIC, MSG_BOOT, IndexBytes(index));
    }
    switch (fault->kind) {
    case BootFaultKind::AnswerIndex:
        return ReplyFrame(FRAME_MAGIC, MSG_BOOT, IndexBytes(fault->index));
    case BootFaultKind::ZeroSize:
        return MakeHeader(FRAME_MAGIC, MSG_BOOT, 0);
    case BootFaultKind::ForeignType:
        return ReplyFrame(FRAME_MAGIC, MSG_STATUS, IndexBytes(index));
    case BootFaultKind::WrongMagic:
        return ReplyFrame(WRONG_MAGIC, MSG_BOOT, IndexBytes(index));
    case BootFaultKind::PayloadSize: {
        std::vector<std::uint8_t> payload = IndexBytes(index);
        // A size below INDEX_SIZE cuts the index short and the loop below does not run. With size
        // 14, bytes 4 to 11 take the eight pattern bytes and bytes 12 and 13 start the pattern
        // again.
        payload.resize(fault->size);
        for (std::size_t i = INDEX_SIZE; i < payload.size(); ++i) {
            payload[i] = FAKE_REPLY_START[(i - INDEX_SIZE) % sizeof FAKE_REPLY_START];
        }
        return ReplyFrame(FRAME_MAGIC, MSG_BOOT, payload);
    }
    case BootFaultKind::DropConnection:
    case BootFaultKind::Withhold:
        break;
    }
    // Empty bytes mean that nothing is sent.
    return {};
}

std::string Hex32(std::uint32_t value) {
    // Ten characters and the terminating zero fit in this buffer.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// Checks run from the outside in: digits, minimum length, count, checksum, then type and data
// size. For example 0300300002337A1E is 8 bytes, which is 5 of overhead plus the count of 3; it
// decodes to offset 0x0030, type 0 and data 02 33 7A.
std::optional<HexRecord> ParseHexRecord(std::string_view text, std::string* error) {
    if (text.size() % HEX_DIGITS_PER_BYTE != 0) {
        Fail(error, "odd number of characters");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / HEX_DIGITS_PER_BYTE);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[HEX_DIGITS_PER_BYTE * i]);
        const int low = HexValue(text[HEX_DIGITS_PER_BYTE * i + 1]);
        if (high < 0 || low < 0) {
            Fail(error, "not a hex digit");
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // Also catches empty text, and must come before the count byte is read from bytes[0].
    if (bytes.size() < RECORD_OVERHEAD) {
        Fail(error, "record too short");
        return std::nullopt;
    }
    const std::size_t count = bytes[0];
    if (bytes.size() != RECORD_OVERHEAD + count) {
        Fail(error, "byte count does not match the record");
        return std::nullopt;
    }
    // The checksum byte is the two's complement of the others, so the sum of all bytes, cut to 8
    // bits, must be 0. In the example above the sum is 0x100, which leaves 0.
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    if (sum != 0) {
        Fail(error, "checksum");
        return std::nullopt;
    }
    HexRecord record;
    record.offset = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(count));
    if (record.type > HEX_START_LINEAR) {
        Fail(error, "unknown record type");
        return std::nullopt;
    }
    const auto fixed = FixedDataSize(record.type);
    if (fixed && *fixed != count) {
        Fail(error, "wrong data size for the record type");
        return std::nullopt;
    }
    return record;
}

// Parsing, applying, logging and even writing the image file happen under one lock, so requests
// from several connections are handled one after another. Messages are collected in out and passed
// to the sink after the lock is released.
SimBootLoader::Reply SimBootLoader::Handle(const std::uint8_t* payload, std::size_t size) {
    std::vector<std::string> out;
    Reply reply;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        CheckFramingLocked(payload, size);
        if (payload == nullptr || size < INDEX_SIZE) {
            // No index to answer with: a board ignores such a request.
            ++m_requests;
            BootLogEntry entry;
            // The entry carries -1 although nothing was erased, so RequestIndices shows it like an
            // erase; in the log, taken stays false. No pending fault is used up either.
            entry.index = BOOT_ERASE_INDEX;
            entry.error = "request without a line index";
            out.push_back(entry.error);
            AppendLogLocked(std::move(entry));
        } else {
            BootLogEntry entry;
            entry.index = static_cast<std::int32_t>(GetU32LE(payload));
            // The size is at least INDEX_SIZE in this branch, so the subtraction below cannot
            // wrap. Bytes past the text field are left out of the line.
            const std::size_t textEnd = std::min(size, INDEX_SIZE + TEXT_SIZE);
            const auto* text = reinterpret_cast<const char*>(payload + INDEX_SIZE);
            entry.text.assign(text, textEnd - INDEX_SIZE);
            // Without a zero byte find returns npos, the largest value, and min then keeps the
            // whole text.
            entry.text.resize(std::min(entry.text.find('\0'), entry.text.size()));
            ++m_requests;
            // The fault is taken before the line is looked at, so a line that later fails to parse
            // still uses up one count.
            const std::optional<BootFault> fault = TakeFaultLocked(entry.index);
            entry.faulted = fault.has_value();
            if (fault && fault->kind == BootFaultKind::DropConnection) {
                entry.error = "connection dropped";
                reply.dropConnection = true;
            } else if (entry.index == BOOT_ERASE_INDEX) {
                EraseLocked();
                entry.taken = true;
                out.push_back("boot loader: erased");
            } else if (const auto record = ParseHexRecord(entry.text, &entry.error)) {
                // Must run before ApplyLocked, since it compares the record with the state left by
                // earlier ones. Its findings do not stop the record from being applied.
                CheckRecordLocked(entry.index, *record);
                entry.taken = ApplyLocked(*record, entry.error, out);
            }
            if (!entry.taken && !reply.dropConnection) {
                out.push_back("boot loader: line " + std::to_string(entry.index) + " \"" +
                              entry.text + "\": " + entry.error);
            }
            if (!reply.dropConnection) {
                reply.bytes = BuildReply(entry.index, fault);
            }
            AppendLogLocked(std::move(entry));
        }
    }
    // The sink is copied under the lock but called without it, so a sink may call back into this
    // loader without deadlocking on the non-recursive mutex.
    LogSink sink;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        sink = m_sink;
    }
    if (sink) {
        for (const std::string& line : out) {
            sink(line);
        }
    }
    return reply;
}

bool SimBootLoader::ApplyLocked(const HexRecord& record, std::string& error,
                                std::vector<std::string>& out) {
    switch (record.type) {
    case HEX_DATA: {
        // An empty data record is accepted and changes nothing. Returning here also keeps
        // minmax_element from yielding end iterators that would be dereferenced.
        if (record.data.empty()) {
            return true;
        }
        // All addresses are worked out before the first write, so a refused record leaves the
        // image untouched.
        std::vector<std::uint32_t> addresses(record.data.size());
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            const std::uint32_t offset = record.offset + static_cast<std::uint32_t>(i);
            // After a segment record the offset wraps within 64 KiB: with base 0x10000 and offset
            // 0xFFFF, the second byte goes to 0x10000. After a linear record it runs on, to
            // 0x20000 in the same case.
            addresses[i] = m_segmented ? m_base + (offset & OFFSET_MASK) : m_base + offset;
        }
        // Wrapping can put the lowest address in the middle of the record, so the first and last
        // entries would not do as the bounds.
        const auto [low, high] = std::minmax_element(addresses.begin(), addresses.end());
        const std::uint32_t lowest =
            m_image.empty() ? *low : std::min(*low, m_image.begin()->first);
        const std::uint32_t highest =
            m_image.empty() ? *high : std::max(*high, m_image.rbegin()->first);
        // The span is highest - lowest + 1, hence >=. With lowest 0, address 0x00FFFFFF is
        // accepted and 0x01000000 refused. A linear address that wraps past 32 bits is refused
        // too, as the record then spans nearly the whole address range.
        if (highest - lowest >= IMAGE_SPAN_MAX) {
            error = "outside the flash";
            return false;
        }
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            m_image[addresses[i]] = record.data[i];
        }
        return true;
    }
    case HEX_END_OF_FILE:
        m_complete = true;
        WriteImageLocked(out);
        return true;
    case HEX_EXTENDED_SEGMENT:
        // Segment 0x1000 gives base 0x10000, while the same value in a linear record gives
        // 0x10000000. Both kinds replace the previous base rather than add to it.
        m_base = BigEndian(record.data) << SEGMENT_SHIFT;
        m_segmented = true;
        return true;
    case HEX_EXTENDED_LINEAR:
        m_base = BigEndian(record.data) << LINEAR_SHIFT;
        m_segmented = false;
        return true;
    case HEX_START_SEGMENT:
    case HEX_START_LINEAR:
        m_start = BigEndian(record.data);
        return true;
    default:
        error = "unknown record type";
        return false;
    }
}

// Only records what is odd; Handle goes on with the request whatever is found here.
void SimBootLoader::CheckFramingLocked(const std::uint8_t* payload, std::size_t size) {
    if (size != REQUEST_PAYLOAD_SIZE) {
        m_framingErrors.push_back("request payload of " + std::to_string(size) + " bytes, not " +
                                  std::to_string(REQUEST_PAYLOAD_SIZE));
    }
    if (payload == nullptr || size < INDEX_SIZE) {
        return;
    }
    const auto index = static_cast<std::int32_t>(GetU32LE(payload));
    const std::uint8_t* text = payload + INDEX_SIZE;
    const std::size_t textSize = std::min(size, REQUEST_PAYLOAD_SIZE) - INDEX_SIZE;
    const std::uint8_t* firstZero = std::find(text, text + textSize, 0);
    // Only a non-zero first byte is caught here. An erase text that starts with zero and has other
    // bytes later falls through to the next check. Text without any zero leaves that check an
    // empty range, so a full-length line passes.
    if (index == BOOT_ERASE_INDEX && firstZero != text) {
        m_framingErrors.push_back("erase request whose text is not all zero");
    } else if (std::any_of(firstZero, text + textSize, [](std::uint8_t b) { return b != 0; })) {
        m_framingErrors.push_back("line " + std::to_string(index) +
                                  ": bytes other than zero after the text's first zero");
    }
}

// Start address records are not examined for their offset field, and ApplyLocked ignores that
// field in them as well.
void SimBootLoader::CheckRecordLocked(std::int32_t index, const HexRecord& record) {
    const std::string line = "line " + std::to_string(index) + ": ";
    const bool address = record.type == HEX_EXTENDED_SEGMENT ||
                         record.type == HEX_EXTENDED_LINEAR || record.type == HEX_END_OF_FILE;
    if (address && record.offset != 0) {
        m_recordFindings.push_back(line + "record of type " + std::to_string(record.type) +
                                   " with a non-zero offset field");
    }
    if (record.type == HEX_DATA && m_complete) {
        m_recordFindings.push_back(line + "data record after the end-of-file record");
    }
}

std::vector<std::string> SimBootLoader::FramingErrors() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_framingErrors;
}

std::vector<std::string> SimBootLoader::TakeFramingErrors() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return std::exchange(m_framingErrors, {});
}

namespace {

// Outlives the single loaders, so it needs a mutex apart from theirs: several loaders may be
// destroyed on different threads.
std::mutex g_unclaimedMutex;
std::vector<std::string> g_unclaimed;

} // namespace

std::vector<std::string> TakeUnclaimedFramingErrors() {
    const std::lock_guard<std::mutex> guard(g_unclaimedMutex);
    return std::exchange(g_unclaimed, {});
}

// Does not take m_mutex, so no other thread may still be using the loader. Errors already removed
// by TakeFramingErrors are not handed over again.
SimBootLoader::~SimBootLoader() {
    const std::lock_guard<std::mutex> guard(g_unclaimedMutex);
    g_unclaimed.insert(g_unclaimed.end(), m_framingErrors.begin(), m_framingErrors.end());
}

std::vector<std::string> SimBootLoader::RecordFindings() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_recordFindings;
}

// Resets the base as well as the image, so a new transfer starts at address 0 until an address
// record arrives. Findings, framing errors, log and pending faults stay.
void SimBootLoader::EraseLocked() {
    m_image.clear();
    m_base = 0;
    m_segmented = false;
    m_start.reset();
    m_complete = false;
    ++m_erases;
}

std::vector<std::uint8_t> SimBootLoader::ImageLocked() const {
    if (m_image.empty()) {
        return {};
    }
    const std::uint32_t base = m_image.begin()->first;
    // The difference of the addresses is one less than the size: bytes at 0x100 and 0x103 give
    // four bytes, with the two between them left as ERASED. ApplyLocked's span limit bounds this
    // allocation.
    std::vector<std::uint8_t> image(m_image.rbegin()->first - base + std::size_t{1}, ERASED);
    for (const auto& [address, value] : m_image) {
        image[address - base] = value;
    }
    return image;
}

void SimBootLoader::WriteImageLocked(std::vector<std::string>& out) {
    if (m_imageOutput.empty()) {
        return;
    }
    const std::vector<std::uint8_t> image = ImageLocked();
    // The deleter closes the file on return and is not called when fopen gave null.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(m_imageOutput.c_str(), "wb"), &std::fclose);
    // Flushing before the result is reported brings out write errors that buffering would
    // otherwise hide.
    const bool written = file != nullptr &&
                         std::fwrite(image.data(), 1, image.size(), file.get()) == image.size() &&
                         std::fflush(file.get()) == 0;
    if (written) {
        out.push_back("boot loader: image of " + std::to_string(image.size()) + " bytes from " +
                      Hex32(m_image.empty() ? 0 : m_image.begin()->first) + " written to " +
                      m_imageOutput);
    } else {
        out.push_back("boot loader: cannot write the image to " + m_imageOutput);
    }
}

void SimBootLoader::AppendLogLocked(BootLogEntry entry) {
    m_log.push_back(std::move(entry));
    if (m_log.size() > BOOT_LOG_MAX) {
        m_log.pop_front();
    }
}

// Searches in the order faults were added, so the first match wins even when a later one names the
// exact index.
std::optional<BootFault> SimBootLoader::TakeFaultLocked(std::int32_t index) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->atIndex != EVERY_REQUEST && it->atIndex != index) {
            continue;
        }
        // Copied first, because erasing the entry invalidates the iterator.
        const BootFault fault = it->fault;
        if (it->count != FAULT_FOREVER && --it->count == 0) {
            m_faults.erase(it);
        }
        return fault;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> SimBootLoader::Image() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return ImageLocked();
}

std::uint32_t SimBootLoader::ImageBase() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_image.empty() ? 0 : m_image.begin()->first;
}

std::optional<std::uint32_t> SimBootLoader::StartAddress() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_start;
}

bool SimBootLoader::Complete() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_complete;
}

void SimBootLoader::SetImageOutput(std::string path) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_imageOutput = std::move(path);
}

std::vector<BootLogEntry> SimBootLoader::Log() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return {m_log.begin(), m_log.end()};
}

std::vector<std::int32_t> SimBootLoader::RequestIndices() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::int32_t> indices;
    indices.reserve(m_log.size());
    for (const BootLogEntry& entry : m_log) {
        indices.push_back(entry.index);
    }
    return indices;
}

// Counts on past BOOT_LOG_MAX, so it can exceed the number of entries in the log.
std::size_t SimBootLoader::RequestCount() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

std::size_t SimBootLoader::EraseCount() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_erases;
}

// Built from the kept log entries, so errors of requests that have dropped out of it are gone.
// Dropped connections are included.
std::vector<std::string> SimBootLoader::Errors() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> errors;
    for (const BootLogEntry& entry : m_log) {
        if (!entry.taken) {
            errors.push_back("line " + std::to_string(entry.index) + ": " + entry.error);
        }
    }
    return errors;
}

// Image, pending faults and record findings are kept; only the log and the two counters start
// again.
void SimBootLoader::ClearLog() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_log.clear();
    m_requests = 0;
    m_erases = 0;
}

void SimBootLoader::SetLog(LogSink sink) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_sink = std::move(sink);
}

void SimBootLoader::AddFault(std::int32_t atIndex, BootFault fault, std::size_t count) {
    // A stored count of 0 would wrap to FAULT_FOREVER when TakeFaultLocked decrements it, turning
    // no fault into a permanent one.
    if (count == 0) {
        return;
    }
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_faults.push_back({atIndex, fault, count});
}

void SimBootLoader::ClearFaults() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_faults.clear();
}

} // namespace sim
