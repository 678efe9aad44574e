/*
 * Records connections as a pcapng file by making up the IPv4/TCP packets around the bytes it is
 * given. The constructor writes the two leading blocks; after that Opened stores a flow and writes
 * a handshake, Segment cuts data into packets, and Closed writes the ending and drops the flow.
 * All three go through Packet, which builds one packet, advances the sender's sequence number and
 * puts the block out with Write. One mutex covers the file, the flows and the failure flag, and
 * Packet and Write expect it to be held already.
 */
#include "sim/SimCapture.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace sim {

namespace {

// pcapng blocks (all fields in the writer's byte order, which the byte-order magic tells).
constexpr std::uint32_t BLOCK_SECTION_HEADER = 0x0A0D0D0A;
constexpr std::uint32_t BLOCK_INTERFACE = 0x00000001;
constexpr std::uint32_t BLOCK_ENHANCED_PACKET = 0x00000006;
constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr std::uint16_t PCAPNG_MAJOR = 1;
constexpr std::uint16_t PCAPNG_MINOR = 0;
// The section length, a 64-bit -1 (unknown), as two words: the same in either order.
constexpr std::uint32_t SECTION_LENGTH_UNKNOWN = ~std::uint32_t{0};
constexpr std::size_t BLOCK_ALIGN = 4;
constexpr std::uint32_t SECTION_BLOCK_LENGTH = 28;   // no options
constexpr std::uint32_t INTERFACE_BLOCK_LENGTH = 20; // no options
constexpr std::size_t PACKET_BLOCK_FIXED = 32;       // the block's fields around the data
// Timestamps in microseconds: the interface block's default resolution.
constexpr std::uint32_t SNAP_LENGTH = 262144;

// Loopback framing: a 4-byte address family before the IPv4 header, in the writer's order.
constexpr std::uint16_t LINKTYPE_NULL = 0;
constexpr std::uint32_t LOOPBACK_AF_INET = 2;
constexpr std::size_t LOOPBACK_HEADER = 4;

constexpr std::size_t IP_HEADER = 20;
constexpr std::uint8_t IP_VERSION_IHL = 0x45; // IPv4, five words of header
constexpr std::uint16_t IP_DONT_FRAGMENT = 0x4000;
constexpr std::uint8_t IP_TTL = 64;
constexpr std::uint8_t IP_PROTOCOL_TCP = 6;
constexpr std::size_t IP_PACKET_MAX = 65535;

constexpr std::size_t TCP_HEADER = 20;
constexpr std::uint8_t TCP_DATA_OFFSET = (TCP_HEADER / 4) << 4;
constexpr std::uint8_t TCP_FIN = 0x01;
constexpr std::uint8_t TCP_SYN = 0x02;
constexpr std::uint8_t TCP_PSH = 0x08;
constexpr std::uint8_t TCP_ACK = 0x10;
constexpr std::uint16_t TCP_WINDOW = 65535;
// 65535 - 20 - 20 = 65495 data bytes, the most that keeps the IPv4 total length within its 16-bit
// field.
constexpr std::size_t SEGMENT_MAX = IP_PACKET_MAX - IP_HEADER - TCP_HEADER;

// Initial sequence numbers, apart for each connection and side so that no two flows look
// alike.
constexpr std::uint32_t CLIENT_ISN_BASE = 0x10000000;
constexpr std::uint32_t SERVER_ISN_BASE = 0x60000000;
constexpr std::uint32_t ISN_STRIDE = 0x00100000;

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, static_cast<std::uint16_t>(v >> 16));
    Put16(out, at + 2, static_cast<std::uint16_t>(v));
}

// The Internet checksum's running sum of 16-bit words (network order), an odd byte padded.
std::uint32_t SumWords(const std::uint8_t* data, std::size_t size, std::uint32_t sum) {
    // The sum cannot overflow 32 bits: the largest packet has fewer than 32768 words of at most
    // 65535 each, so the carries can wait for FoldChecksum.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    return sum;
}
std::uint16_t FoldChecksum(std::uint32_t sum) {
    // One pass can leave a new carry: 0x2FFFE gives 0xFFFE + 2 = 0x10000, the second pass gives 1,
    // and the result is 0xFFFE.
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::size_t Padded(std::size_t size) {
    // Rounds up to a multiple of 4: 45 gives 48, and 44 stays 44.
    return (size + BLOCK_ALIGN - 1) / BLOCK_ALIGN * BLOCK_ALIGN;
}

} // namespace

