/*
 * Feeds text lines to CSimCommandInterpreter bound to a CSimEngine running on a manual clock. Each
 * line's Result (ok, reply, quit) is checked, and so is the engine state it leaves. The table
 * cases run in order on one engine, so a refused line must leave the state that earlier lines set.
 * The static ApplyFault, used for faults given on the command line, is checked the same way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "meter-sim/SimCommandInterpreter.h"
#include "metersim/SimTestSupport.h"

namespace kestrion::metersim::test {
namespace {

struct LineCase {
    const char* line;
    bool ok;
    // Called on the engine after the line runs. It often checks a value set by an earlier line, to
    // show that a refused line left it alone.
    std::function<bool(CSimEngine&)> holds;  // what must be true afterwards
};

TEST(CommandInterpreter, LinesChangeTheMeterOrAreRefused) {
    ManualClock clock;
    CSimEngine engine(QuietConfig(SimMeterModel::TQ6), clock.Clock());
    CSimCommandInterpreter interpreter(engine);
    // Traced in order: the refused place lines keep 2e-4, and a negative count leaves short-reply
    // at 0. silence with no count gives -1. status takes decimal and hex, while 256 is refused and
    // leaves 0x82. Text arguments lose their outer spaces. letter D is refused after letter A.
    // disconnect 0 unplugs at once, and plug undoes it.
    const LineCase cases[] = {
        {"place 1.5e-3", true, [](CSimEngine& e) { return e.Sample() == 1.5e-3; }},
        {"place 2e-4 10", true, [](CSimEngine& e) { return e.Sample() == 2e-4; }},
        {"place", false, [](CSimEngine& e) { return e.Sample() == 2e-4; }},
        {"place 1e-3x", false, [](CSimEngine& e) { return e.Sample() == 2e-4; }},
        {"place 1e-3 150", false, [](CSimEngine& e) { return e.Sample() == 2e-4; }},
        {"remove", true, [](CSimEngine& e) { return !e.Sample(); }},
        {"hf", true, [](CSimEngine& e) { return e.Frequency() == SimFrequency::HF; }},
        {"lf", true, [](CSimEngine& e) { return e.Frequency() == SimFrequency::LF; }},
        {"auto on", true, [](CSimEngine& e) { return e.ReadingConfig().autoFrequency; }},
        {"fault silence", true,
         [](CSimEngine& e) { return e.FaultCount(SimFault::Silence) == -1; }},
        {"fault wrong-ack 2", true,
         [](CSimEngine& e) { return e.FaultCount(SimFault::WrongAck) == 2; }},
        {"fault bad-checksum 0", true,
         [](CSimEngine& e) { return e.FaultCount(SimFault::BadChecksum) == 0; }},
        {"fault short-reply -3", false,
         [](CSimEngine& e) { return e.FaultCount(SimFault::ShortReply) == 0; }},
        {"fault sparks", false, [](CSimEngine&) { return true; }},
        {"status 4", true, [](CSimEngine& e) { return e.GetStatusFlags() == 4; }},
        {"status 0x21", true, [](CSimEngine& e) { return e.GetStatusFlags() == 0x21; }},
        {"fault status 0x82", true, [](CSimEngine& e) { return e.GetStatusFlags() == 0x82; }},
        {"status 256", false, [](CSimEngine& e) { return e.GetStatusFlags() == 0x82; }},
        {"fault none", true,
         [](CSimEngine& e) {
             // fault none clears the counts and also the status flags that the status and fault
             // status lines set.
             return e.FaultCount(SimFault::Silence) == 0 && e.FaultCount(SimFault::WrongAck) == 0 &&
                    e.GetStatusFlags() == 0;
         }},
        {"serial 0000", true, [](CSimEngine& e) { return e.DeviceTexts().serialNumber == "0000"; }},
        {"text technician  Jo Bloggs ", true,
         [](CSimEngine& e) { return e.DeviceTexts().technicianName == "Jo Bloggs"; }},
        {"text colour red", false, [](CSimEngine&) { return true; }},
        {"letter A", true, [](CSimEngine& e) { return e.PortLetter() == 'A'; }},
        {"letter D", false, [](CSimEngine& e) { return e.PortLetter() == 'A'; }},
        {"noise -1", false, [](CSimEngine& e) { return e.ReadingConfig().noise == 0; }},
        {"drift 1e-6", true,
         [](CSimEngine& e) { return e.ReadingConfig().driftPerMinute == 1e-6; }},
        {"unplug", true, [](CSimEngine& e) { return e.IsUnplugged(); }},
        {"plug", true, [](CSimEngine& e) { return !e.IsUnplugged(); }},
        {"disconnect 0", true, [](CSimEngine& e) { return e.IsUnplugged(); }},
        {"plug", true, [](CSimEngine& e) { return !e.IsUnplugged(); }},
        {"frobnicate", false, [](CSimEngine&) { return true; }},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const CSimCommandInterpreter::Result result = interpreter.Execute(c.line);
        EXPECT_EQ(result.ok, c.ok) << result.reply;
        // rfind with position 0 is a prefix test, so a reply starts with "error:" exactly when the
        // line was refused.
        EXPECT_EQ(result.reply.rfind("error:", 0) == 0, !c.ok) << result.reply;
        // No line in the table asks to quit.
        EXPECT_FALSE(result.quit);
        EXPECT_TRUE(c.holds(engine));
    }
}

TEST(CommandInterpreter, QuitHelpAndBlankLines) {
    ManualClock clock;
    CSimEngine engine(QuietConfig(SimMeterModel::TQ4), clock.Clock());
    CSimCommandInterpreter interpreter(engine);
    EXPECT_TRUE(interpreter.Execute("quit").quit);
    const CSimCommandInterpreter::Result help = interpreter.Execute("help");
    EXPECT_NE(help.reply.find("place X"), std::string::npos);
    EXPECT_NE(help.reply.find("period 1|10"), std::string::npos) << "TQ4 help shows its switches";
    // The TQ4 help leaves out the letter command, which the TQ6 engine in the first test accepts.
    EXPECT_EQ(help.reply.find("letter A|B|C"), std::string::npos);
    // A blank line or a line starting with # gives an empty reply.
    EXPECT_TRUE(interpreter.Execute("   ").reply.empty());
    EXPECT_TRUE(interpreter.Execute("# a comment").reply.empty());
}

TEST(CommandInterpreter, SwitchCommandsReachTheFirstGenerationMeter) {
    ManualClock clock;
    CSimEngine engine(QuietConfig(SimMeterModel::TQ4), clock.Clock());
    CSimCommandInterpreter interpreter(engine);
    // Asks the meter for a reading with "TMR", moves the manual clock on by 10000, and returns the
    // answer as text.
    const auto reading = [&] {
        engine.Write(Bytes{'T', 'M', 'R'});
        clock.now += 10000;
        const Bytes bytes = engine.Read();
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(interpreter.Execute("place 1.5e-3").ok);
    // A sample of 1.5e-3 reads "+0150".
    EXPECT_EQ(reading(), "+0150");
    EXPECT_TRUE(interpreter.Execute("period 10").ok);
    // Switching to period 10 gives ten times the reading, "+1500".
    EXPECT_EQ(reading(), "+1500");
    EXPECT_TRUE(interpreter.Execute("units cgs").ok);
    // The units switch to cgs changes the same sample's reading to "+0119".
    EXPECT_EQ(reading(), "+0119");
    // Only 1 and 10 are accepted as periods, matching the "period 1|10" help text.
    EXPECT_FALSE(interpreter.Execute("period 5").ok);
}

TEST(CommandInterpreter, FaultsGivenOnTheCommandLine) {
    ManualClock clock;
    CSimEngine engine(QuietConfig(SimMeterModel::TQ6), clock.Clock());
    std::string message;
    // With no count the fault gets -1, as the interpreter's "fault silence" line without a count
    // does.
    EXPECT_TRUE(CSimCommandInterpreter::ApplyFault(engine, "bad-reading", std::nullopt, message));
    EXPECT_EQ(engine.FaultCount(SimFault::BadReading), -1);
    EXPECT_TRUE(CSimCommandInterpreter::ApplyFault(engine, "silence", "3", message));
    EXPECT_EQ(engine.FaultCount(SimFault::Silence), 3);
    // status needs a value and is refused without one.
    EXPECT_FALSE(CSimCommandInterpreter::ApplyFault(engine, "status", std::nullopt, message));
    // A count that is not a number is refused.
    EXPECT_FALSE(CSimCommandInterpreter::ApplyFault(engine, "disconnect", "x", message));
    EXPECT_TRUE(CSimCommandInterpreter::ApplyFault(engine, "disconnect", "1", message));
    engine.Write(Bytes{0x55, 0x00, 0x00});  // silenced, but counted
    // With a count of 1, a single write is enough for the engine to report itself unplugged.
    EXPECT_TRUE(engine.IsUnplugged());
}

}  // namespace
}  // namespace kestrion::metersim::test
