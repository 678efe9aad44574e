// The simulator's HID personality, through the fake hidapi functions as a USB link calls them.

#include "sim/SimHid.h"
#include "board/Frame.h"
#include "board/Records.h"

#include "sim/SimServer.h"
#include "tests/sim/LoopbackClient.h"
#include "tests/support/FakeHidapi.h"

#include <hidapi/hidapi.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using Report = std::array<unsigned char, sim::SIM_HID_REQUEST_SIZE>;
constexpr unsigned char FILL = 0xCC; // marks bytes a read did not touch

// Byte 0 stays 0, the report id hidapi expects for a device that does not number its reports, so
// the command itself sits in byte 1. The other bytes of the 65 stay zero.
Report ReadRequest() {
    Report r{};
    r[1] = sim::SIM_HID_READ;
    return r;
}

// The output block starts at byte 3: tag and count, 16 codes in bytes 5 to 20, then the PWM tag at
// 21, its length at 22 and two little-endian values at 23 and 25. That makes 2 + 16 + 2 + 4 = 24
// bytes, the length in byte 2. The fixed offsets from 21 on hold only while DIGITAL_OUTPUTS is 16.
Report WriteRequest(std::uint8_t code, std::uint16_t pwm1, std::uint16_t pwm2) {
    Report r{};
    r[1] = sim::SIM_HID_WRITE;
    r[2] = static_cast<unsigned char>(OUTPUT_BLOCK_SIZE);
    r[3] = TAG_OUTPUTS;
    r[4] = DIGITAL_OUTPUTS;
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        r[5 + i] = code;
    }
    r[21] = TAG_PWM;
    r[22] = 4;
    PutU16LE(&r[23], pwm1);
    PutU16LE(&r[25], pwm2);
    return r;
}

// Members are destroyed in reverse order, so install goes before the hid it was given. TearDown
// runs earlier still, which lets it close the handle while both exist.
class SimHidTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(hid_init(), 0);
        device = hid_open(sim::SIM_HID_VENDOR_ID, sim::SIM_HID_PRODUCT_ID, nullptr);
        ASSERT_NE(device, nullptr);
        // Without this, a read with no reply waiting would block instead of returning 0, and
        // several tests here expect that 0.
        ASSERT_EQ(hid_set_nonblocking(device, 1), 0);
    }
    // GoogleTest runs this even when an ASSERT in SetUp has failed, so device may still be null
    // here.
    void TearDown() override {
        if (device != nullptr) {
            hid_close(device);
        }
        hid_exit();
    }
    int Write(const Report& r) { return hid_write(device, r.data(), r.size()); }
    // The buffer is one byte longer than a reply and is refilled before each read, so a caller can
    // tell an untouched buffer from a reply and check that byte 64 was not written.
    int Read(Report& r) {
        r.fill(FILL);
        return hid_read(device, r.data(), r.size());
    }

    sim::SimHid hid;
    fakehid::ScopedInstall install{hid};
    hid_device* device = nullptr;
};

TEST_F(SimHidTest, ReadRequestIsAnsweredWithAStatusReport) {
    hid.Model().FreezeInputs(true);
    hid.Model().SetDip(0xA5);
    Report reply{};
    EXPECT_EQ(Read(reply), 0) << "nothing waits before a request";
    EXPECT_EQ(reply[0], FILL) << "an empty read leaves the buffer alone";

    ASSERT_EQ(Write(ReadRequest()), static_cast<int>(sim::SIM_HID_REQUEST_SIZE));
    ASSERT_EQ(Read(reply), static_cast<int>(sim::SIM_HID_REPLY_SIZE));
    EXPECT_EQ(reply[0], sim::SIM_HID_READ);
    EXPECT_EQ(reply[1], sim::STATUS_RUN_SIZE);
    // This run is taken after the reply was made. The two can be compared because the inputs were
    // frozen at the start and nothing writes outputs in between.
    const std::vector<std::uint8_t> run = hid.Model().StatusRun();
    EXPECT_TRUE(std::equal(run.begin(), run.end(), reply.begin() + 2));
    // The run ends at byte 2 + 58 = 60, so bytes 60 to 63 are padding and must be zero.
    for (std::size_t i = 2 + run.size(); i < sim::SIM_HID_REPLY_SIZE; ++i) {
        EXPECT_EQ(reply[i], 0) << i;
    }
    EXPECT_EQ(reply[sim::SIM_HID_REPLY_SIZE], FILL) << "64 bytes, report id removed";
    EXPECT_EQ(Read(reply), 0);
    ASSERT_EQ(hid.RequestCount(), 1u);
    // The log keeps the request as it was written: all 65 bytes, with the report id in front.
    const Report request = ReadRequest();
    EXPECT_EQ(hid.Requests()[0].bytes, std::vector<std::uint8_t>(request.begin(), request.end()));
}

