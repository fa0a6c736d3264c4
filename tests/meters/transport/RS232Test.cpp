/*
 * Exercises the RS232 port class against a pseudo-terminal whose slave side is mapped to COM3
 * through the active port map, with the test acting as the meter on the master side. The tests
 * cover opening and its states, the order in which setting codes are checked, how settings reach
 * termios, exact writes and the read-timeout arithmetic. They also cover partial-reply retries,
 * purge, cancellation and device loss. Timing tests inject a CManualClock so the reader's
 * deadlines can be awaited and advanced deterministically. A few use the real clock to check
 * actual durations and interruption from another thread.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PseudoTerminal.h"
#include "meters/transport/RS232.h"
#include "meters/transport/SerialSettings.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace kestrion {
namespace {

using testing::Bytes;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;

// The COM number the fixture maps to the pseudo-terminal; port 4 is used separately for a path
// that does not exist.
constexpr int kPort = 3;
// Real-time bound on waiting for the reader thread to register a deadline on the manual clock; it
// limits how long a broken test hangs, not simulated time.
constexpr std::int64_t kPatienceMs = 2000;

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

class RS232Pty : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if openpty failed, before a port is mapped to an empty slave path.
        ASSERT_TRUE(pty_.Ok());
        ports_.Map(kPort, pty_.SlavePath());
    }

    CPseudoTerminal pty_;
    // Declared after pty_, so it is destroyed first and the previous map is back before the
    // pseudo-terminal closes.
    CScopedPortMap ports_;
};

TEST_F(RS232Pty, OpensThroughThePortMapAndRefusesASecondOpen) {
    RS232 port;
    port.Open(kPort);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.State(), RS232::kStateOpen);
    EXPECT_EQ(port.Port(), kPort);
    EXPECT_EQ(port.ErrorCode(), kConnectionNoError);

    // Not closed: a second Open on the same object does nothing at all.
    ports_.Map(4, "/nonexistent/tty");
    // Port 4 points nowhere, yet the port number and error code stay those of the first open,
    // which proves the call was ignored.
    port.Open(4);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Port(), kPort);
    EXPECT_EQ(port.ErrorCode(), kConnectionNoError);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.State(), RS232::kStateClosed);
    // Close resets both the general and the configuration error code to kErrorParametersNotSet.
    EXPECT_EQ(port.ErrorCode(), kErrorParametersNotSet);
    EXPECT_EQ(port.ConfigErrorCode(), kErrorParametersNotSet);
}

TEST_F(RS232Pty, PortHeldByAnotherHandleCannotBeOpenedUntilReleased) {
    RS232 holder;
    holder.Open(kPort);
    ASSERT_TRUE(holder.IsOpen());

    RS232 other;
    other.Open(kPort);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.ErrorCode(), kErrorOpenFailed);
    EXPECT_EQ(other.State(), RS232::kStateOpenFailed);
    // Probe also fails while another handle holds the port, so a busy port looks the same as an
    // absent one.
    EXPECT_FALSE(RS232::Probe(kPort));

    holder.Close();
    // The open-failed state persists: even after the holder releases the port, Open does nothing
    // until Close returns the object to the closed state.
    other.Open(kPort);
    EXPECT_FALSE(other.IsOpen()) << "a port object whose open failed must wait for Close";
    other.Close();
    other.Open(kPort);
    EXPECT_TRUE(other.IsOpen());
}

TEST(RS232Open, PathsThatAreNoUsableSerialDeviceGiveTheOpenError) {
    const auto dir = std::filesystem::temp_directory_path() / "kestrion-rs232-open";
    std::filesystem::create_directories(dir);
    const auto regular = dir / "plain-file";
    std::ofstream(regular) << "not a port";
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", (dir / "missing").string()},
        {"regular file", regular.string()},
        {"directory", dir.string()},
        {"character device that is no terminal", "/dev/null"},
        {"no path for the port", ""},
    };
    CScopedPortMap ports;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ports.Map(kPort, c.path);
        RS232 port;
        port.Open(kPort);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.ErrorCode(), kErrorOpenFailed);
        EXPECT_EQ(port.State(), RS232::kStateOpenFailed);
        EXPECT_FALSE(RS232::Probe(kPort));
    }
    // Ports outside 1–15 have no mapped path and give the same open error.
    for (const int outside : {0, 16, -1}) {
        RS232 port;
        port.Open(outside);
        EXPECT_EQ(port.ErrorCode(), kErrorOpenFailed) << "port " << outside;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(RS232Pty, ProbeFindsTheDeviceAndLeavesItFree) {
    // Probe opens and releases the port, so the Open that follows still succeeds.
    EXPECT_TRUE(RS232::Probe(kPort));
    RS232 port;
    port.Open(kPort);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(RS232Pty, SettingsCodesAreCheckedInOrderAndTheLastFailureWins) {
    const struct {
        std::uint32_t baud;
        std::uint16_t parity, dataBits, stopBits;
        // Each invalid code has its own error, and when several are invalid the last failing check
        // is reported; with all four fields zero the result is kErrorStopBits.
        int error;
    } cases[] = {
        {BAUD_9600, 0x0300, DATABITS_8, STOPBITS_10, kErrorParity},
        {0x0C00, PARITY_NONE, DATABITS_8, STOPBITS_10, kErrorBaudRate},
        {BAUD_9600, PARITY_NONE, 0x0003, STOPBITS_10, kErrorDataBits},
        {BAUD_9600, PARITY_NONE, DATABITS_8, 0x0003, kErrorStopBits},
        {0, 0, DATABITS_8, STOPBITS_10, kErrorBaudRate},
        {0, 0, 0, 0, kErrorStopBits},
        {BAUD_9600, 0, 0, STOPBITS_20, kErrorDataBits},
    };
    RS232 port;
    port.Open(kPort);
    ASSERT_TRUE(port.IsOpen());
    // A known good configuration first, so each refused code can be compared against these control
    // flags and the 1200 baud rate.
    port.Configure(BAUD_1200, PARITY_EVEN, DATABITS_7, STOPBITS_20);
    ASSERT_EQ(port.ErrorCode(), kConnectionNoError);
    const termios before = pty_.Attributes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        port.Configure(c.baud, c.parity, c.dataBits, c.stopBits);
        EXPECT_EQ(port.ErrorCode(), c.error);
        EXPECT_EQ(port.ConfigErrorCode(), c.error);
        const termios after = pty_.Attributes();
        // A refused code must leave the device untouched: neither the termios control flags nor
        // the applied baud rate move.
        EXPECT_EQ(after.c_cflag, before.c_cflag) << "a refused code changed the port";
        EXPECT_EQ(port.AppliedBaudRate(), 1200u);
    }
}

// A pseudo-terminal keeps only some line settings (it forces 8 bits without parity), so
// the byte size and parity reach it only as the values the port reports; the attribute
// construction itself is tested on its own.
TEST_F(RS232Pty, ValidSettingsReachTheDevice) {
    // 1.5 stop bits sets CSTOPB, since termios offers only one or two, while AppliedStopBits still
    // reports ONE5STOPBITS; here it is paired with 5 data bits.
    const struct {
        std::uint16_t parity, dataBits, stopBits;
        bool twoStop;
        std::uint8_t parityValue, byteSize, stopValue;
    } cases[] = {
        {PARITY_NONE, DATABITS_8, STOPBITS_20, true, NOPARITY, 8, TWOSTOPBITS},
        {PARITY_ODD, DATABITS_7, STOPBITS_10, false, ODDPARITY, 7, ONESTOPBIT},
        {PARITY_EVEN, DATABITS_6, STOPBITS_10, false, EVENPARITY, 6, ONESTOPBIT},
        {PARITY_MARK, DATABITS_8, STOPBITS_10, false, MARKPARITY, 8, ONESTOPBIT},
        {PARITY_SPACE, DATABITS_5, STOPBITS_15, true, SPACEPARITY, 5, ONE5STOPBITS},
    };
    RS232 port;
    port.Open(kPort);
    ASSERT_TRUE(port.IsOpen());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parity);
        port.Configure(BAUD_9600, c.parity, c.dataBits, c.stopBits);
        ASSERT_EQ(port.ErrorCode(), kConnectionNoError);
        EXPECT_EQ(port.ConfigErrorCode(), kConnectionNoError);
        const termios tio = pty_.Attributes();
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u) << "hardware flow control must be off";
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u) << "XON/XOFF must be off";
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "the port must be raw";
        EXPECT_EQ(tio.c_oflag & OPOST, 0u) << "output must not be translated";
        EXPECT_EQ(port.AppliedParity(), c.parityValue);
        EXPECT_EQ(port.AppliedByteSize(), c.byteSize);
        EXPECT_EQ(port.AppliedStopBits(), c.stopValue);
    }
}

TEST_F(RS232Pty, EveryBaudCodeSetsItsRateIncludingNonStandardOnes) {
    const struct {
        std::uint32_t code;
        std::uint32_t rate;
    } cases[] = {
        {BAUD_1200, 1200},   {BAUD_1800, 1800}, {BAUD_2400, 2400},   {BAUD_4800, 4800},
        {BAUD_7200, 7200},   {BAUD_9600, 9600}, {BAUD_14400, 14400}, {BAUD_19200, 19200},
        {BAUD_38400, 38400}, {BAUD_56K, 56000}, {BAUD_128K, 128000}, {BAUD_115200, 115200},
        {BAUD_57600, 57600},
    };
    RS232 port;
    port.Open(kPort);
    ASSERT_TRUE(port.IsOpen());
    // Rates such as 7200, 14400, 56000 and 128000 have no standard termios speed constant, yet the
    // master descriptor must report each one exactly.
    for (const auto& c : cases) {
        port.Configure(c.code, PARITY_NONE, DATABITS_8, STOPBITS_10);
        ASSERT_EQ(port.ErrorCode(), kConnectionNoError) << c.rate;
        EXPECT_EQ(TerminalBaudRate(pty_.MasterFd()), c.rate);
        EXPECT_EQ(port.AppliedBaudRate(), c.rate);
    }
}

TEST_F(RS232Pty, CodesTheDeviceCannotTakeAreRefusedByTheDevice) {
    RS232 port;
    port.Open(kPort);
    ASSERT_TRUE(port.IsOpen());
    // Sixteen-bit codes pass validation, so ConfigErrorCode stays clear, but applying them to the
    // device fails with kErrorConfigure.
    for (const std::uint16_t sixteen : {DATABITS_16, DATABITS_16X}) {
        port.Configure(BAUD_9600, PARITY_NONE, sixteen, STOPBITS_10);
        EXPECT_EQ(port.ErrorCode(), kErrorConfigure);
        EXPECT_EQ(port.ConfigErrorCode(), kConnectionNoError) << "the code itself is valid";
    }
    // 1.5 stop bits with 8 data bits is refused by the device, although the same stop-bit code was
    // accepted with 5 data bits.
    port.Configure(BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_15);
    EXPECT_EQ(port.ErrorCode(), kErrorConfigure);
}

TEST_F(RS232Pty, OpenConfiguredClosesAgainButKeepsTheReason) {
    RS232 port;
    // Invalid baud and parity codes: configuration fails with the last check's error (baud rate),
    // and OpenConfigured closes the port into the plain closed state. Unlike a bare Close, it
    // keeps that reason in both error codes.
    EXPECT_FALSE(port.OpenConfigured(kPort, 0x0C00, 0x0300, DATABITS_8, STOPBITS_20));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.State(), RS232::kStateClosed);
    EXPECT_EQ(port.ErrorCode(), kErrorBaudRate);
    EXPECT_EQ(port.ConfigErrorCode(), kErrorBaudRate);
    // Closed, not failed: the next attempt is allowed.
    EXPECT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    EXPECT_EQ(port.ErrorCode(), kConnectionNoError);
}

TEST_F(RS232Pty, WritesExactlyTheBytesGiven) {
    RS232 port;
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    // The payload includes NUL, 0xFF, LF, CR, XON and XOFF, bytes a non-raw line discipline would
    // translate or swallow.
    const Bytes bytes = {'T', 'M', 'R', 0x00, 0xFF, 0x0A, 0x0D, 0x11, 0x13};
    ASSERT_TRUE(port.Write(bytes.data(), bytes.size()));
    EXPECT_EQ(pty_.Read(bytes.size()), bytes);
    // A short follow-up read that finds nothing confirms no extra byte, such as an added CR, was
    // sent.
    EXPECT_TRUE(pty_.Read(1, 50).empty());
}

TEST_F(RS232Pty, ReadTimeOutIs100MsPerBytePlusTheConstant) {
    auto clock = std::make_shared<CManualClock>();
    RS232 port(clock);
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    port.SetReadTimeout(2540);
    // 99 is a value no result here can take, so an unchanged value means Read has not returned
    // yet.
    std::atomic<std::size_t> got{99};
    Bytes buffer(244);
    std::thread reader([&] { got = port.Read(buffer.data(), buffer.size()); });
    // The deadline is bytes times 100 ms plus the read timeout: 244 * 100 + 2540 = 26940 ms on the
    // manual clock.
    ASSERT_TRUE(clock->WaitForDeadline(244 * 100 + 2540, kPatienceMs))
        << "deadlines in use: " << ::testing::PrintToString(clock->Deadlines());
    // One millisecond short of the deadline the read must still wait; the 20 ms real sleep gives a
    // wrongly finished reader time to store its result.
    clock->AdvanceTo(244 * 100 + 2539);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.load(), 99u) << "the read gave up early";
    clock->Advance(1);
    reader.join();
    EXPECT_EQ(got.load(), 0u);
    EXPECT_EQ(port.ErrorCode(), kErrorReceivedBuffer);
    // ErrorCode gives the general receive failure, while ReadShortfallCode tells the cause.
    EXPECT_EQ(port.ReadShortfallCode(), kErrorNotResponding) << "nothing came: a silent device";
}

// A read that got some bytes of a reply pauses 50 ms and reads the whole reply again from the
// start of the buffer. A reply that stays short is a damaged one, not a silent device.
TEST_F(RS232Pty, PartialReplyIsReadAgainFromTheStartAfterAPause) {
    const struct {
        const char* what;
        Bytes secondAttempt;  // what the device sends for the second attempt
        std::size_t got;
    } cases[] = {
        {"the whole reply", {0x01, 0x02, 0x03}, 3},
        {"nothing more", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = std::make_shared<CManualClock>();
        RS232 port(clock);
        ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
        // With no SetReadTimeout call, a 3-byte read registers a 300 ms deadline, 100 ms per byte
        // plus a constant of zero.
        ASSERT_TRUE(port.Purge(RS232::kPurgeRxClear));
        Bytes buffer(3, 0);
        std::atomic<std::size_t> got{99};
        std::thread reader([&] { got = port.Read(buffer.data(), buffer.size()); });
        ASSERT_TRUE(clock->WaitForDeadline(300, kPatienceMs));
        // Two of the three bytes arrive before the first deadline, making that attempt short
        // rather than silent.
        pty_.Write({0xAA, 0xBB});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock->AdvanceTo(300);
        // First attempt short: pause 50 ms (passes at once), then a whole new read.
        ASSERT_TRUE(clock->WaitForDeadline(300 + 50 + 300, kPatienceMs))
            << ::testing::PrintToString(clock->Deadlines());
        // Either the second attempt times out with nothing, or three fresh bytes arrive; in the
        // latter case the buffer holds only those, showing the retry overwrote 0xAA 0xBB from
        // index zero.
        if (c.secondAttempt.empty())
            clock->AdvanceTo(300 + 50 + 300);
        else
            pty_.Write(c.secondAttempt);
        reader.join();
        EXPECT_EQ(got.load(), c.got);
        if (c.got == 3)
            EXPECT_EQ(buffer, c.secondAttempt);
        else
            EXPECT_EQ(port.ReadShortfallCode(), kErrorReceivedBuffer);
    }
}

TEST_F(RS232Pty, SilentPortTimesOutAtRealTimings) {
    RS232 port;  // the real clock
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    port.SetReadTimeout(0);
    std::uint8_t buffer[2];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 2), 0u);
    const auto elapsed = ElapsedMs(start);
    // Two bytes at 100 ms each with a zero constant take about 200 ms; the margins allow for timer
    // granularity and a loaded machine.
    EXPECT_GE(elapsed, 195);
    EXPECT_LT(elapsed, 1500);
    EXPECT_EQ(port.ErrorCode(), kErrorReceivedBuffer);

    // The same port keeps working after a timeout and returns bytes that arrive later.
    pty_.Write({0x41, 0x42});
    EXPECT_EQ(port.Read(buffer, 2), 2u);
    EXPECT_EQ(buffer[0], 0x41);
    EXPECT_EQ(buffer[1], 0x42);
}

TEST_F(RS232Pty, PurgeDiscardsWhatTheMeterSentBefore) {
    auto clock = std::make_shared<CManualClock>();
    RS232 port(clock);
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    pty_.Write({'s', 't', 'a', 'l', 'e'});
    // The sleep lets the stale bytes reach the slave's input queue before Purge; otherwise they
    // could arrive after it and be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port.Purge(RS232::kPurgeRxClear));
    std::uint8_t byte = 0;
    std::atomic<std::size_t> got{99};
    std::thread reader([&] { got = port.Read(&byte, 1); });
    // The registered 100 ms deadline shows the 1-byte read is waiting before the fresh byte is
    // sent; the clock is not advanced because that byte ends the read.
    ASSERT_TRUE(clock->WaitForDeadline(100, kPatienceMs));
    pty_.Write({'n'});
    reader.join();
    EXPECT_EQ(got.load(), 1u);
    EXPECT_EQ(byte, 'n');
}

TEST_F(RS232Pty, ClosedPortReportsNotOpened) {
    RS232 port;
    std::uint8_t byte = 0;
    // A port never opened and one explicitly closed both refuse I/O with kErrorNotOpened.
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.ErrorCode(), kErrorNotOpened);
    port.Close();
    EXPECT_FALSE(port.Write(&byte, 1));
    EXPECT_EQ(port.ErrorCode(), kErrorNotOpened);
}

TEST_F(RS232Pty, CloseFromAnotherThreadEndsABlockedReadAtOnce) {
    RS232 port;  // real clock, a read that would last 30 s
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    port.SetReadTimeout(30000);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::uint8_t buffer[8];
        port.Read(buffer, sizeof buffer);
        done = true;
    });
    // The sleep gives the reader time to block inside Read before Close is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    // Close must return at once with a reader blocked, and that reader must finish long before its
    // 30 s timeout.
    EXPECT_LT(ElapsedMs(start), 500);
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(RS232Pty, CancelEndsABlockedReadAndThePortStaysUsable) {
    RS232 port;
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    port.SetReadTimeout(30000);
    std::atomic<std::size_t> got{99};
    std::thread reader([&] {
        std::uint8_t buffer[8];
        got = port.Read(buffer, sizeof buffer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    // Unlike Close, CancelIo ends only the blocked read: Read returns 0 and the port stays open
    // for the next one.
    port.CancelIo();
    reader.join();
    EXPECT_LT(ElapsedMs(start), 500);
    EXPECT_EQ(got.load(), 0u);
    EXPECT_TRUE(port.IsOpen());
    pty_.Write({7});
    port.SetReadTimeout(0);
    std::uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 7);
}

TEST_F(RS232Pty, UnpluggedDeviceEndsAReadWithoutWaitingOutTheTimeOut) {
    RS232 port;
    ASSERT_TRUE(port.OpenConfigured(kPort, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20));
    port.SetReadTimeout(30000);
    std::atomic<std::size_t> got{99};
    std::thread reader([&] {
        std::uint8_t buffer[4];
        got = port.Read(buffer, sizeof buffer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    // Closing the master side gives the slave a hang-up, which must end the read within a second
    // instead of after 30 s.
    pty_.CloseMaster();
    reader.join();
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(got.load(), 0u);
    EXPECT_EQ(port.ErrorCode(), kErrorReceivedBuffer);
    EXPECT_EQ(port.ReadShortfallCode(), kErrorDeviceLost) << "the device went away";
}

}  // namespace
}  // namespace kestrion
