// The wire formats of both meter generations and the small helpers around them, checked
// without ports or threads.
#include <gtest/gtest.h>

#include <string>

#include "meters/MeterStatusText.h"
#include "meters/MeterTestSupport.h"
#include "meters/ResultWord.h"
#include "meters/Tq4Reply.h"
#include "meters/Tq6Protocol.h"

namespace kestrion {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::MeasureReply;

// Only the first commandLength bytes form the command; anything past them in the buffer is left
// out of every comparison.
Bytes CommandBytes(const structMeterPacket& packet) {
    return Bytes(packet.command.begin(), packet.command.begin() + packet.commandLength);
}

// Tq4ReplyText keeps a reply only when it is exactly five bytes and its first four are digits,
// signs or a point. A space, letter or NUL among them gives empty text. With the point flag it
// puts a point before the fifth character. Tq4Reading then turns the text into a reading.
TEST(Tq4Reply, FiveCharacterRepliesAndTheDecimalPoint) {
    const struct {
        std::string reply;
        bool point;
        std::string text;  // empty: not a reading
        bool number;       // the text converts to a valid reading
        // Mantissa and exponent of the reading, normalised to one digit before the point.
        double mantissa;
        std::int64_t exponent;
    } cases[] = {
        {"+0123", false, "+0123", true, 1.23, -3},
        {"+0123", true, "+012.3", true, 1.23, -4},
        {"-9999", true, "-999.9", true, -9.999, -3},
        {"12345", false, "12345", true, 1.2345, -1},
        {".1234", false, ".1234", true, 1.234, -6},
        {"+012X", false, "+012X", false, 0, 0},  // the fifth character is not checked...
        {"+012X", true, "+012.X", false, 0, 0},  // ...but it never becomes a valid 0
        {"+-+-0", false, "+-+-0", false, 0, 0},
        {"+0A23", false, "", false, 0, 0},
        {"0123 ", false, "0123 ", false, 0, 0},
        {" 0123", false, "", false, 0, 0},
        {std::string("\0\0\0\0\0", 5), false, "", false, 0, 0},
        {"+012", false, "", false, 0, 0},
        {"+01234", false, "", false, 0, 0},
    };
    // The reading is the text's number times 10^-5: "+0123" is 123, so 1.23 x 10^-3, and "+012.3"
    // is 12.3, so 1.23 x 10^-4.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.reply << "\" point " << c.point);
        const Bytes bytes = BytesOf(c.reply);
        const std::string text = Tq4ReplyText(bytes.data(), bytes.size(), c.point);
        EXPECT_EQ(text, c.text);
        const auto reading = Tq4Reading(text);
        // ASSERT rather than EXPECT, so that a missing reading never reaches the dereference
        // below.
        ASSERT_EQ(reading.has_value(), c.number);
        if (reading) {
            EXPECT_TRUE(reading->IsValid());
            EXPECT_DOUBLE_EQ(reading->mantissa, c.mantissa);
            EXPECT_EQ(reading->exponent, c.exponent);
        }
    }
}

// The measure command has five parts: header 0x03 0x00; a length byte of 21 (20 data bytes plus
// the checksum); five little-endian 32-bit words kind, duration, count, word4 and word5; and the
// low byte of the data's sum. That sum is 1 + 0xE8 + 0x03 + 1 + 0x1A = 263 = 0x107, so 0x07. The
// reply length 28 is seven 32-bit words.
TEST(Tq6Protocol, MeasureCommandCarriesTheRequestWordsAndAChecksum) {
    structMeterRequest request;
    request.kind = 1;
    request.duration = 1000;
    request.count = 1;
    request.word4 = 0;
    request.word5 = 26;
    structMeterPacket packet;
    ASSERT_TRUE(BuildTq6Command(4, &request, nullptr, nullptr, packet));
    const Bytes expected = {0x03, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x01,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x07};
    EXPECT_EQ(CommandBytes(packet), expected);
    EXPECT_EQ(packet.replyLength, 28u);
    EXPECT_EQ(packet.duration, 1000u);

    // 202 is 0xCA and 70000 is 0x00011170, which little-endian gives 70 11 01 00.
    request.kind = 202;
    request.duration = 70000;
    request.count = -1;  // passed on as its 32-bit pattern
    ASSERT_TRUE(BuildTq6Command(4, &request, nullptr, nullptr, packet));
    const Bytes data(packet.command.begin() + 3, packet.command.begin() + 23);
    EXPECT_EQ(data, (Bytes{0xCA, 0,    0, 0, 0x70, 0x11, 0x01, 0, 0xFF, 0xFF,
                           0xFF, 0xFF, 0, 0, 0,    0,    0x1A, 0, 0,    0}));
    EXPECT_EQ(packet.command[23], testing::Sum8(data));
    EXPECT_EQ(packet.duration, 70000u);

    EXPECT_FALSE(BuildTq6Command(4, nullptr, nullptr, nullptr, packet))
        << "a measure needs a request";
}

