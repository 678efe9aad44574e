#pragma once
// A board scripted byte by byte: a TCP link with no worker, connected to a raw loopback peer,
// so each step reads exactly what the test has put in the stream before it.

#include "board/IOBoardTCP.h"
#include "sim/SimServer.h"
#include "tests/board/LoopbackPeer.h"

#include <cstdint>
#include <vector>

namespace boardtest {

struct ScriptedBoard {
    LoopbackListener listener;
    CIOBoardTCP link{listener.Port(), false, false, LOOPBACK};
    int peer = -1;

    ScriptedBoard() = default;
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;
    ~ScriptedBoard() { ClosePeer(); }

    // The link's first step connects; true once the peer holds the connection.
    bool Connect() {
        if (!link.Exchange()) {
            return false;
        }
        peer = listener.Accept();
        return peer >= 0;
    }
    void Send(const std::vector<std::uint8_t>& bytes) const { SendWhole(peer, bytes); }
    void ClosePeer() {
        if (peer >= 0) {
            ::close(peer);
            peer = -1;
        }
    }
    // A status frame whose run holds only the first input group: A0 03 <inputs> 00 00.
    static std::vector<std::uint8_t> Status(int inputs) {
        return sim::MakeFrame(2, {0xA0, 0x03, static_cast<std::uint8_t>(inputs), 0x00, 0x00});
    }
};

} // namespace boardtest
