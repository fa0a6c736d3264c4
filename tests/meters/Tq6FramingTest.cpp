// The framing of a second-generation transaction that both transports share: the meter's
// acknowledgement, the reply frame with its checksum, the host's acknowledgement of it, and
// how each lands in the packet. Checked without ports or threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "meters/MeterTestSupport.h"
#include "meters/Tq6Protocol.h"
#include "meters/transport/ConnectionErrors.h"

namespace kestrion {
namespace {

using testing::Bytes;
using testing::DataFrame;

// ParseTq6Ack accepts three or more bytes whose first is 0x100 minus the code (0x55 gives 0xAB,
// 0x00 gives 0x00) and reports meter status and flags; flags bit 0 or 1 gives kStatusMeterFlagged,
// and extra bytes are accepted with status -1.
TEST(Tq6Framing, MeterAcknowledgements) {
    const struct {
        const char* what;
        std::uint8_t code;
        Bytes bytes;
        bool accepted;
        std::uint8_t meterStatus;
        std::uint8_t flags;
        int status;
    } cases[] = {
        {"ping", 0x55, {0xAB, 0x07, 0x00}, true, 0x07, 0x00, kConnectionNoError},
        {"texts read", 0x01, {0xFF, 0x00, 0x00}, true, 0x00, 0x00, kConnectionNoError},
        {"measure", 0x03, {0xFD, 0x00, 0x00}, true, 0x00, 0x00, kConnectionNoError},
        {"code 0 wraps to 0", 0x00, {0x00, 0x00, 0x00}, true, 0x00, 0x00, kConnectionNoError},
        {"condition bit 0", 0x02, {0xFE, 0x00, 0x01}, true, 0x00, 0x01, kStatusMeterFlagged},
        {"condition bit 1", 0x02, {0xFE, 0x00, 0x02}, true, 0x00, 0x02, kStatusMeterFlagged},
        {"both condition bits", 0x02, {0xFE, 0x10, 0x83}, true, 0x10, 0x83, kStatusMeterFlagged},
        {"other flag bits", 0x02, {0xFE, 0x00, 0xFC}, true, 0x00, 0xFC, kConnectionNoError},
        {"bytes after the third", 0x55, {0xAB, 0x01, 0x00, 0x99}, true, 0x01, 0x00, -1},
        {"code echoed", 0x02, {0x02, 0x00, 0x00}, false, 0, 0, 0},
        {"another command's", 0x55, {0xFF, 0x00, 0x00}, false, 0, 0, 0},
        {"two bytes", 0x55, {0xAB, 0x00}, false, 0, 0, 0},
        {"nothing", 0x55, {}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ack = ParseTq6Ack(c.code, c.bytes);
        ASSERT_EQ(ack.has_value(), c.accepted);
        if (ack) {
            EXPECT_EQ(ack->meterStatus, c.meterStatus);
            EXPECT_EQ(ack->flags, c.flags);
            EXPECT_EQ(ack->status, c.status);
        }
    }
}

// ParseTq6Frame takes a 3-byte header, dataLength data bytes and a checksum byte; the host
// acknowledgement is the header negated, 0, and 0x82 when the checksum fails, and bytes past the
// checksum are ignored.
TEST(Tq6Framing, ReplyFramesAndTheHostAcknowledgement) {
    const Bytes data = {0x10, 0x20, 0x30, 0xF0, 0x05};  // sum 0x45 (mod 256)
    Bytes withTail = DataFrame(0x5A, data);
    // A trailing byte past the checksum, which the parser must ignore.
    withTail.push_back(0xEE);
    Bytes oddHeader = DataFrame(0x00, data);
    oddHeader[1] = 0x77;  // header bytes after the first are not looked at
    oddHeader[2] = 0x01;
    const struct {
        const char* what;
        Bytes frame;
        std::size_t dataLength;
        bool parsed;
        bool valid;
        Bytes hostAck;
    } cases[] = {
        {"good frame", DataFrame(0x5A, data), data.size(), true, true, {0xA6, 0x00, 0x00}},
        {"checksum off", DataFrame(0x5A, data, false), data.size(), true, false, {0xA6, 0, 0x82}},
        {"the meter's own header", DataFrame(0x03, data), data.size(), true, true, {0xFD, 0, 0}},
        {"any header is acknowledged", oddHeader, data.size(), true, true, {0x00, 0x00, 0x00}},
        {"bytes after the checksum", withTail, data.size(), true, true, {0xA6, 0x00, 0x00}},
        {"no data", DataFrame(0x06, {}), 0, true, true, {0xFA, 0x00, 0x00}},
        {"checksum missing",
         Bytes(withTail.begin(), withTail.begin() + 8),
         data.size(),
         false,
         false,
         {}},
        {"header only", Bytes{0x5A, 0x00, 0x06}, 0, false, false, {}},
        {"nothing", Bytes{}, 0, false, false, {}},
        {"a length beyond any buffer", DataFrame(0x5A, data), SIZE_MAX - 2, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A length near SIZE_MAX must be refused rather than wrap around when the frame size is
        // added up.
        const auto frame = ParseTq6Frame(c.frame, c.dataLength);
        ASSERT_EQ(frame.has_value(), c.parsed);
        if (!frame)
            continue;
        EXPECT_EQ(frame->checksumValid, c.valid);
        EXPECT_EQ(Bytes(frame->hostAck.begin(), frame->hostAck.end()), c.hostAck);
        ASSERT_EQ(frame->data.size(), c.dataLength);
        // The data are a view into the frame, right after the three header bytes.
        if (c.dataLength > 0) {
            // The view points into the caller's frame, so the frame must outlive the parsed
            // result.
            EXPECT_EQ(frame->data.data(), c.frame.data() + 3);
            EXPECT_EQ(Bytes(frame->data.begin(), frame->data.end()), data);
        }
    }
}

// What lands in the packet: the acknowledgement's fields and status, or nothing at all.
TEST(Tq6Framing, AcknowledgementIntoThePacket) {
    // A refused acknowledgement changes nothing: ackStatus stays -1, the flags 0 and the status
    // 99.
    const struct {
        const char* what;
        Bytes ack;
        bool taken;
        int ackStatus, ackFlags, status;
    } cases[] = {
        {"clean", {0xFE, 0x33, 0x04}, true, 0x33, 0x04, kConnectionNoError},
        {"flagged", {0xFE, 0x00, 0x01}, true, 0x00, 0x01, kStatusMeterFlagged},
        // A refused acknowledgement leaves the packet as the transport left it (here a
        // status that no acknowledgement gives).
        {"wrong code", {0x02, 0x33, 0x04}, false, -1, 0, 99},
        {"short", {0xFE, 0x33}, false, -1, 0, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        structMeterPacket packet;
        // Command 0x02, so 0xFE is its correct acknowledgement.
        packet.command[0] = 0x02;
        // 99 is a status no acknowledgement produces, so an untouched packet still shows it.
        packet.status.store(99);
        EXPECT_EQ(TakeTq6Ack(c.ack, packet), c.taken);
        EXPECT_EQ(packet.ackStatus.load(), c.ackStatus);
        EXPECT_EQ(packet.ackFlags.load(), c.ackFlags);
        EXPECT_EQ(packet.status.load(), c.status);
    }
}

// TakeTq6Frame copies exactly replyLength data bytes into replyData only when the frame is whole;
// a failed checksum still delivers the data but sets ackFlags to 0x82, while status keeps the
// acknowledgement's kStatusMeterFlagged.
TEST(Tq6Framing, FrameIntoThePacket) {
    const Bytes data = {0x41, 0x42, 0x00, 0xC8};
    const struct {
        const char* what;
        Bytes frame;
        std::uint32_t replyLength;
        bool taken;
        Bytes hostAck;
        int ackFlags, status;  // after an acknowledgement that flagged bit 0
        bool dataDelivered;
    } cases[] = {
        {"good: the acknowledgement's status stays", DataFrame(0x01, data), 4, true,
         Bytes{0xFF, 0x00, 0x00}, 0x01, kStatusMeterFlagged, true},
        // The data are delivered even when the checksum fails; the packet then shows it.
        {"checksum off", DataFrame(0x01, data, false), 4, true, Bytes{0xFF, 0x00, 0x82}, 0x82,
         kStatusMeterFlagged, true},
        {"one byte short", Bytes(7, 0x11), 4, false, {}, 0x01, kStatusMeterFlagged, false},
        {"reply longer than the buffer",
         Bytes(600, 0x00),
         513,
         false,
         {},
         0x01,
         kStatusMeterFlagged,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        structMeterPacket packet;
        packet.command[0] = 0x01;
        packet.replyLength = c.replyLength;
        // The 0xEE fill shows which bytes were written: byte 4 must stay 0xEE after a 4-byte
        // reply.
        packet.replyData.fill(0xEE);
        // Flags 0x01 set condition bit 0, so status starts as kStatusMeterFlagged before the frame
        // arrives.
        ASSERT_TRUE(TakeTq6Ack(Bytes{0xFF, 0x00, 0x01}, packet));
        const auto hostAck = TakeTq6Frame(c.frame, packet);
        ASSERT_EQ(hostAck.has_value(), c.taken);
        if (hostAck) {
            EXPECT_EQ(Bytes(hostAck->begin(), hostAck->end()), c.hostAck);
        }
        EXPECT_EQ(packet.ackFlags.load(), c.ackFlags);
        EXPECT_EQ(packet.status.load(), c.status);
        const Bytes delivered(packet.replyData.begin(), packet.replyData.begin() + 5);
        EXPECT_EQ(delivered,
                  c.dataDelivered ? Bytes({0x41, 0x42, 0x00, 0xC8, 0xEE}) : Bytes(5, 0xEE))
            << "exactly the reply's data bytes, and only when the frame is whole";
    }
}

// Commands and replies may each be up to 512 bytes; a command of 0 or over 512 fails with
// kErrorTransmission and is checked before the reply, which fails over 512 with
// kErrorReceivedBuffer.
TEST(Tq6Framing, PacketLengthsAgainstTheBuffers) {
    const struct {
        std::uint32_t commandLength, replyLength;
        std::optional<int> refused;
    } cases[] =
        {
            {3, 0, std::nullopt},           {512, 512, std::nullopt},
            {0, 0, kErrorTransmission},     {513, 0, kErrorTransmission},
            {0, 513, kErrorTransmission},  // the command is looked at first
            {3, 513, kErrorReceivedBuffer},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.commandLength << " / " << c.replyLength);
        structMeterPacket packet;
        packet.commandLength = c.commandLength;
        packet.replyLength = c.replyLength;
        EXPECT_EQ(CheckTq6PacketLengths(packet), c.refused);
    }
}

// Every command the builder makes is acknowledged by the negation of its first byte, and
// its reply frame holds the reply length it announces.
TEST(Tq6Framing, BuiltCommandsAndTheirReplies) {
    structMeterRequest request;
    request.duration = 100;
    structDeviceSettings settings;
    const structPortSetting letter{0, 'B'};
    // Types 1 to 7 cover each command the builder makes; each must round-trip its acknowledgement
    // and a reply frame of replyLength bytes.
    for (int type = 1; type <= 7; ++type) {
        SCOPED_TRACE(type);
        structMeterPacket packet;
        ASSERT_TRUE(BuildTq6Command(type, &request, &settings, &letter, packet));
        const std::uint8_t code = packet.command[0];
        // 0x100 - code is the 8-bit negation; for code 0 it casts to 0.
        EXPECT_TRUE(TakeTq6Ack(Bytes{static_cast<std::uint8_t>(0x100 - code), 0, 0}, packet));
        EXPECT_FALSE(ParseTq6Ack(code, Bytes{code, 0, 0}).has_value()) << "an echo is no answer";
        const Bytes frame = DataFrame(code, Bytes(packet.replyLength, 0x01));
        const auto hostAck = TakeTq6Frame(frame, packet);
        ASSERT_TRUE(hostAck.has_value());
        EXPECT_EQ((*hostAck)[0], static_cast<std::uint8_t>(0x100 - code));
        EXPECT_EQ(packet.status.load(), kConnectionNoError);
    }
}

}  // namespace
}  // namespace kestrion