// Commands with no data are a type byte and two zeros, and the byte sent is not always the type
// number (type 1 sends 0x55). Types 0 and 8 are refused.
TEST(Tq6Protocol, CommandsWithoutDataLengthsAndDurations) {
    const struct {
        int type;
        Bytes command;
        std::uint32_t replyLength, duration;
    } cases[] = {
        {1, {0x55, 0, 0}, 0, 200},
        {2, {0x01, 0, 0}, 240, 400},
        {3, {0x02, 0, 0}, 0, 200},
        {6, {0x06, 0, 0}, 1, 450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        structMeterPacket packet;
        ASSERT_TRUE(BuildTq6Command(c.type, nullptr, nullptr, nullptr, packet));
        EXPECT_EQ(CommandBytes(packet), c.command);
        EXPECT_EQ(packet.replyLength, c.replyLength);
        EXPECT_EQ(packet.duration, c.duration);
    }
    structMeterPacket packet;
    EXPECT_FALSE(BuildTq6Command(0, nullptr, nullptr, nullptr, packet));
    EXPECT_FALSE(BuildTq6Command(8, nullptr, nullptr, nullptr, packet));

    // Only the letter, the second field, is sent: one data byte and a checksum equal to it.
    const structPortSetting letter{0, 'C'};
    ASSERT_TRUE(BuildTq6Command(7, nullptr, nullptr, &letter, packet));
    EXPECT_EQ(CommandBytes(packet), (Bytes{0x07, 0x00, 0x02, 'C', 'C'}));
    EXPECT_EQ(packet.replyLength, 0u);
    EXPECT_EQ(packet.duration, 450u);
}

// Four 40-byte fields make 160 data bytes, so the length byte is 0xA1 (161 with the checksum) and
// the command is 164 bytes. The fields are serial number, hardware version, loader version and
// technician, each as single bytes ended by a NUL; model and software version are not sent.
TEST(Tq6Protocol, WriteTextsLaysOutFourNulTerminatedFields) {
    structDeviceSettings settings;
    settings.model = u"not written";
    settings.softwareVersion = u"not written either";
    settings.serialNumber = u"0043";
    settings.hardwareVersion = u"2.2.0.0";
    settings.loaderVersion = std::u16string(39, u'L');   // the longest that fits
    settings.technicianName = u"Ji\u0159\u00ED \u20AC";  // ř has no byte, í and € have
    structMeterPacket packet;
    ASSERT_TRUE(BuildTq6Command(5, nullptr, &settings, nullptr, packet));
    ASSERT_EQ(packet.commandLength, 164u);
    EXPECT_EQ(packet.command[0], 0x05);
    EXPECT_EQ(packet.command[1], 0x00);
    EXPECT_EQ(packet.command[2], 0xA1);
    const Bytes data(packet.command.begin() + 3, packet.command.begin() + 163);
    Bytes expected(160, 0);
    // Field n starts at byte 40 x n of the data; the zero fill supplies each NUL and the padding.
    const auto put = [&](std::size_t field, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + 40 * field);
    };
    put(0, BytesOf("0043"));
    put(1, BytesOf("2.2.0.0"));
    put(2, Bytes(39, 'L'));
    // Windows-1252 bytes: í is 0xED and € is 0x80, while ř is written as '?'.
    put(3, Bytes{'J', 'i', '?', 0xED, ' ', 0x80});
    EXPECT_EQ(data, expected);
    EXPECT_EQ(packet.command[163], testing::Sum8(data));

    settings.serialNumber = std::u16string(40, u'9');  // no room for the NUL
    EXPECT_FALSE(BuildTq6Command(5, nullptr, &settings, nullptr, packet));
    EXPECT_FALSE(BuildTq6Command(5, nullptr, nullptr, nullptr, packet));
}

// The cases fit (w4 + w5 x 10^-7 + w6 x 10^-14) x 10^w3, with the fraction added even to a
// negative w4: -3 + 0.5 gives -2.5. The normalised exponent may reach 60, so 999 x 10^58 is kept
// and 999 x 10^59 is not.
TEST(Tq6Protocol, ReadingFromTheReplyWords) {
    const struct {
        std::int32_t w3, w4;
        std::uint32_t w5, w6;
        bool valid;
        double value;
    } cases[] = {
        {-5, 12, 5000000, 0, true, 12.5e-5},
        {0, -3, 5000000, 0, true, -2.5},
        {-7, 1, 1, 0, true, 1.0000001e-7},
        {0, 0, 0, 50000000, true, 5e-7},
        {3, 0, 0, 0, true, 0.0},
        {-3, 2147483647, 0, 0, true, 2147483.647},
        {58, 999, 0, 0, true, 9.99e60},  // the largest exponent there is
        {59, 999, 0, 0, false, 0.0},     // 9.99 x 10^61 is out of range
        {100, 1, 0, 0, false, 0.0},
        {-2147483647 - 1, 1, 0, 0, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w3 << " " << c.w4 << " " << c.w5 << " " << c.w6);
        const Bytes reply = MeasureReply(c.w3, c.w4, c.w5, c.w6);
        const CGreat reading = Tq6ReadingFromReply(reply.data());
        EXPECT_EQ(reading.IsValid(), c.valid);
        if (c.valid) {
            // The tolerance is relative; for the zero case it is 0, so that value must be exact.
            EXPECT_NEAR(reading.ToDouble(), c.value, std::abs(c.value) * 1e-12);
        }
    }
    const CGreat exact = Tq6ReadingFromReply(MeasureReply(-5, 12, 5000000, 0).data());
    EXPECT_DOUBLE_EQ(exact.mantissa, 1.25);
    EXPECT_EQ(exact.exponent, -4);
}

