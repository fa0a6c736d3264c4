/*
 * Tests MakeLineAttributes, which rewrites a termios record for a serial line from speed, data
 * bits, parity and stop bits, returning 0 or an errno value. Every case starts from a cooked
 * terminal with flow control. The result must be raw: hardware and software flow control off,
 * receiver on and modem lines ignored, and reads returning at once. Combinations outside what the
 * tests treat as UART settings are refused with EINVAL.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/SerialAttributes.h"

namespace kestrion {
namespace {

using Parity = CSerialDevice::Parity;
using StopBits = CSerialDevice::StopBits;

TEST(SerialLineAttributes, SizeParityAndStopBitsAsAUartTakesThem) {
    // Mark parity is PARENB|PARODD|CMSPAR and Space is PARENB|CMSPAR. One and a half stop bits,
    // given with 5 data bits, come out as CSTOPB.
    const struct {
        int dataBits;
        Parity parity;
        StopBits stopBits;
        tcflag_t size, parityBits;
        bool twoStop;
    } cases[] = {
        {8, Parity::None, StopBits::Two, CS8, 0, true},
        {7, Parity::Odd, StopBits::One, CS7, PARENB | PARODD, false},
        {6, Parity::Even, StopBits::One, CS6, PARENB, false},
        {8, Parity::Mark, StopBits::One, CS8, PARENB | PARODD | CMSPAR, false},
        {5, Parity::Space, StopBits::OneAndHalf, CS5, PARENB | CMSPAR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBits);
        // Start from a cooked terminal with flow control, as a port may be left by others.
        termios tio{};
        tio.c_iflag = ICRNL | IXON | IXOFF;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        ASSERT_EQ(MakeLineAttributes(tio, {9600, c.dataBits, c.parity, c.stopBits}), 0);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialLineAttributes, SettingsNoUartCanTakeAreRefused) {
    termios tio{};
    // 16 data bits are refused, and so are one and a half stop bits with 8 data bits.
    EXPECT_EQ(MakeLineAttributes(tio, {9600, 16, Parity::None, StopBits::One}), EINVAL);
    EXPECT_EQ(MakeLineAttributes(tio, {9600, 8, Parity::None, StopBits::OneAndHalf}), EINVAL);
}

}  // namespace
}  // namespace kestrion