TEST_F(SimHidTest, RequestsKeepTheirNumberWhenTheLogIsCleared) {
    ASSERT_EQ(Write(ReadRequest()), static_cast<int>(sim::SIM_HID_REQUEST_SIZE));
    ASSERT_EQ(Write(WriteRequest(1, 0, 0)), static_cast<int>(sim::SIM_HID_REQUEST_SIZE));
    hid.ClearRequests();
    ASSERT_EQ(Write(ReadRequest()), static_cast<int>(sim::SIM_HID_REQUEST_SIZE));
    hid.Unplug();
    EXPECT_EQ(Write(ReadRequest()), -1) << "a request not taken gets no number";
    // Three writes succeeded, one of them after the log was cleared, and the one after Unplug does
    // not count. The single entry left therefore has ordinal 3, not 1.
    EXPECT_EQ(hid.RequestsTaken(), 3u);
    ASSERT_EQ(hid.RequestCount(), 1u);
    EXPECT_EQ(hid.Requests()[0].ordinal, 3u);
}

// The two requests and their reports, byte by byte as the protocol lays them out.
TEST_F(SimHidTest, RequestsAndRepliesAreTheseBytes) {
    sim::BoardModel& model = hid.Model();
    model.FreezeInputs(true);
    // The lowest and the highest of the 24 input bits, which go out little-endian as 01 00 80.
    // Swapped bytes would show.
    model.SetInputBits(0x800001);
    model.SetAnalogValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    model.SetDip(0xA5);
    const std::vector<std::uint8_t> read = {0x00, 0x81};
    std::vector<std::uint8_t> write = {0x00, 0x82, 0x18, 0xA1, 0x10};
    write.insert(write.end(), 16, 0x02);
    write.insert(write.end(), {0xA5, 0x04, 0x02, 0x01, 0x04, 0x03});
    using Bytes = std::vector<std::uint8_t>;
    // Builds a whole 64-byte reply from what differs between the two cases: the code repeated for
    // 16 outputs, the byte that appears twice as the output bits, and the four PWM bytes. The
    // parts add up to 60 bytes and resize pads the rest with zeros.
    const auto reply = [](std::uint8_t code, std::uint8_t bits, const Bytes& pwm) {
        Bytes r = {0x81, 0x3A, 0xA0, 0x03, 0x01, 0x00, 0x80, 0xA1, 0x10};
        r.insert(r.end(), 16, code);
        r.insert(r.end(),
                 {0xA2, 0x02, bits, bits, 0xA3, 0x14, 1, 0, 2,  0, 3,    0,    4,    0,    5,   0,
                  6,    0,    7,    0,    8,    0,    9, 0, 10, 0, 0xA4, 0x01, 0xA5, 0xA5, 0x04});
        r.insert(r.end(), pwm.begin(), pwm.end());
        r.resize(64, 0);
        return r;
    };
    // The order matters, since both cases run on one model. The read case expects the starting
    // codes and a PWM of zero, which the write case then changes.
    const struct {
        const char* name;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {"read", read, reply(0x01, 0x00, {0, 0, 0, 0})},
        {"write", write, reply(0x02, 0xFF, {0x02, 0x01, 0x04, 0x03})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report request{};
        std::copy(c.request.begin(), c.request.end(), request.begin());
        ASSERT_EQ(Write(request), 65);
        Report got{};
        ASSERT_EQ(Read(got), 64);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 64), c.reply);
    }
}