SimCapture::SimCapture(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
    if (m_file == nullptr) {
        return;
    }
    // Set before the first Write, because Write only ever clears it.
    m_good = true;
    struct {
        std::uint32_t type = BLOCK_SECTION_HEADER;
        std::uint32_t length = SECTION_BLOCK_LENGTH;
        std::uint32_t magic = BYTE_ORDER_MAGIC;
        std::uint16_t major = PCAPNG_MAJOR;
        std::uint16_t minor = PCAPNG_MINOR;
        std::uint32_t sectionLength[2] = {SECTION_LENGTH_UNKNOWN, SECTION_LENGTH_UNKNOWN};
        std::uint32_t lengthAgain = SECTION_BLOCK_LENGTH;
    } section;
    // The struct goes to the file as raw bytes, so padding between its members would shift the
    // fields; the assert rules that out.
    static_assert(sizeof section == SECTION_BLOCK_LENGTH);
    struct {
        std::uint32_t type = BLOCK_INTERFACE;
        std::uint32_t length = INTERFACE_BLOCK_LENGTH;
        std::uint16_t linkType = LINKTYPE_NULL;
        std::uint16_t reserved = 0;
        std::uint32_t snapLength = SNAP_LENGTH;
        std::uint32_t lengthAgain = INTERFACE_BLOCK_LENGTH;
    } interface;
    static_assert(sizeof interface == INTERFACE_BLOCK_LENGTH);
    std::lock_guard lock(m_mutex);
    Write(&section, sizeof section);
    Write(&interface, sizeof interface);
    std::fflush(m_file);
}

SimCapture::~SimCapture() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

bool SimCapture::Good() const {
    std::lock_guard lock(m_mutex);
    return m_good;
}

void SimCapture::Opened(std::uint64_t connection, const CaptureEndpoint& client,
                        const CaptureEndpoint& server) {
    std::lock_guard lock(m_mutex);
    Flow flow;
    flow.client = client;
    flow.server = server;
    // Unsigned arithmetic, which wraps. Connection 1 starts at 0x10100000 for the client and
    // 0x60100000 for the server.
    flow.clientNext = CLIENT_ISN_BASE + static_cast<std::uint32_t>(connection) * ISN_STRIDE;
    flow.serverNext = SERVER_ISN_BASE + static_cast<std::uint32_t>(connection) * ISN_STRIDE;
    // A reference into the map, so the sequence numbers that Packet advances are kept for later
    // segments. An id already present starts over.
    Flow& f = m_flows[connection] = flow;
    Packet(f, false, TCP_SYN, nullptr, 0);
    Packet(f, true, TCP_SYN | TCP_ACK, nullptr, 0);
    Packet(f, false, TCP_ACK, nullptr, 0);
}

void SimCapture::Segment(std::uint64_t connection, bool fromServer, const std::uint8_t* data,
                         std::size_t size) {
    std::lock_guard lock(m_mutex);
    // Data for a connection that was not opened, or is closed already, has no sequence numbers to
    // continue and is ignored.
    const auto it = m_flows.find(connection);
    if (it == m_flows.end()) {
        return;
    }
    // 70000 bytes become packets of 65495 and 4505; a size of 0 writes none.
    for (std::size_t at = 0; at < size; at += SEGMENT_MAX) {
        Packet(it->second, fromServer, TCP_PSH | TCP_ACK, data + at,
               std::min(SEGMENT_MAX, size - at));
    }
}

void SimCapture::Closed(std::uint64_t connection) {
    std::lock_guard lock(m_mutex);
    const auto it = m_flows.find(connection);
    if (it == m_flows.end()) {
        return;
    }
    // The server is shown closing first, whichever side ended the connection. Each FIN takes a
    // sequence number, so the last packet acknowledges one past the client's FIN.
    Packet(it->second, true, TCP_FIN | TCP_ACK, nullptr, 0);
    Packet(it->second, false, TCP_FIN | TCP_ACK, nullptr, 0);
    Packet(it->second, true, TCP_ACK, nullptr, 0);
    m_flows.erase(it);
}

