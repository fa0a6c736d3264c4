#include "app/RememberedPorts.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "meters/transport/SerialSettings.h"

namespace kestrion {
namespace {

structMeterInfo Serial(std::int64_t port, std::int64_t model, std::uint32_t baud,
                       std::uint16_t dataBits, std::uint16_t parity, std::uint16_t stopBits) {
    structMeterInfo record = apptest::MeterRecord(model, kMeterTransportSerial, port, 0, 0);
    record.baud = baud;
    record.dataBits = dataBits;
    record.parity = parity;
    record.stopBits = stopBits;
    return record;
}

TEST(RememberedPorts, SettingsComeBackAsTheyWereKept) {
    const std::vector<structMeterInfo> kept = {
        Serial(4, kMeterModelTQ6, BAUD_9600, DATABITS_8, PARITY_NONE, STOPBITS_10),
        Serial(256, kMeterModelTQ4, BAUD_1200, DATABITS_7, PARITY_EVEN, STOPBITS_20),
    };
    structMeterInfo usb = kept[0];
    usb.transport = kMeterTransportUsb;
    std::vector<structMeterInfo> withUsb = kept;
    withUsb.push_back(usb);
    const std::string text = EncodeRememberedPorts(withUsb);
    EXPECT_EQ(text, "4 2 2048 8 256 1\n256 1 64 4 1024 4\n");
    const std::vector<structMeterInfo> back = DecodeRememberedPorts(text);
    ASSERT_EQ(back.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].transport, kMeterTransportSerial);
        EXPECT_EQ(back[i].port, kept[i].port);
        EXPECT_EQ(back[i].model, kept[i].model);
        EXPECT_EQ(back[i].baud, kept[i].baud);
        EXPECT_EQ(back[i].dataBits, kept[i].dataBits);
        EXPECT_EQ(back[i].parity, kept[i].parity);
        EXPECT_EQ(back[i].stopBits, kept[i].stopBits);
    }
}

// A damaged settings file must not put a port out of use: every line that is not exactly a
// port's settings is left out, and the others still count.
TEST(RememberedPorts, LinesThatAreNotAPortsSettingsAreLeftOut) {
    const char* const damaged[] = {
        "",
        "4 2 2048 8 256",      // a number short
        "4 2 2048 8 256 1 9",  // one too many
        "4 2 2048 8 256 x",    // not a number
        "4 2 2048 8 256 1.0",  // not a whole number
        "0 2 2048 8 256 1",    // no COM port 0
        "257 2 2048 8 256 1",  // beyond the last port
        "4 0 2048 8 256 1",    // manual entry is no serial meter
        "4 2 9600 8 256 1",    // a baud rate, not its code
        "4 2 2048 3 256 1",    // two data-bit codes at once
        "4 2 2048 8 0 1",      // no parity code
        "4 2 2048 8 256 8",    // no stop-bit code
        "-4 2 2048 8 256 1",
    };
    for (const char* line : damaged) {
        SCOPED_TRACE(line);
        const std::vector<structMeterInfo> back =
            DecodeRememberedPorts(std::string(line) + "\n5 1 64 4 256 4\n");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].port, 5);
    }
    // A port written twice counts once, with its last settings.
    const std::vector<structMeterInfo> twice =
        DecodeRememberedPorts("5 1 64 4 256 4\n5 1 2048 8 256 1");
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].baud, BAUD_9600);
}

}  // namespace
}  // namespace kestrion
