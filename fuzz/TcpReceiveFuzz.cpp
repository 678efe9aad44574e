// The TCP link's receiving side: CIOBoardTCP::Exchange, one step at a time without a worker,
// on a real socket pair whose far end sends the fuzz bytes as the board's whole stream and then
// stops sending. Whatever the stream holds (stray bytes, wrong magic, any type and size,
// payloads cut short), every step returns without waiting for more and sends exactly one whole
// request frame while connected; the stored replies keep their fixed lengths and come from
// frames that are in the stream.
// When every header of the stream starts where the frame before it ended, the stream means one
// thing only: then a model of the link (frame by frame, one per step, payload kept to
// 128 bytes; the image and output block by the record rules of ReferenceImage.h, not by the
// product's codec) must agree with the link after every step, in what it sent and in what it
// stored.
//
// Input: byte 0 the flags below, the rest the board's stream.

#include "FuzzSupport.h"
#include "ReferenceImage.h"

#include "board/IOBoardTCP.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

using fuzzsupport::ImageSnapshot;
using fuzzsupport::Require;

namespace {

constexpr std::uint8_t FLAG_MONITOR_ONLY = 0x01;
constexpr std::uint8_t FLAG_RUNNING = 0x02; // the first status was decoded earlier
constexpr std::size_t STREAM_START = 1;
// The link is handed a connected socket and stops being stepped once it loses it, so it never
// dials; the address is loopback all the same.
constexpr std::int32_t PORT_NEVER_DIALLED = 0;
const char* const LOOPBACK = "127.0.0.1";
// Each step that finds data consumes at least a header; two more steps meet the closed stream.
constexpr std::size_t STEPS_AFTER_STREAM = 2;
constexpr std::size_t FIRMWARE_TEXT_SIZE = 12;
constexpr std::size_t HARDWARE_TEXT_SIZE = 40;
// The stream is complete before the first step: no step has anything to wait for. Anything
// near the frame bound is a hang.
constexpr auto STEP_LIMIT = net::FRAME_BOUND / 2;
// The most frames one step reads while more bytes wait.
constexpr std::size_t STEP_FRAMES = 8;

using Bytes = std::vector<std::uint8_t>;

// The frame layout as the board protocol describes it, read and written here with the model's
// own code, never the link's: a 12-byte header of three 32-bit little-endian words (magic
// 56 34 22 11, type, size), a step keeps the first 128 payload bytes, and a frame announcing
// more than 64 KiB is a broken stream.
constexpr std::uint32_t MAGIC = 0x11223456;
constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t KEPT_PAYLOAD = 128;
constexpr std::size_t SIZE_LIMIT = 64 * 1024;
constexpr std::uint32_t TYPE_STATUS_REQUEST = 1;
constexpr std::uint32_t TYPE_STATUS = 2;
constexpr std::uint32_t TYPE_SET_OUTPUTS = 3;
constexpr std::uint32_t TYPE_CONFIG_REPLY = 13;
constexpr std::uint32_t TYPE_IDENTIFICATION_REPLY = 14;

struct Header {
    std::uint32_t magic = 0;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
};

std::uint32_t Word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Header ReadHeader(const std::uint8_t* p) {
    return {Word(p), Word(p + 4), Word(p + 8)};
}

struct StreamFrame {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, KEPT_PAYLOAD> payload{}; // what the step keeps, zero beyond
};

struct FramedStream {
    std::vector<StreamFrame> frames;
    bool endsBroken = false;      // a payload cut short by the close, or a frame over the limit
    std::uint32_t brokenType = 0; // the type in that frame's header
};

// The frames of a stream whose headers all start where the frame before ended; nothing when a
// header lacks the magic, since then the link's way of finding the next frame decides.
std::optional<FramedStream> SplitFrames(const std::uint8_t* stream, std::size_t size) {
    FramedStream s;
    std::size_t p = 0;
    while (size - p >= HEADER_SIZE) {
        const Header h = ReadHeader(stream + p);
        if (h.magic != MAGIC) {
            return std::nullopt;
        }
        const std::size_t payloadStart = p + HEADER_SIZE;
        if (h.size > SIZE_LIMIT || size - payloadStart < h.size) {
            s.endsBroken = true;
            s.brokenType = h.type;
            break;
        }
        StreamFrame f;
        f.type = h.type;
        f.size = h.size;
        const std::size_t kept = std::min<std::size_t>(h.size, KEPT_PAYLOAD);
        std::copy(stream + payloadStart, stream + payloadStart + kept, f.payload.begin());
        s.frames.push_back(f);
        p = payloadStart + h.size;
    }
    return s;
}

void PutHeader(std::uint8_t* out, std::uint32_t type, std::uint32_t size) {
    const std::uint32_t words[] = {MAGIC, type, size};
    for (std::size_t w = 0; w < 3; ++w) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
        }
    }
}

// The link as its frames describe it, over a reference image of its own.
class LinkModel {
public:
    LinkModel(bool monitorOnly, bool firstRead) : m_monitorOnly(monitorOnly) {
        m_image.firstRead = firstRead;
    }