// The 240-byte reply holds six 40-byte records, read in order into serial number, hardware
// version, loader version, technician and model. The sixth is skipped and the software version is
// never touched.
TEST(Tq6Protocol, DeviceTextRecordsFillTheMeterTextsInTheirOrder) {
    Bytes reply(240, 0);
    const auto put = [&](std::size_t record, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), reply.begin() + 40 * record);
    };
    put(0, BytesOf("0042"));
    put(1, BytesOf("2.1.0.0"));
    put(2, BytesOf("4.2.1.1"));
    put(3, Bytes{'E', 'v', 0xE1, ' ', 0x80});  // Windows-1252: á and €
    put(4, Bytes(40, 'M'));                    // fills the record, no NUL
    put(5, Bytes{0x80, 'x'});                  // ignored
    std::array<std::u16string, kMeterTextCount> texts;
    texts[kMeterTextSoftwareVersion] = u"kept";
    texts[kMeterTextModel] = u"replaced";
    ApplyTq6DeviceTexts(reply.data(), texts);
    EXPECT_EQ(texts[kMeterTextSerialNumber], u"0042");
    EXPECT_EQ(texts[kMeterTextHardwareVersion], u"2.1.0.0");
    EXPECT_EQ(texts[kMeterTextLoaderVersion], u"4.2.1.1");
    EXPECT_EQ(texts[kMeterTextTechnician], u"Ev\u00E1 \u20AC");
    EXPECT_EQ(texts[kMeterTextModel], std::u16string(40, u'M'));
    EXPECT_EQ(texts[kMeterTextSoftwareVersion], u"kept");

    Bytes empty(240, 0);
    ApplyTq6DeviceTexts(empty.data(), texts);
    EXPECT_EQ(texts[kMeterTextSerialNumber], u"0042") << "a record starting with 0 is ignored";
}

// Only A, B and C pass through; every other byte, lowercase included, becomes '0'.
TEST(Tq6Protocol, PortLetters) {
    EXPECT_EQ(Tq6PortLetter('A'), 'A');
    EXPECT_EQ(Tq6PortLetter('B'), 'B');
    EXPECT_EQ(Tq6PortLetter('C'), 'C');
    for (const int other : {0x44, 0x61, 0x30, 0x00, 0xC3})  // 'D', 'a', '0', NUL, a high byte
        EXPECT_EQ(Tq6PortLetter(static_cast<std::uint8_t>(other)), '0');
}

// The cases show the high nibble naming the subsystem (1 power supply, 2 sensor, 4 memory, 8
// communication) and the low nibble the kind (1 hardware error, 2 software error, 4 hardware
// warning, 8 software warning). A named subsystem is capitalised after a space, and a status
// without one gives only the kind. A low nibble with no kind or with several kinds gives empty
// text, apart from 0x00, which is standby.
TEST(MeterStatusText, SubsystemAndKind) {
    const struct {
        std::uint8_t status;
        std::u16string text;
    } cases[] = {
        {0x00, u" Standby"},
        {0x21, u" Sensor (hardware) error"},
        {0x24, u" Sensor (hardware) warning"},
        {0x12, u" Power supply (software) error"},
        {0x48, u" Memory (software) warning"},
        {0x81, u" Communication (hardware) error"},
        {0x02, u"software error"},
        {0x04, u"hardware warning"},
        {0x61, u"hardware error"},  // 0x60 names no subsystem
        {0x30, u""},
        {0x03, u""},
        {0xFE, u""},  // not identified
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        EXPECT_EQ(GetMeterStatusText(c.status), c.text);
    }
}

// The meter number fills the high 16 bits and the code the low 16: 9999 is 0x270F and 24 is 0x18,
// and a code of -1 is cut to 0xFFFF.
TEST(MeterResultWord, NumberHighCodeLow) {
    EXPECT_EQ(MakeResultWord(7, 0), 0x00070000u);
    EXPECT_EQ(MakeResultWord(7, -1), 0x0007FFFFu) << "no error recorded arrives as 0xFFFF";
    EXPECT_EQ(MakeResultWord(9999, 24), 0x270F0018u);
    EXPECT_EQ(ResultMeterNumber(0x270F0018u), 9999);
    EXPECT_EQ(ResultCode(0x270F0018u), 24);
}

}  // namespace
}  // namespace kestrion
