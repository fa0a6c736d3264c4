/*
 * Tests the TQ6 binary protocol through CSimEngine on a hand-driven clock. A command frame is a
 * code, a zero, a length byte (data + 1), the data and an 8-bit sum. The meter answers with a
 * three-byte acknowledgement after a short delay. Commands that return data then add a packet that
 * echoes the code, followed by a zero, the length, the data and its sum. The tests cover measure
 * timing, every command code, the device texts, the frequency choice, reading encoding, framing
 * across writes and pauses, and cancelled measurements. They also cover partial reads, each fault,
 * status flags and a timed disconnect.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimTq6Protocol.h"
#include "metersim/SimTestSupport.h"

namespace kestrion::metersim::test {
namespace {

// clock_ is declared before engine_, so the engine's clock function points at a live object.
class Tq6Test : public ::testing::Test {
protected:
    Tq6Test() : engine_(QuietConfig(SimMeterModel::TQ6), clock_.Clock()) {}

    // Sends a command and returns everything the meter says within `waitMs`.
    Bytes Exchange(const Bytes& command, std::uint64_t waitMs = 100) {
        engine_.Write(command);
        clock_.now += waitMs;
        return engine_.Read();
    }

    ManualClock clock_;
    CSimEngine engine_;
};

TEST_F(Tq6Test, MeasureExampleIsAcknowledgedThenAnsweredWhenItsDurationHasPassed) {
    // Kind 1, 1000 ms, count 1, words 0 and 26, exactly as the host frames it.
    const Bytes command{0x03, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x07};
    // 0x15 = 21 = 20 data bytes + 1. 0xE8 0x03 is 1000, little-endian. The checksum is 0x01 + 0xE8
    // + 0x03 + 0x01 + 0x1A = 263, which keeps 7 in 8 bits.
    ASSERT_EQ(command, MeasureCommand(1, 1000, 1, 0, 26));
    engine_.PlaceSample(1.25e-4);

    engine_.Write(command);
    EXPECT_TRUE(engine_.Read().empty()) << "nothing before the acknowledgement delay";
    EXPECT_EQ(engine_.NextOutputDueMs(), clock_.now + 5);
    clock_.now += 5;
    EXPECT_EQ(engine_.Read(), (Bytes{0xFD, 0x00, 0x00}));

    // The data packet is due 1000 ms after the acknowledgement, not after the command. At command
    // + 1004 ms nothing has come yet, and at + 1005 ms it has.
    clock_.now += 999;
    EXPECT_TRUE(engine_.Read().empty()) << "the reading takes the requested 1000 ms";
    clock_.now += 1;
    const Bytes reply = engine_.Read();
    // Reply words are big-endian, unlike the command's. 1.25e-4 = (1 + 2500000 × 1e-7) × 10^-4,
    // with w5 = 0x002625A0 = 2500000. The data bytes add up to 1489, which keeps 0xD1 in 8 bits.
    const Bytes expected{0x03, 0x00, 0x1D,                                // header: code, 0, 28 + 1
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0xE8,  // w0 kind, w1 duration
                         0x00, 0x00, 0x00, 0x00,                          // w2 reading number
                         0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x01,  // w3 = -4, w4 = 1
                         0x00, 0x26, 0x25, 0xA0, 0x00, 0x00, 0x00, 0x00,  // w5 = 2500000, w6 = 0
                         0xD1};  // 8-bit sum of the 28 data bytes
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(reply.back(), Sum8(reply, 3, 28));

    // The host's acknowledgement of the data packet draws no reply but is counted as good.
    EXPECT_TRUE(Exchange({0xFD, 0x00, 0x00}).empty()) << "the host acknowledgement is not answered";
    EXPECT_EQ(engine_.HostAcksGood(), 1u);
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
}

// One row of the command table below: the frame to send, the acknowledgement it must get and, for
// commands that return data, the data bytes of the packet that follows.
struct CommandCase {
    const char* name;
    Bytes command;
    Bytes ack;
    std::optional<Bytes> payload;  // data bytes of the data packet, when one follows
};

TEST_F(Tq6Test, EveryCommandGetsItsAcknowledgementAndDataPacket) {
    // Code 0x05 with length 0xA1 = 161, that is four 40-byte text fields plus 1, all zero. So the
    // checksum byte appended after them is zero too.
    Bytes writeTexts{0x05, 0x00, 0xA1};
    writeTexts.resize(3 + 160, 0);
    writeTexts.push_back(0);
    // The rows run in order on one engine, so state carries over. The letter B written by one row
    // is what later reads return, and the refused writes leave it at B.
    const CommandCase cases[] = {
        {"ping", {0x55, 0x00, 0x00}, {0xAB, 0x00, 0x00}, std::nullopt},
        {"read status", {0x02, 0x00, 0x00}, {0xFE, 0x00, 0x00}, std::nullopt},
        {"read port letter", {0x06, 0x00, 0x00}, {0xFA, 0x00, 0x00}, Bytes{'C'}},
        {"write port letter", {0x07, 0x00, 0x02, 'B', 'B'}, {0xF9, 0x00, 0x00}, std::nullopt},
        {"port letter now B", {0x06, 0x00, 0x00}, {0xFA, 0x00, 0x00}, Bytes{'B'}},
        {"write empty texts", writeTexts, {0xFB, 0x00, 0x00}, std::nullopt},
        {"unknown code 4", {0x04, 0x00, 0x00}, {0xFC, 0x01, 0x82}, std::nullopt},
        {"measure without data", {0x03, 0x00, 0x00}, {0xFD, 0x03, 0x82}, std::nullopt},
        {"ping with a data byte", {0x55, 0x00, 0x02, 0x01, 0x01}, {0xAB, 0x03, 0x82}, std::nullopt},
        {"letter with bad checksum",
         {0x07, 0x00, 0x02, 'A', 'B'},
         {0xF9, 0x02, 0x82},
         std::nullopt},
        {"letter D refused", {0x07, 0x00, 0x02, 'D', 'D'}, {0xF9, 0x04, 0x02}, std::nullopt},
        {"port letter still B", {0x06, 0x00, 0x00}, {0xFA, 0x00, 0x00}, Bytes{'B'}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For a payload of {'C'}, the expected packet is 06 00 02 'C' 'C': the echoed code, a
        // zero, length 1 + 1, the data, and its sum, which is 'C' itself.
        Bytes expected = c.ack;
        if (c.payload) {
            expected.push_back(c.command[0]);
            expected.push_back(0);
            expected.push_back(static_cast<std::uint8_t>(c.payload->size() + 1));
            expected.insert(expected.end(), c.payload->begin(), c.payload->end());
            expected.push_back(Sum8(*c.payload, 0, c.payload->size()));
        }
        EXPECT_EQ(Exchange(c.command), expected);
    }
    EXPECT_EQ(engine_.PortLetter(), 'B');
}

// Flipping the checksum's lowest bit makes the meter refuse the measure. A 1000 ms wait shows that
// no data packet follows the refusal.
TEST_F(Tq6Test, MeasureWithBadChecksumIsRefusedAndSendsNoData) {
    Bytes command = MeasureCommand(1, 100);
    command.back() ^= 0x01;
    EXPECT_EQ(Exchange(command, 1000), (Bytes{0xFD, 0x02, 0x82}));
}

// The reply is ack (3) + header (3) + six 40-byte fields (240) + checksum (1). Its length byte is
// 0xF1 = 241, and the fields come in the order they are checked below.
TEST_F(Tq6Test, DeviceTextsAreSixNulPaddedFieldsInTheirOrderAndWritable) {
    SimDeviceTexts texts;
    texts.serialNumber = "0042";
    texts.hardwareVersion = "2.0";
    texts.loaderVersion = "4.2.1.1";
    texts.technicianName = "Ada";
    texts.model = std::string(40, 'M');  // fills its field with no NUL
    texts.softwareVersion = "3.1";
    engine_.SetDeviceTexts(texts);

    const Bytes reply = Exchange({0x01, 0x00, 0x00});
    ASSERT_EQ(reply.size(), 3u + 3u + 240u + 1u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0xFF, 0x00, 0x00, 0x01, 0x00, 0xF1}));
    const auto field = [&](int index) {
        const auto begin = reply.begin() + 6 + 40 * index;
        return std::string(begin, begin + 40);
    };
    const auto padded = [](const std::string& text) {
        // Pads a text to exactly 40 bytes with NULs. A 40-character model gets no padding at all.
        return text + std::string(40 - text.size(), '\0');
    };
    EXPECT_EQ(field(0), padded("0042"));
    EXPECT_EQ(field(1), padded("2.0"));
    EXPECT_EQ(field(2), padded("4.2.1.1"));
    EXPECT_EQ(field(3), padded("Ada"));
    EXPECT_EQ(field(4), std::string(40, 'M'));
    EXPECT_EQ(field(5), padded("3.1"));
    EXPECT_EQ(reply.back(), Sum8(reply, 6, 240));

    // The write command carries serial number, hardware, loader and technician only.
    Bytes data;
    for (const std::string& text :
         {std::string("0000"), std::string("2.2"), std::string("4.3"), std::string(39, 'T')}) {
        const Bytes fieldBytes(text.begin(), text.end());
        data.insert(data.end(), fieldBytes.begin(), fieldBytes.end());
        data.resize(data.size() + 40 - text.size(), 0);
    }
    Bytes command{0x05, 0x00, 0xA1};
    command.insert(command.end(), data.begin(), data.end());
    command.push_back(Sum8(data, 0, data.size()));
    EXPECT_EQ(Exchange(command), (Bytes{0xFB, 0x00, 0x00}));

    // The write covers only the first four fields, so the model and software version keep the
    // values set earlier.
    const SimDeviceTexts after = engine_.DeviceTexts();
    EXPECT_EQ(after.serialNumber, "0000");
    EXPECT_EQ(after.hardwareVersion, "2.2");
    EXPECT_EQ(after.loaderVersion, "4.3");
    EXPECT_EQ(after.technicianName, std::string(39, 'T'));
    EXPECT_EQ(after.model, std::string(40, 'M'));
    EXPECT_EQ(after.softwareVersion, "3.1");
}

TEST_F(Tq6Test, MeasureReadsTheSampleAtTheFrequencyInForce) {
    // With 5 % frequency dependence, HF reads 2.0e-4 × 0.95 = 1.9e-4. The 1100 ms wait covers the
    // 5 ms acknowledgement and the 1000 ms measurement.
    engine_.PlaceSample(2.0e-4, 5.0);
    const auto measure = [&](std::uint32_t kind) {
        const Bytes reply = Exchange(MeasureCommand(kind, 1000), 1100);
        EXPECT_EQ(reply.size(), 3u + 32u);
        return static_cast<double>(DecodeReading(reply, 6));
    };
    EXPECT_NEAR(measure(1), 2.0e-4, 1e-18);
    engine_.SetFrequency(SimFrequency::HF);
    EXPECT_NEAR(measure(1), 1.9e-4, 1e-18);
    EXPECT_NEAR(measure(201), 1.9e-4, 1e-18) << "without auto mode only the switch counts";

    engine_.SetAutoFrequency(true);
    EXPECT_NEAR(measure(201), 2.0e-4, 1e-18);
    EXPECT_NEAR(measure(202), 1.9e-4, 1e-18);
    // A time period: the oscillator period in ms, lengthened by the sample.
    engine_.SetFrequency(SimFrequency::LF);
    // Kind 2 returns the LF period of 1.2 ms, scaled by 1 + half the 2.0e-4 sample, that is 1 +
    // 1.0e-4.
    EXPECT_NEAR(measure(2), 1.2 * (1 + 1.0e-4), 1e-12);
    EXPECT_NEAR(measure(100), 2.0e-4, 1e-18) << "a blank measures whatever is in the sensor";
}

TEST(Tq6ReadingWords, HostFormulaGivesBackTheValue) {
    const double values[] = {1.25e-4, -1.25e-5, 1.0, -1.0,    9.999999999999e-3, 123456.789,
                             1e-30,   -7.5e-6,  0.5, -3.3e-4, 2.0e-6 + 1.5e-3};
    for (const double value : values) {
        SCOPED_TRACE(value);
        // A positive value must give a mantissa of 1 to 9 and a negative one -10 to -1. Each
        // fraction holds seven decimal digits, and the host formula must get the value back to
        // within 1e-13 of it.
        const Tq6ReadingWords words = EncodeTq6Reading(value);
        if (value > 0) {
            EXPECT_GE(words.mantissa, 1);
            EXPECT_LE(words.mantissa, 9);
        } else {
            EXPECT_GE(words.mantissa, -10);
            EXPECT_LE(words.mantissa, -1);
        }
        EXPECT_LT(words.fraction1, 10'000'000u);
        EXPECT_LT(words.fraction2, 10'000'000u);
        const long double decoded =
            (words.mantissa + words.fraction1 * 1e-7L + words.fraction2 * 1e-14L) *
            std::pow(10.0L, static_cast<long double>(words.exponent));
        EXPECT_NEAR(static_cast<double>(decoded / value), 1.0, 1e-13);
    }
    const Tq6ReadingWords zero = EncodeTq6Reading(0);
    EXPECT_EQ(zero.mantissa, 0);
    EXPECT_EQ(zero.fraction1, 0u);
    EXPECT_EQ(zero.fraction2, 0u);
    // Negative values borrow from the mantissa because the fractions are unsigned.
    const Tq6ReadingWords negative = EncodeTq6Reading(-1.25e-5);
    EXPECT_EQ(negative.exponent, -5);
    EXPECT_EQ(negative.mantissa, -2);
    EXPECT_EQ(negative.fraction1, 7'500'000u);
}

TEST_F(Tq6Test, FramingSurvivesStrayBytesAndDropsUnfinishedPackets) {
    // After 0xAA comes 0xBB, which is not zero, so 0xAA does not start a frame. The scan moves on
    // and finds the ping frame 0x55 0x00 0x00.
    EXPECT_EQ(Exchange({0xAA, 0xBB, 0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}))
        << "a byte followed by a non-zero byte is no command start";

    // Half a measure command, then silence: the meter must not take the next command as
    // the rest of it.
    const Bytes measure = MeasureCommand(1, 100);
    // Eight bytes of a measure frame, then 600 ms of quiet. The part is dropped, so the following
    // ping is read as a fresh frame.
    engine_.Write(Bytes(measure.begin(), measure.begin() + 8));
    clock_.now += 600;
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));

    // Within the inter-byte time the packet is still assembled across writes.
    engine_.Write(Bytes(measure.begin(), measure.begin() + 8));
    clock_.now += 100;
    // With only 100 ms between the two halves, the frame is completed. The 200 ms wait covers the
    // 5 ms acknowledgement plus the 100 ms measurement, so the ack and the 32-byte packet (35
    // bytes) arrive.
    EXPECT_EQ(Exchange(Bytes(measure.begin() + 8, measure.end()), 200).size(), 3u + 32u);
}

TEST_F(Tq6Test, NewCommandOrHangUpEndsAPendingMeasurement) {
    // A ping sent during a 1000 ms measurement gets only its own acknowledgement. A 2000 ms wait
    // then shows the abandoned reading never comes.
    EXPECT_EQ(Exchange(MeasureCommand(1, 1000), 100), (Bytes{0xFD, 0x00, 0x00}));
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}, 2000), (Bytes{0xAB, 0x00, 0x00}))
        << "the abandoned reading must not arrive in the next exchange";

    EXPECT_EQ(Exchange(MeasureCommand(1, 1000), 100), (Bytes{0xFD, 0x00, 0x00}));
    // Hanging up drops the pending measurement: nothing is read 2 s later, and no output time is
    // scheduled.
    engine_.HangUp();
    clock_.now += 2000;
    EXPECT_TRUE(engine_.Read().empty());
    EXPECT_FALSE(engine_.NextOutputDueMs().has_value());
}

TEST_F(Tq6Test, BulkInReadsTakeWhatTheirBufferHolds) {
    engine_.Write(Bytes{0x06, 0x00, 0x00});
    clock_.now += 1000;
    // A 3-byte read takes only the acknowledgement. The data packet stays queued, and it is due at
    // once.
    EXPECT_EQ(engine_.Read(3), (Bytes{0xFA, 0x00, 0x00}));
    EXPECT_EQ(engine_.NextOutputDueMs(), clock_.now) << "the rest is ready now";
    EXPECT_EQ(engine_.Read(64), (Bytes{0x06, 0x00, 0x02, 'C', 'C'}));
}

// --- faults ---

TEST_F(Tq6Test, SilenceSwallowsCommandsForItsCount) {
    // A count of 1 swallows one command and -1 swallows every command until changed. The count
    // stays at -1 while it is in use. Swallowed commands are still counted: 2 pings + 3 measures =
    // 5.
    engine_.SetFault(SimFault::Silence, 1);
    EXPECT_TRUE(Exchange({0x55, 0x00, 0x00}, 5000).empty());
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
    engine_.SetFault(SimFault::Silence, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Exchange(MeasureCommand(1, 10), 5000).empty());
    }
    EXPECT_EQ(engine_.FaultCount(SimFault::Silence), -1);
    EXPECT_EQ(engine_.CommandsReceived(), 5u);
}

TEST_F(Tq6Test, WrongAcknowledgementEchoesTheCode) {
    engine_.SetFault(SimFault::WrongAck, 1);
    // The fault sends the command code 0x55 back in place of the ping's normal 0xAB.
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0x55, 0x00, 0x00}));
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
}

TEST_F(Tq6Test, BadChecksumSpoilsTheDataPacketAndTheHostsComplaintIsCounted) {
    engine_.SetFault(SimFault::BadChecksum, 1);
    engine_.PlaceSample(1e-3);
    // The fault leaves the acknowledgement alone. The data packet's checksum is the true sum plus
    // one, so only a host that checks the sum can notice.
    const Bytes bad = Exchange(MeasureCommand(1, 50));
    ASSERT_EQ(bad.size(), 35u);
    EXPECT_EQ(bad[2], 0x00) << "the acknowledgement itself is sound";
    EXPECT_EQ(bad.back(), static_cast<std::uint8_t>(Sum8(bad, 6, 28) + 1));
    // The host answers the spoiled packet with a non-zero acknowledgement. That draws no reply but
    // is counted as bad.
    EXPECT_TRUE(Exchange({0xFD, 0x00, 0x82}).empty());
    EXPECT_EQ(engine_.HostAcksBad(), 1u);

    const Bytes good = Exchange(MeasureCommand(1, 50));
    ASSERT_EQ(good.size(), 35u);
    EXPECT_EQ(good.back(), Sum8(good, 6, 28));
}

TEST_F(Tq6Test, ShortReplyLeavesOutTheLastByte) {
    // With a count of 2, the next two replies each lose their last byte. For a ping that is the
    // ack's final byte, and for a command with data it is the packet's checksum, giving 7 bytes
    // instead of 8.
    engine_.SetFault(SimFault::ShortReply, 2);
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00}));
    EXPECT_EQ(Exchange({0x06, 0x00, 0x00}), (Bytes{0xFA, 0x00, 0x00, 0x06, 0x00, 0x02, 'C'}))
        << "with a data packet the packet is cut, not the acknowledgement";
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
}

TEST_F(Tq6Test, StatusFlagsTravelInEveryAcknowledgementAndTheReadingStillComes) {
    // The flags 0x21 appear as the third byte of each acknowledgement until they are set back to
    // 0. A measure still returns its reading.
    engine_.SetStatusFlags(0x21);
    EXPECT_EQ(Exchange({0x02, 0x00, 0x00}), (Bytes{0xFE, 0x00, 0x21}));
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x21}));
    engine_.PlaceSample(3e-4);
    const Bytes reply = Exchange(MeasureCommand(1, 50));
    ASSERT_EQ(reply.size(), 35u);
    EXPECT_EQ(reply[2], 0x21);
    EXPECT_NEAR(static_cast<double>(DecodeReading(reply, 6)), 3e-4, 1e-18);
    engine_.SetStatusFlags(0);
    EXPECT_EQ(Exchange({0x02, 0x00, 0x00}), (Bytes{0xFE, 0x00, 0x00}));
}

TEST_F(Tq6Test, BadReadingSendsAnExponentNoHostValueCanHold) {
    engine_.SetFault(SimFault::BadReading, 1);
    engine_.PlaceSample(1e-3);
    const Bytes reply = Exchange(MeasureCommand(1, 50));
    ASSERT_EQ(reply.size(), 35u);
    // The exponent word w3, at data offset 12, is forced to 127. The checksum is recomputed, so
    // only a range check on the decoded value can catch it.
    EXPECT_EQ(static_cast<std::int32_t>(Be32(reply, 6 + 12)), 127);
    EXPECT_EQ(reply.back(), Sum8(reply, 6, 28)) << "the packet itself is well formed";
}

TEST_F(Tq6Test, DisconnectAfterCommandsUnplugsOnceTheLastAnswerIsOut) {
    // The meter unplugs after its second command, but only once that command's data packet is
    // fully out. It stays plugged after the ack and unplugs once the 5 packet bytes have been
    // read.
    engine_.SetDisconnectAfter(2);
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
    engine_.Write(Bytes{0x06, 0x00, 0x00});
    clock_.now += 5;
    EXPECT_EQ(engine_.Read(), (Bytes{0xFA, 0x00, 0x00}));
    EXPECT_FALSE(engine_.IsUnplugged()) << "its data packet is still to come";
    clock_.now += 100;
    EXPECT_EQ(engine_.Read().size(), 5u);
    EXPECT_TRUE(engine_.IsUnplugged());
    EXPECT_TRUE(Exchange({0x55, 0x00, 0x00}, 1000).empty());

    // Plug() does not arm the disconnect again, so both later pings are answered.
    engine_.Plug();
    EXPECT_FALSE(engine_.IsUnplugged());
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
    EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00})) << "no disconnect re-armed";
}

TEST_F(Tq6Test, ClearFaultsRestoresANormalMeter) {
    // Permanent faults, status flags and a pending disconnect are all set. ClearFaults must remove
    // every one of them, so three pings in a row get normal acknowledgements and the meter stays
    // plugged in.
    engine_.SetFault(SimFault::WrongAck, -1);
    engine_.SetFault(SimFault::ShortReply, -1);
    engine_.SetStatusFlags(0x82);
    engine_.SetDisconnectAfter(1);
    engine_.ClearFaults();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Exchange({0x55, 0x00, 0x00}), (Bytes{0xAB, 0x00, 0x00}));
    }
    EXPECT_FALSE(engine_.IsUnplugged());
}

}  // namespace
}  // namespace kestrion::metersim::test