void SimCapture::Packet(Flow& flow, bool fromServer, std::uint8_t flags, const std::uint8_t* data,
                        std::size_t size) {
    // After a failed write no packet is added behind a block that may be torn. The test also keeps
    // the null file of a failed open from being used.
    if (!m_good) {
        return;
    }
    const CaptureEndpoint& from = fromServer ? flow.server : flow.client;
    const CaptureEndpoint& to = fromServer ? flow.client : flow.server;
    // A reference, because the flow must remember the advance made below: a SYN moves the client
    // of connection 1 from 0x10100000 to 0x10100001.
    std::uint32_t& seq = fromServer ? flow.serverNext : flow.clientNext;
    const std::uint32_t ack = fromServer ? flow.clientNext : flow.serverNext;

    // Starts as zeros, which the fields not set below rely on, and so do both checksums: each is
    // summed while its own field is still zero.
    std::vector<std::uint8_t> packet(LOOPBACK_HEADER + IP_HEADER + TCP_HEADER + size);
    const std::uint32_t family = LOOPBACK_AF_INET; // the writer's order, as the blocks
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&family), LOOPBACK_HEADER, packet.begin());

    const std::size_t ip = LOOPBACK_HEADER;
    packet[ip] = IP_VERSION_IHL;
    Put16(packet, ip + 2, static_cast<std::uint16_t>(IP_HEADER + TCP_HEADER + size));
    Put16(packet, ip + 4, m_ipId++);
    Put16(packet, ip + 6, IP_DONT_FRAGMENT);
    packet[ip + 8] = IP_TTL;
    packet[ip + 9] = IP_PROTOCOL_TCP;
    Put32(packet, ip + 12, from.address);
    Put32(packet, ip + 16, to.address);
    // Comes after every other IPv4 header field, as the checksum covers them all.
    Put16(packet, ip + 10, FoldChecksum(SumWords(&packet[ip], IP_HEADER, 0)));

    const std::size_t tcp = ip + IP_HEADER;
    Put16(packet, tcp, from.port);
    Put16(packet, tcp + 2, to.port);
    Put32(packet, tcp + 4, seq);
    Put32(packet, tcp + 8, (flags & TCP_ACK) != 0 ? ack : 0);
    packet[tcp + 12] = TCP_DATA_OFFSET;
    packet[tcp + 13] = flags;
    Put16(packet, tcp + 14, TCP_WINDOW);
    if (size != 0) {
        std::copy_n(data, size, packet.begin() + static_cast<std::ptrdiff_t>(tcp + TCP_HEADER));
    }
    // Pseudo header: both addresses, the protocol and the TCP length.
    std::uint32_t sum = SumWords(&packet[ip + 12], 8, 0);
    // The pseudo header pairs a zero byte with the protocol byte, so this is the plain word 6.
    sum += IP_PROTOCOL_TCP;
    sum += static_cast<std::uint32_t>(TCP_HEADER + size);
    Put16(packet, tcp + 16, FoldChecksum(SumWords(&packet[tcp], TCP_HEADER + size, sum)));

    // SYN and FIN take one sequence number, as data bytes do.
    seq += static_cast<std::uint32_t>(size) + ((flags & (TCP_SYN | TCP_FIN)) != 0 ? 1 : 0);

    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto stamp = static_cast<std::uint64_t>(micros);
    // One data byte gives a packet of 4 + 20 + 20 + 1 = 45 bytes, padded to 48, in a block of 32 +
    // 48 = 80.
    const std::size_t padded = Padded(packet.size());
    const auto blockLength = static_cast<std::uint32_t>(PACKET_BLOCK_FIXED + padded);
    const std::uint32_t head[] = {BLOCK_ENHANCED_PACKET,
                                  blockLength,
                                  0, // interface
                                  static_cast<std::uint32_t>(stamp >> 32),
                                  static_cast<std::uint32_t>(stamp),
                                  static_cast<std::uint32_t>(packet.size()),
                                  static_cast<std::uint32_t>(packet.size())};
    // Must follow the filling of head, which records the length without the padding.
    packet.resize(padded, 0);
    Write(head, sizeof head);
    Write(packet.data(), packet.size());
    // pcapng repeats the block length at the end, so that a reader can also walk backwards.
    Write(&blockLength, sizeof blockLength);
    // Flushed for each packet, so a process that dies later does not take captured packets with it
    // in the stdio buffer.
    if (std::fflush(m_file) != 0) {
        m_good = false;
    }
}

// Needs the lock held and an open file. A short write clears m_good for good; nothing sets it
// again.
void SimCapture::Write(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, m_file) != size) {
        m_good = false;
    }
}

} // namespace sim
