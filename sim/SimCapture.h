#pragma once
// A capture of the simulator's connections as a pcapng file that Wireshark opens: every
// segment the simulator received or sent, under loopback-style IPv4/TCP headers with the
// connection's real addresses and ports and running sequence and acknowledgement numbers, with
// the handshake and the close, so that "Follow TCP stream" works. Thread-safe; every packet is
// on disk when the call returns.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace sim {

// One end of a connection: IPv4 address and port in host byte order.
struct CaptureEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

class SimCapture {
public:
    // Creates (or truncates) the file and writes the section and interface blocks.
    explicit SimCapture(const std::string& path);
    ~SimCapture();
    SimCapture(const SimCapture&) = delete;
    SimCapture& operator=(const SimCapture&) = delete;

    // False when the file could not be created or a write failed.
    bool Good() const;

    // A connection the simulator accepted: the three packets of the handshake.
    void Opened(std::uint64_t connection, const CaptureEndpoint& client,
                const CaptureEndpoint& server);
    // Bytes that travelled on it, as one segment (several above the largest IPv4 packet).
    void Segment(std::uint64_t connection, bool fromServer, const std::uint8_t* data,
                 std::size_t size);
    // The end of the connection: both FINs and the last acknowledgement.
    void Closed(std::uint64_t connection);

private:
    struct Flow {
        CaptureEndpoint client;
        CaptureEndpoint server;
        std::uint32_t clientNext = 0; // next sequence number of each side
        std::uint32_t serverNext = 0;
    };

    // One IPv4/TCP packet, under the lock.
    void Packet(Flow& flow, bool fromServer, std::uint8_t flags, const std::uint8_t* data,
                std::size_t size);
    void Write(const void* data, std::size_t size);

    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    bool m_good = false;
    std::uint16_t m_ipId = 0;
    std::map<std::uint64_t, Flow> m_flows;
};

} // namespace sim