TEST_F(SimHidTest, WriteRequestAppliesTheOutputBlock) {
    ASSERT_GT(Write(WriteRequest(DO_ON, 1000, 3)), 0);
    Report reply{};
    ASSERT_GT(Read(reply), 0);
    EXPECT_EQ(reply[0], sim::SIM_HID_READ);
    // The sum is 9, the place of the first output's code in the report.
    const std::size_t outputs = 2 + 5 + 2; // reply header, TAG_INPUTS record, tag and length
    EXPECT_EQ(reply[outputs], DO_ON);
    EXPECT_EQ(hid.Model().Pwm(), (sim::PwmValues{1000, 3}));
    EXPECT_EQ(hid.Model().OutputBits(), 0xFFFF);
}

// Writes past the bound still succeed. It is their replies that are limited, so a caller that
// never reads gets no error from Write.
TEST_F(SimHidTest, RepliesQueueOnePerRequestUpToTheQueueBound) {
    for (std::size_t i = 0; i < sim::SIM_HID_QUEUE_MAX + 5; ++i) {
        ASSERT_GT(Write(ReadRequest()), 0);
    }
    EXPECT_EQ(hid.RepliesWaiting(), sim::SIM_HID_QUEUE_MAX);
    Report reply{};
    std::size_t taken = 0;
    // The loop ends because the handle is non-blocking: once the queue is empty, Read returns 0.
    while (Read(reply) > 0) {
        ++taken;
    }
    EXPECT_EQ(taken, sim::SIM_HID_QUEUE_MAX);
}