    // The frame the next step sends: a lone status request, or the output block in a
    // set-outputs frame.
    Bytes NextSend() {
        ++m_stepsSent;
        m_block.reset();
        if (m_image.firstRead || m_monitorOnly) {
            Bytes frame(HEADER_SIZE);
            PutHeader(frame.data(), TYPE_STATUS_REQUEST, 0);
            return frame;
        }
        Bytes frame(HEADER_SIZE + fuzzreference::BLOCK_SIZE);
        PutHeader(frame.data(), TYPE_SET_OUTPUTS, fuzzreference::BLOCK_SIZE);
        const auto block = m_image.Block(true);
        std::copy(block.begin(), block.end(), frame.begin() + HEADER_SIZE);
        m_block = block;
        return frame;
    }

    // Every frame but a configuration or identification reply answers a step request, as
    // soon as its header is in; never more of them than requests went out.
    void CountHeader(std::uint32_t type) {
        if (type != TYPE_CONFIG_REPLY && type != TYPE_IDENTIFICATION_REPLY) {
            m_answers = std::min(m_answers + 1, m_stepsSent);
        }
    }

    // The step met the end of the stream (its close, or a frame that breaks it): if its own
    // answer had not come, its frame may never have reached the board, and the single blinks
    // it carried go out again.
    void StepMetTheEnd() {
        if (m_answers < m_stepsSent && m_block) {
            m_image.PutBackOneShots(*m_block);
        }
    }

    // Status, configuration and identification replies are handled; every other frame is
    // dropped.
    void Handle(const StreamFrame& f) {
        CountHeader(f.type);
        if (f.size == 0) {
            return;
        }
        const auto* text = reinterpret_cast<const char*>(f.payload.data());
        switch (f.type) {
        case TYPE_STATUS:
            m_image.Decode(f.payload.data(), f.size, KEPT_PAYLOAD);
            m_bUpdated = true;
            break;
        case TYPE_CONFIG_REPLY:
            // A reply shorter than the record is no record and leaves the last one.
            if (f.size >= m_config.size()) {
                std::copy_n(f.payload.begin(), m_config.size(), m_config.begin());
            }
            break;
        case TYPE_IDENTIFICATION_REPLY:
            m_firmware.assign(text, FIRMWARE_TEXT_SIZE);
            m_hardware.assign(text + FIRMWARE_TEXT_SIZE, HARDWARE_TEXT_SIZE);
            break;
        default:
            break;
        }
    }

    void Compare(CIOBoardTCP& link) {
        m_image.RequireSameAs(ImageSnapshot::Of(link), "tcp_receive");
        Require(link.m_bUpdated == m_bUpdated, "m_bUpdated follows the status frames");
        std::lock_guard<std::mutex> hold(link.m_replyLock);
        Require(std::equal(m_config.begin(), m_config.end(), link.m_pConfig.get()),
                "the configuration is the last configuration reply");
        Require(link.m_strFirmware == m_firmware && link.m_strHardware == m_hardware,
                "the identification is the last identification reply");
    }

private:
    fuzzreference::Image m_image;
    bool m_monitorOnly = false;
    bool m_bUpdated = false;
    std::array<std::uint8_t, 28> m_config{};
    std::string m_firmware;
    std::string m_hardware;
    std::size_t m_stepsSent = 0;
    std::size_t m_answers = 0;
    std::optional<std::array<std::uint8_t, fuzzreference::BLOCK_SIZE>> m_block; // this step's
};

// Checks the frame one step sent: a lone status request, or an output frame with the output
// block, whichever the link's state before the step asks for.
void CheckSentFrame(const Bytes& sent, bool statusRequest) {
    Require(sent.size() >= HEADER_SIZE, "a connected step sends a whole header");
    const Header header = ReadHeader(sent.data());
    Require(header.magic == MAGIC, "sent frames carry the magic");
    if (statusRequest) {
        Require(header.type == TYPE_STATUS_REQUEST && header.size == 0 &&
                    sent.size() == HEADER_SIZE,
                "first read and monitoring send a lone status request");
        return;
    }
    Require(header.type == TYPE_SET_OUTPUTS && header.size == fuzzreference::BLOCK_SIZE &&
                sent.size() == HEADER_SIZE + fuzzreference::BLOCK_SIZE,
            "a running step sends one output frame");
    // A1 16, the sixteen codes, then A5 4 and the two PWM words.
    const std::uint8_t* block = sent.data() + HEADER_SIZE;
    Require(block[0] == 0xA1 && block[1] == 16 && block[18] == 0xA5 && block[19] == 4,
            "the output block's records");
}

