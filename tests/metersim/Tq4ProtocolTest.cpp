/*
 * Tests the TQ4 text protocol through CSimEngine on a hand-driven clock. "TMR" starts a reading,
 * which is answered once the period has passed as a sign and four digits. "ZR" zeroes the meter
 * without any reply. Commands are picked out of a byte stream and must arrive within an inter-byte
 * time. Faults and a timed disconnect spoil or stop replies. Nothing is due until a test moves
 * clock_.now forward, so each test controls exactly when output becomes ready.
 */
#include <gtest/gtest.h>

#include <string>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimTq4Protocol.h"
#include "metersim/SimTestSupport.h"

namespace kestrion::metersim::test {
namespace {

// clock_ is declared before engine_, so it already exists when the engine takes its clock
// function.
class Tq4Test : public ::testing::Test {
protected:
    Tq4Test() : engine_(QuietConfig(SimMeterModel::TQ4), clock_.Clock()) {}

    void Send(const std::string& text) { engine_.Write(Bytes(text.begin(), text.end())); }

    // Takes everything the engine has due at the current clock time, which is an empty string if
    // nothing is ready yet.
    std::string Received() {
        const Bytes bytes = engine_.Read();
        return std::string(bytes.begin(), bytes.end());
    }

    // "TMR", then what the meter says within `waitMs`.
    std::string Reading(std::uint64_t waitMs = 1000) {
        Send("TMR");
        clock_.now += waitMs;
        return Received();
    }

    ManualClock clock_;
    CSimEngine engine_;
};

// At the 1 s period one digit is 1e-5, so 1.5e-3 reads 150. At 10 s one digit is 1e-6, so the same
// sample reads 1500.
TEST_F(Tq4Test, ReadingArrivesAfterThePeriodAsSignAndFourDigits) {
    engine_.PlaceSample(1.5e-3);
    Send("TMR");
    clock_.now += 999;
    EXPECT_EQ(Received(), "") << "the 1 s period has not passed";
    clock_.now += 1;
    EXPECT_EQ(Received(), "+0150");

    // The 10 s switch position gives one more digit for the same sample.
    engine_.SetTq4Period(10000);
    Send("TMR");
    clock_.now += 9999;
    EXPECT_EQ(Received(), "");
    clock_.now += 1;
    EXPECT_EQ(Received(), "+1500");
}

// After "ZR" the placed sample is the new zero. Removing it then reads as -1.5e-3, shown as
// "-0150".
TEST_F(Tq4Test, ZeroIsSilentAndMakesLaterReadingsRelative) {
    engine_.PlaceSample(1.5e-3);
    Send("ZR");
    clock_.now += 5000;
    EXPECT_EQ(Received(), "") << "\"ZR\" has no answer";
    EXPECT_EQ(Reading(), "+0000");
    engine_.RemoveSample();
    EXPECT_EQ(Reading(), "-0150");
}

// "TMR" is found after the stray "xxT" and across two writes. A 600 ms gap between "TM" and "R" is
// too long, so nothing is answered.
TEST_F(Tq4Test, CommandsAreFoundAmongOtherBytesButNotAcrossLongPauses) {
    engine_.PlaceSample(2.0e-4);
    EXPECT_EQ(Reading(), "+0020");
    Send("xxTTM");
    Send("R");
    clock_.now += 1000;
    EXPECT_EQ(Received(), "+0020");

    Send("TM");
    clock_.now += 600;
    Send("R");
    clock_.now += 1000;
    EXPECT_EQ(Received(), "") << "a command spread over more than the inter-byte time";
    Send("tmr");
    clock_.now += 1000;
    EXPECT_EQ(Received(), "") << "commands are upper case";
}

// The second "TMR" comes 500 ms into the first measurement and is dropped. The single reply
// arrives at 1000 ms, counted from the first request.
TEST_F(Tq4Test, ReadingRequestedWhileMeasuringIsIgnored) {
    engine_.PlaceSample(1e-4);
    Send("TMR");
    clock_.now += 500;
    Send("TMR");
    clock_.now += 500;
    EXPECT_EQ(Received(), "+0010");
    clock_.now += 2000;
    EXPECT_EQ(Received(), "") << "only one answer";
    EXPECT_EQ(Reading(), "+0010") << "the meter listens again once it has answered";
}

// The value is divided by the digit size and rounded: 1.26e-4 at 1 s gives 12.6, shown as 0013,
// and -1.24e-4 gives -12.4, shown as -0012. Values beyond four digits stick at 9999, even
// 9.9994e-2, which is 9999.4.
TEST(Tq4Format, RoundsScalesAndStaysWithinFourDigits) {
    struct Case {
        double value;
        std::uint32_t periodMs;
        bool cgs;
        const char* text;
    };
    const Case cases[] = {
        {0, 1000, false, "+0000"},         {1.26e-4, 1000, false, "+0013"},
        {-1.24e-4, 1000, false, "-0012"},  {1.26e-4, 10000, false, "+0126"},
        {0.5, 1000, false, "+9999"},       {-0.5, 10000, false, "-9999"},
        {1.5e-3, 1000, true, "+0012"},  // 1.5e-3 / 4 pi = 1.19e-4
        {9.9994e-2, 1000, false, "+9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CSimTq4Protocol::FormatReading(c.value, c.periodMs, c.cgs), c.text);
    }
}

// Each fault is armed for one reply. The next reading must be normal again, so one case cannot
// leak into the next.
TEST_F(Tq4Test, FaultsSpoilTheReplyTheWayAHostMustNotice) {
    engine_.PlaceSample(1.5e-3);
    struct Case {
        SimFault fault;
        const char* reply;
    };
    const Case cases[] = {
        {SimFault::Silence, ""},
        {SimFault::WrongAck, "+0?50"},
        {SimFault::ShortReply, "+015"},
        {SimFault::BadReading, "+-+-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SimFaultName(c.fault));
        engine_.SetFault(c.fault, 1);
        EXPECT_EQ(Reading(), c.reply);
        EXPECT_EQ(Reading(), "+0150") << "a count of one spoils one reply";
    }
}

// A silenced "ZR" is not carried out, so the next reading still shows the whole sample.
TEST_F(Tq4Test, SilenceAlsoKeepsTheMeterFromZeroing) {
    engine_.PlaceSample(1.5e-3);
    engine_.SetFault(SimFault::Silence, 1);
    Send("ZR");
    EXPECT_EQ(Reading(), "+0150");
}

// With a disconnect after one command, that command's reading still arrives before the meter
// unplugs. After that even a 5 s wait gets nothing, until Plug().
TEST_F(Tq4Test, DisconnectAfterCommandsUnplugsTheMeter) {
    engine_.SetDisconnectAfter(1);
    EXPECT_EQ(Reading(), "+0000");
    EXPECT_TRUE(engine_.IsUnplugged());
    EXPECT_EQ(Reading(5000), "");
    engine_.Plug();
    EXPECT_EQ(Reading(), "+0000");
}

}  // namespace
}  // namespace kestrion::metersim::test