TEST_F(SimHidTest, ReplyFaults) {
    struct Case {
        const char* what;
        std::function<void(sim::SimHid&)> set;
        // Gets the buffer as well as the count, because a silent device is told by both: a count
        // of 0 and a first byte still at FILL.
        std::function<void(const Report&, int)> check;
    };
    const Case cases[] = {
        {"silent", [](sim::SimHid& h) { h.SetSilent(true); },
         [](const Report& r, int n) {
             EXPECT_EQ(n, 0);
             EXPECT_EQ(r[0], FILL);
         }},
        {"foreign first byte", [](sim::SimHid& h) { h.SetFirstByte(0x42); },
         [](const Report& r, int n) {
             EXPECT_EQ(n, 64);
             EXPECT_EQ(r[0], 0x42);
             // The run still starts in its usual place, so the fault replaced the first byte and
             // did not shift the report.
             EXPECT_EQ(r[2], TAG_INPUTS);
         }},
        {"length above 62", [](sim::SimHid& h) { h.SetLengthByte(200); },
         [](const Report& r, int n) {
             EXPECT_EQ(n, 64);
             EXPECT_EQ(r[0], sim::SIM_HID_READ);
             EXPECT_EQ(r[1], 200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(hid);
        ASSERT_GT(Write(ReadRequest()), 0);
        Report reply{};
        const int n = Read(reply);
        c.check(reply, n);
        // The second exchange shows that the fault is gone and that the faulty one left no reply
        // in the queue to be read in its place.
        hid.ClearFaults();
        ASSERT_GT(Write(ReadRequest()), 0);
        ASSERT_EQ(Read(reply), 64);
        EXPECT_EQ(reply[0], sim::SIM_HID_READ);
        EXPECT_EQ(reply[1], sim::STATUS_RUN_SIZE);
    }
}

TEST_F(SimHidTest, UnplugFailsOpenHandlesForGood) {
    ASSERT_GT(Write(ReadRequest()), 0);
    hid.Unplug();
    Report reply{};
    EXPECT_EQ(Write(ReadRequest()), -1);
    // One reply was queued before the unplug, yet the read fails instead of delivering it.
    EXPECT_EQ(Read(reply), -1);
    EXPECT_EQ(hid_open(sim::SIM_HID_VENDOR_ID, sim::SIM_HID_PRODUCT_ID, nullptr), nullptr);

    hid.Replug();
    EXPECT_EQ(Write(ReadRequest()), -1) << "the old handle stays dead";
    // The dead handle still counts as open until it is closed. Storing the new one in device
    // leaves it for TearDown to close.
    hid_close(device);
    device = hid_open(sim::SIM_HID_VENDOR_ID, sim::SIM_HID_PRODUCT_ID, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_GT(Write(ReadRequest()), 0);
    EXPECT_GT(Read(reply), 0);

    const fakehid::Counters counters = fakehid::GetCounters();
    // Failed attempts count too: SetUp's open, the one refused while unplugged and the one after
    // Replug make 3.
    EXPECT_EQ(counters.open, 3u);
    EXPECT_EQ(counters.openFailed, 1u);
    EXPECT_EQ(counters.writeFailed, 2u);
    EXPECT_EQ(counters.readFailed, 1u);
    EXPECT_EQ(fakehid::OpenHandles(), 1u);
}

TEST(FakeHidapi, OpensOnlyTheBoardsIdsOnAnInstalledDevice) {
    sim::SimHid hid;
    {
        fakehid::ScopedInstall install(hid);
        struct Case {
            unsigned short vendor;
            unsigned short product;
            bool opens;
        };
        // Each wrong case changes one id, and the last shows that zeros are no wildcard.
        for (const Case c : {Case{0x04D8, 0x003F, true}, Case{0x04D8, 0x0040, false},
                             Case{0x04D9, 0x003F, false}, Case{0, 0, false}}) {
            hid_device* d = hid_open(c.vendor, c.product, nullptr);
            EXPECT_EQ(d != nullptr, c.opens) << c.vendor << ":" << c.product;
            if (d != nullptr) {
                hid_close(d);
            }
        }
        const wchar_t serial[] = L"1";
        hid_device* d = hid_open(0x04D8, 0x003F, serial);
        ASSERT_NE(d, nullptr);
        Report request = ReadRequest();
        EXPECT_GT(hid_write(d, request.data(), request.size()), 0);
        // A blocking read is fine here because the write above has already queued a reply.
        EXPECT_GT(hid_read(d, request.data(), request.size()), 0);
        hid_close(d);
        const fakehid::Counters counters = fakehid::GetCounters();
        EXPECT_EQ(counters.openWithSerial, 1u);
        EXPECT_EQ(counters.blockingReads, 1u) << "the handle was never made non-blocking";
        // One close comes from the single case that opened in the loop, the other from the handle
        // opened with a serial.
        EXPECT_EQ(counters.close, 2u);
        EXPECT_EQ(fakehid::OpenHandles(), 0u);
    }
    EXPECT_EQ(hid_open(0x04D8, 0x003F, nullptr), nullptr) << "nothing installed";
}

TEST(SimHidShared, OneModelTwoFramings) {
    // Declared first so that it outlives the server and the HID side, which both work on it.
    sim::BoardModel model;
    sim::SimServer server(sim::SimServerOptions{}, model);
    sim::SimHid hid(model);
    fakehid::ScopedInstall install(hid);
    hid_device* device = hid_open(sim::SIM_HID_VENDOR_ID, sim::SIM_HID_PRODUCT_ID, nullptr);
    ASSERT_NE(device, nullptr);
    const Report write = WriteRequest(DO_ON, 9, 10);
    ASSERT_GT(hid_write(device, write.data(), write.size()), 0);
    hid_close(device);

    simtest::LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.Send(simtest::Request(MSG_STATUS_REQUEST)));
    const auto status = client.ReceiveFrame();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->payload.size(), sim::STATUS_RUN_SIZE);
    EXPECT_EQ(status->payload[7], DO_ON) << "what USB wrote, TCP reports";
    EXPECT_EQ(GetU16LE(&status->payload[54]), 9);
}

TEST(SimHidShared, WriteLengthBeyondTheReportIsBounded) {
    sim::SimHid hid;
    Report request = WriteRequest(DO_ON, 1, 1);
    // Only 62 bytes follow the length byte. The outputs in front must still be applied, and the
    // write still returns the full 65.
    request[2] = 255; // claims more than the report holds
    const auto session = hid.Open();
    ASSERT_TRUE(session);
    EXPECT_EQ(hid.Write(*session, request.data(), request.size()), 65);
    EXPECT_EQ(hid.Model().ReportedCommands()[0], DO_ON);
    // A request of 2 bytes is taken without reading past it.
    EXPECT_EQ(hid.Write(*session, request.data(), 2), 2);
    EXPECT_EQ(hid.Write(*session, request.data(), 0), 0);
}

} // namespace