// Is `value` the start of the payload of some frame of `type` in the stream (zeros where the
// payload ends first)? Any frame the link handles began with a whole header somewhere in it.
bool Witnessed(const std::uint8_t* stream, std::size_t size, std::uint32_t type,
               const std::uint8_t* value, std::size_t valueSize) {
    for (std::size_t p = 0; p + HEADER_SIZE <= size; ++p) {
        const Header h = ReadHeader(stream + p);
        if (h.magic != MAGIC || h.type != type || h.size == 0 || h.size > SIZE_LIMIT) {
            continue;
        }
        const std::size_t start = p + HEADER_SIZE;
        const std::size_t taken =
            std::min({static_cast<std::size_t>(h.size), valueSize, size - start});
        std::vector<std::uint8_t> expected(valueSize, 0);
        std::copy(stream + start, stream + start + taken, expected.begin());
        if (std::equal(expected.begin(), expected.end(), value)) {
            return true;
        }
    }
    return false;
}

bool HasFrame(const std::uint8_t* stream, std::size_t size, std::uint32_t type) {
    for (std::size_t p = 0; p + HEADER_SIZE <= size; ++p) {
        const Header h = ReadHeader(stream + p);
        if (h.magic == MAGIC && h.type == type && h.size != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < STREAM_START) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool monitorOnly = (flags & FLAG_MONITOR_ONLY) != 0;
    fuzzsupport::SocketPair board;
    CIOBoardTCP link(PORT_NEVER_DIALLED, false, monitorOnly, LOOPBACK);
    if (flags & FLAG_RUNNING) {
        link.m_bFirstRead = false;
    }
    link.m_socket = board.ReleaseNear();
    link.m_bConnected = true;
    board.SendAllThenEnd(data + STREAM_START, size - STREAM_START);

    const std::uint8_t* stream = data + STREAM_START;
    const std::size_t streamSize = size - STREAM_START;
    const std::optional<FramedStream> framed = SplitFrames(stream, streamSize);
    std::optional<LinkModel> model;
    if (framed) {
        model.emplace(monitorOnly, link.m_bFirstRead);
    }

    std::size_t nextFrame = 0;
    const ImageSnapshot initial = ImageSnapshot::Of(link);
    const std::size_t steps = streamSize / HEADER_SIZE + STEPS_AFTER_STREAM;
    for (std::size_t step = 0; step < steps && link.m_bConnected; ++step) {
        const bool statusRequest = link.m_bFirstRead || link.m_bMonitorOnly;
        const std::optional<Bytes> expected =
            model ? std::optional<Bytes>(model->NextSend()) : std::nullopt;
        const auto begin = std::chrono::steady_clock::now();
        link.Exchange();
        Require(std::chrono::steady_clock::now() - begin < STEP_LIMIT,
                "a step on a complete stream returns at once");
        const Bytes sent = board.TakeSent();
        CheckSentFrame(sent, statusRequest);
        if (model) {
            Require(sent == *expected, "the step sends the frame its image asks for");
            // Every byte of the stream waits before the first step: a step reads on while
            // bytes wait, up to eight frames.
            std::size_t n = 0;
            for (; n < STEP_FRAMES && nextFrame < framed->frames.size(); ++n) {
                model->Handle(framed->frames[nextFrame++]);
            }
            // Short of the frame limit, the step read on to the end of the stream.
            if (n < STEP_FRAMES) {
                if (framed->endsBroken) {
                    model->CountHeader(framed->brokenType);
                }
                model->StepMetTheEnd();
            }
            model->Compare(link);
        }
    }
    if (framed && framed->endsBroken) {
        Require(!link.m_bConnected, "a frame cut short or over the limit closes the connection");
    }

    const ImageSnapshot after = ImageSnapshot::Of(link);
    Require(after.counts == initial.counts && after.monitorOnly == initial.monitorOnly,
            "counts and monitor mode untouched");
    Require(!link.m_bFirstRead || !link.m_bUpdated, "a decoded status ends the first read");
    Require(!link.m_bUpdated || HasFrame(stream, streamSize, TYPE_STATUS),
            "only a status frame with a payload updates the image");

    std::lock_guard<std::mutex> hold(link.m_replyLock);
    const bool noIdentification = link.m_strFirmware.empty() && link.m_strHardware.empty();
    Require(noIdentification || (link.m_strFirmware.size() == FIRMWARE_TEXT_SIZE &&
                                 link.m_strHardware.size() == HARDWARE_TEXT_SIZE),
            "the identification texts are 12 and 40 characters");
    if (!noIdentification) {
        const std::string texts = link.m_strFirmware + link.m_strHardware;
        Require(Witnessed(stream, streamSize, TYPE_IDENTIFICATION_REPLY,
                          reinterpret_cast<const std::uint8_t*>(texts.data()), texts.size()),
                "the identification texts are the payload of an identification frame");
    }
    const std::uint8_t* config = link.m_pConfig.get();
    const bool configZero =
        std::all_of(config, config + link.m_nConfigLength, [](std::uint8_t b) { return b == 0; });
    Require(configZero ||
                Witnessed(stream, streamSize, TYPE_CONFIG_REPLY, config, link.m_nConfigLength),
            "the configuration is the payload of a configuration frame");
    return 0;
}
