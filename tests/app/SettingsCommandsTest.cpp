// The settings commands of the report view: each changes exactly what it changes (the rest
// of the report is compared field by field), none changes anything while a run is on, a
// changed protocol sends a stopped run back to the start of a cycle, and a report finds its
// meter by description however the switchboard orders its list.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "acquisition/Sequencer.h"
#include "app/SettingsCommands.h"
#include "core/Catalogues.h"
#include "meters/SwitchBoard.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {
namespace {

using testing::Blank;
using testing::Sample;

std::string U8(std::u16string_view text) {
    return ToUtf8(text);
}

// --- the report, field by field -----------------------------------------------------------

std::string Show(const CGreat& g) {
    // Seventeen significant digits let two values that differ only in the last bit of a double
    // print differently, so a small change to a number still counts as a change. Invalid values
    // are marked, so a value that turns invalid also counts.
    std::ostringstream out;
    out.precision(17);
    out << g.mantissa << "e" << g.exponent << (g.IsValid() ? "" : " invalid");
    return out.str();
}
// Every part down to the millisecond is printed, so any change to the created or modified stamp
// shows up as a changed field.
std::string Show(const structDateTime& t) {
    std::ostringstream out;
    out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
        << t.second << "." << t.millisecond;
    return out.str();
}
// Each command prints as kind x iterations @ period, followed by cycles, total and flag. A
// difference in any of these makes the whole "protocol" field count as changed.
std::string Show(const structMeasurementProtocol& p) {
    std::ostringstream out;
    for (const structCommand& c : p.commands)
        out << c.kind << "x" << c.iterations << "@" << c.period << " ";
    out << "cycles " << p.cycles << " total " << p.totalMeasurements << " flag " << p.protocolFlag;
    return out.str();
}

// Every setting of the report, by name.
std::map<std::string, std::string> Fields(const CKestrionDoc& doc) {
    std::map<std::string, std::string> f;
    // The lambda is generic, so every integral setting and the modified flag go through
    // std::to_string and print as plain integers.
    const auto n = [](auto value) { return std::to_string(value); };
    f["meterDescription"] = U8(doc.meterDescription);
    f["protocol"] = Show(doc.protocol);
    f["meterTransport"] = n(doc.meterTransport);
    f["author"] = U8(doc.author);
    f["note"] = U8(doc.note);
    f["reportFamily"] = n(doc.reportFamily);
    f["measurementType"] = n(doc.measurementType);
    f["sensorIndex"] = n(doc.sensorIndex);
    f["meterIndex"] = n(doc.meterIndex);
    f["fileVersion"] = n(doc.fileVersion);
    f["filePlatform"] = n(doc.filePlatform);
    f["correctionKind"] = n(doc.correctionKind);
    f["driftCorrection"] = n(doc.driftCorrection);
    f["sameSampleValue"] = n(doc.sameSampleValue);
    f["containerCorrection"] = n(doc.containerCorrection);
    f["frequencyDependent"] = n(doc.frequencyDependent);
    f["correctionReference"] = Show(doc.correctionReference);
    f["sharedSampleValue"] = Show(doc.sharedSampleValue);
    f["containerSusceptibility"] = Show(doc.containerSusceptibility);
    f["initialDepth"] = Show(doc.initialDepth);
    f["depthIncrement"] = Show(doc.depthIncrement);
    f["maxDepth"] = Show(doc.maxDepth);
    f["gridIncrementX"] = Show(doc.gridIncrementX);
    f["gridIncrementY"] = Show(doc.gridIncrementY);
    f["gridStartX"] = Show(doc.gridStartX);
    f["gridStartY"] = Show(doc.gridStartY);
    f["gridSizeX"] = Show(doc.gridSizeX);
    f["gridSizeY"] = Show(doc.gridSizeY);
    f["gridCountX"] = n(doc.gridCountX);
    f["gridCountY"] = n(doc.gridCountY);
    f["autoDepth"] = n(doc.autoDepth);
    f["autoDepthInterruption"] = n(doc.autoDepthInterruption);
    f["autoGrid"] = n(doc.autoGrid);
    f["reserved"] = n(doc.reserved);
    f["resolveRepeatsAtEnd"] = n(doc.resolveRepeatsAtEnd);
    f["created"] = Show(doc.created);
    f["modified"] = Show(doc.modified);
    f["graphKind"] = n(doc.graphKind);
    std::string colours;
    for (const std::uint32_t c : doc.graphColours) colours += n(c) + " ";
    f["graphColours"] = colours;
    f["fixedExponent"] = n(doc.fixedExponent);
    f["digits"] = n(doc.digits);
    f["notationKind"] = n(doc.notationKind);
    std::string units;
    for (const structMeasureUnit& u : doc.units)
        units += n(u.characteristic) + ":" + n(u.unit) + " ";
    f["units"] = units;
    f["columns"] = n(doc.columns);
    f["records"] = n(doc.store.Count());
    f["saveCheckFailed"] = n(doc.saveCheckFailed);
    f["isModified"] = n(doc.IsModified());
    return f;
}

// Both maps come from Fields, so they have the same keys, and at() finds every key of before in
// after. The result holds the names whose text differs, or is empty when nothing changed.
std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
    std::set<std::string> changed;
    for (const auto& [key, value] : before)
        if (after.at(key) != value)
            changed.insert(key);
    return changed;
}

// The result differs from the meter under test only in port and discovery number. Later cases
// rename the number and still find the meter, which shows the number plays no part in a TQ4's
// identity.
structMeterInfo Tq4OnCom(std::int64_t port) {
    structMeterInfo info = testing::Tq4Meter();
    info.port = port;
    info.number = 7;  // the order of discovery, not part of its identity
    return info;
}
// By default the meter is on USB with port -1. Passing another transport with the same number
// builds a different meter; the FoundByDescription test relies on this.
structMeterInfo Tq6WithId(std::int64_t number, std::int64_t transport = kMeterTransportUsb,
                          std::int64_t port = -1) {
    structMeterInfo info = testing::Tq6Meter();
    info.number = number;
    info.transport = transport;
    info.port = port;
    return info;
}

// A report with every setting away from its default, bound to the TQ6 of a two-meter list,
// the view's run idle and no record stored.
struct Bench {
    CKestrionDoc doc;
    testing::ScriptedOperator op;
    testing::FakeMeterSide side;
    // The run holds references to the report, the operator and the side, and members are built in
    // declaration order. So it must stay declared after them. The side fills two of the
    // sequencer's roles.
    CAcquisitionSequencer run{doc, op, side, side};

    Bench() {
        // The TQ6 is at index 0 and the TQ4 at index 1. The report is bound to index 0;
        // MeterSelectionSurvivesTheNextScan asserts this.
        side.meters = {Tq6WithId(17), Tq4OnCom(3)};
        side.observedOperator = &op;
        // The report's description is built from the listed TQ6 itself, so Scan finds it by exact
        // text.
        doc.meterDescription = FormatMeterDescription(side.meters[0]);
        doc.meterTransport = kMeterTransportUsb;
        doc.author = u"A. Author";
        doc.note = u"note";
        doc.reportFamily = kFamilySampleStudy;
        doc.sensorIndex = 3;
        doc.correctionKind = kCorrectionVolume;
        doc.driftCorrection = 1;
        doc.containerCorrection = 1;
        doc.correctionReference = CGreat(10.0);
        doc.containerSusceptibility = CGreat(-0.5);
        doc.protocol.commands = {Blank(5000.0f), Sample(2, 5000.0f), Blank(5000.0f)};
        doc.protocol.cycles = 3;
        doc.protocol.totalMeasurements = 12;
        doc.protocol.protocolFlag = true;
        doc.graphKind = kGraph2D;
        doc.graphColours = {0xFFFFFF, 0x000000, 0x0000FF, 0xFFFFFF, 0x000000};
        doc.fixedExponent = -4;
        doc.digits = 4;
        doc.notationKind = 0;
        doc.units = {{1, kUnitSI}, {2, kUnitMillisecond}};
        doc.columns = kColumnSampleId | kColumnValue | kColumnLatitude;
        // The scan runs before the modified flag is cleared. Because of this order, any
        // IsModified() a test sees later comes from the command under test, not from setup.
        Scan();
        doc.SetModifiedFlag(false);
    }

    // The switchboard reports ready with its list, as after a scan: the report finds its
    // meter, then the view binds to it.
    void Scan() {
        // The report's meterIndex is updated from its description first. Then the sequencer gets
        // the list and binds the view; the tests expect selectedMeterIndex to equal doc.meterIndex
        // after this.
        UpdateReportMeterIndex(doc, &side.meters);
        run.OnSwitchboardState(1, &side.meters);
    }

    // A run of `commands` started and the first `answers` requests answered; the next
    // request is in flight.
    void StartRun(std::vector<structCommand> commands, int answers) {
        // One cycle, drift correction off and no correction. The run therefore stops after exactly
        // the given commands, with no closing blank and no extra prompts.
        doc.protocol.commands = std::move(commands);
        doc.protocol.cycles = 1;
        doc.driftCorrection = 0;
        doc.correctionKind = kCorrectionNone;  // no sample value to ask at the cycle's end
        // The first prompt is answered with proceed and the sample name; the remaining prompts get
        // default answers.
        op.promptAnswers = {{kPromptProceed, u"Rock", {}}, {}, {}, {}, {}, {}, {}, {}};
        run.StartCommand();
        // Answers are distinct values. With answers = 2, the first request gets 0.1 and the second
        // gets 0.11, and the third request is left in flight.
        for (int i = 0; i < answers; ++i) side.Answer(run, 0.1 + 0.01 * i);
        // A fatal assertion in a helper returns only from the helper. The calling test goes on
        // after recording the failure.
        ASSERT_NE(side.InFlight(), nullptr);
    }
};

// --- each command changes what it changes, and nothing else ---------------------------------

struct ApplyCase {
    const char* name;
    // A SettingsResult with a value is a refusal; an empty one means the command was applied.
    std::function<SettingsResult(CKestrionDoc&, CAcquisitionSequencer&)> apply;
    std::set<std::string> changed;  // empty: refused, nothing changed
    // These are assertions that run after the generic field comparison, on the values the command
    // should have set.
    std::function<void(const CKestrionDoc&)> check;
};

// The table settings dialog's boxes with those captions ticked.
CTableColumnsModel Ticked(std::initializer_list<std::u16string_view> captions) {
    CTableColumnsModel boxes(CTableColumnsModel::Layout::SettingsDialog);
    for (const std::u16string_view caption : captions) {
        bool found = false;
        for (std::size_t i = 0; i < boxes.Boxes().size(); ++i) {
            if (boxes.Boxes()[i].text == caption) {
                boxes.SetTicked(i, true);
                found = true;
            }
        }
        EXPECT_TRUE(found) << U8(caption);
    }
    return boxes;
}

// Digits 6 and units CGS / millisecond both differ from the Bench's 4 and SI / millisecond. So an
// accepted format always shows digits and units as changed.
structNumberFormatChoice Notation(std::int64_t kind, std::optional<std::int64_t> exponent) {
    structNumberFormatChoice choice;
    choice.notationKind = kind;
    choice.fixedExponent = exponent;
    choice.digits = 6;
    choice.units = {{1, kUnitCgs}, {2, kUnitMillisecond}};
    choice.measurementType = MEAS_TIME_PERIOD;
    return choice;
}

// These are the fields an accepted format changes when both its notation kind and its exponent
// differ from the Bench's kind 0 and exponent -4.
const std::set<std::string> kNotationFields = {"fixedExponent", "digits",          "notationKind",
                                               "units",         "measurementType", "isModified"};

TEST(SettingsApplyTest, EachCommandChangesExactlyItsSettingsAndMarksTheReport) {
    const ApplyCase cases[] = {
        {"table: the GPS box stands for both GPS columns",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             return ApplyTableSettings(doc, run,
                                       Ticked({u"identifier:", u"comment:", u"GPS Long && Lat:"}));
         },
         {"columns", "isModified"},
         [](const CKestrionDoc& doc) {
             // The single GPS box sets both the latitude and longitude bits. Latitude was already
             // set by the Bench.
             EXPECT_EQ(doc.columns,
                       kColumnSampleId | kColumnComment | kColumnLatitude | kColumnLongitude);
         }},
        {"table: every box cleared",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             return ApplyTableSettings(doc, run, Ticked({}));
         },
         {"columns", "isModified"},
         [](const CKestrionDoc& doc) { EXPECT_EQ(doc.columns, 0); }},
        {"graph: kind and five colours",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             return ApplyGraphSettings(
                 doc, run, {kGraphGrid, {0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000, 0x00FF00}});
         },
         {"graphKind", "graphColours", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(doc.graphKind, kGraphGrid);
             // Colours are read by named slot. The fourth and fifth given colours land in the
             // lowest and highest slots.
             EXPECT_EQ(doc.graphColours[kGraphColourLowest], 0xFF0000u);
             EXPECT_EQ(doc.graphColours[kGraphColourHighest], 0x00FF00u);
         }},
        {"number format: fixed exponent at the lower bound",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             return ApplyNumberFormat(doc, run, Notation(2, -15));
         },
         kNotationFields,
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(doc.fixedExponent, -15);
             EXPECT_EQ(doc.digits, 6);
             EXPECT_EQ(doc.notationKind, 2);
             EXPECT_EQ(doc.units[0].unit, kUnitCgs);
             EXPECT_EQ(doc.measurementType, MEAS_TIME_PERIOD);
         }},
        {"number format: fixed exponent at the upper bound",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             return ApplyNumberFormat(doc, run, Notation(2, 15));
         },
         kNotationFields, [](const CKestrionDoc& doc) { EXPECT_EQ(doc.fixedExponent, 15); }},
        {"number format: 16 is no fixed exponent but passes with scientific notation",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // The range check is not applied with notation kind 1. The 16 is still stored, since
             // fixedExponent is among the expected changed fields.
             return ApplyNumberFormat(doc, run, Notation(1, 16));
         },
         kNotationFields, [](const CKestrionDoc& doc) { EXPECT_EQ(doc.notationKind, 1); }},
        {"number format: an exponent text that is no number, without fixed exponent",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // Kind 0 equals the Bench's, and a missing exponent leaves -4 in place. So neither
             // notationKind nor fixedExponent appears among the changes.
             return ApplyNumberFormat(doc, run, Notation(0, std::nullopt));
         },
         {"digits", "units", "measurementType", "isModified"},
         [](const CKestrionDoc& doc) { EXPECT_EQ(doc.fixedExponent, -4); }},
        {"protocol: closing blank under drift correction and the total",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // The Bench keeps drift correction on and this protocol ends with a sample, so a
             // closing blank with the first blank's period is expected. Total: (1 + 3 + 1)
             // iterations x 4 cycles = 20.
             return ApplyProtocolSettings(doc, run,
                                          {{Blank(1000.0f), Sample(3, 1000.0f)}, 4, true});
         },
         {"protocol", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(
                 doc.protocol.commands,
                 (std::vector<structCommand>{Blank(1000.0f), Sample(3, 1000.0f), Blank(1000.0f)}));
             EXPECT_EQ(doc.protocol.cycles, 4);
             EXPECT_EQ(doc.protocol.totalMeasurements, (1 + 3 + 1) * 4);
             EXPECT_TRUE(doc.protocol.protocolFlag);
         }},
        {"protocol: a negative cycle count becomes 1, the flag passes through",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // Blank, two samples and blank make 4 measurements per cycle. One cycle gives a total
             // of 4.
             return ApplyProtocolSettings(doc, run, {{Blank(), Sample(2), Blank()}, -5, false});
         },
         {"protocol", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(doc.protocol.cycles, 1);
             EXPECT_EQ(doc.protocol.totalMeasurements, 4);
             EXPECT_FALSE(doc.protocol.protocolFlag);
         }},
        {"protocol: 2^31 cycles become 1000",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // 2147483648 does not fit in 32 bits and is clamped to 1000 cycles. At 3 measurements
             // per cycle the total is 3000.
             return ApplyProtocolSettings(doc, run,
                                          {{Blank(), Sample(1), Blank()}, 2147483648LL, true});
         },
         {"protocol", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(doc.protocol.cycles, 1000);
             EXPECT_EQ(doc.protocol.totalMeasurements, 3000);
         }},
        {"meter: another meter, kept by its description",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // Choosing list index 1 with the TQ4 changes the description, the index and the
             // transport together, from USB to serial.
             return ApplyMeterSelection(doc, run, {1, Tq4OnCom(3)});
         },
         {"meterDescription", "meterIndex", "meterTransport", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(U8(doc.meterDescription), "TQ4 Meter Via RS232 - COM:3");
             EXPECT_EQ(doc.meterIndex, 1);
             EXPECT_EQ(doc.meterTransport, kMeterTransportSerial);
         }},
        {"meter: manual entry",
         [](CKestrionDoc& doc, CAcquisitionSequencer& run) {
             // Manual entry needs no meter info. The transport becomes unknown.
             return ApplyMeterSelection(doc, run, {kMeterIndexManualEntry, {}});
         },
         {"meterDescription", "meterIndex", "meterTransport", "isModified"},
         [](const CKestrionDoc& doc) {
             EXPECT_EQ(U8(doc.meterDescription), "Manual Entry");
             EXPECT_EQ(doc.meterIndex, kMeterIndexManualEntry);
             EXPECT_EQ(doc.meterTransport, kMeterTransportUnknown);
         }},
    };
    // Each case gets a fresh Bench, so no case sees another's changes. The snapshot is taken right
    // before the command.
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const auto before = Fields(bench.doc);
        const SettingsResult result = c.apply(bench.doc, bench.run);
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(Changed(before, Fields(bench.doc)), c.changed);
        EXPECT_TRUE(bench.doc.IsModified());
        c.check(bench.doc);
    }
}

// A refusal returns its kind, text and caption. It leaves every report field and the view's bound
// meter as they were.
TEST(SettingsApplyTest, RefusedValuesChangeNothing) {
    struct Case {
        const char* name;
        std::function<SettingsResult(CKestrionDoc&, CAcquisitionSequencer&)> apply;
        const char* text;
        const char* caption;
    };
    // The trailing space is part of the expected message, since texts are compared exactly.
    const char* exponentText = "The exponent value must be between -15 to +15, inclusive. ";
    const Case cases[] = {
        {"exponent 16",
         [](CKestrionDoc& d, CAcquisitionSequencer& r) {
             return ApplyNumberFormat(d, r, Notation(2, 16));
         },
         exponentText, "Invalid exponent!"},
        {"exponent -16",
         [](CKestrionDoc& d, CAcquisitionSequencer& r) {
             return ApplyNumberFormat(d, r, Notation(2, -16));
         },
         exponentText, "Invalid exponent!"},
        {"exponent text that is no number",
         [](CKestrionDoc& d, CAcquisitionSequencer& r) {
             // These cases use notation kind 2, where the exponent must be a number within ±15.
             // Kinds 0 and 1 passed above with a missing exponent or 16.
             return ApplyNumberFormat(d, r, Notation(2, std::nullopt));
         },
         exponentText, "Invalid exponent!"},
        {"OK without a meter chosen",
         [](CKestrionDoc& d, CAcquisitionSequencer& r) {
             // OK with no meter chosen is refused even though meter info is passed along.
             return ApplyMeterSelection(d, r, {kMeterIndexNone, Tq4OnCom(3)});
         },
         "Please select a meter or \"Manual Entry\" before clicking 'OK'.",
         "NO HARDWARE SELECTED!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const auto before = Fields(bench.doc);
        // The bound index is captured before the command, so the check can show a refusal does not
        // rebind the view.
        const std::int64_t boundIndex = bench.run.RunState().selectedMeterIndex;
        const SettingsResult result = c.apply(bench.doc, bench.run);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind, SettingsRefusalKind::InvalidValues);
        EXPECT_EQ(U8(result->text), c.text);
        EXPECT_EQ(U8(result->caption), c.caption);
        EXPECT_EQ(Changed(before, Fields(bench.doc)), std::set<std::string>{});
        EXPECT_EQ(bench.run.RunState().selectedMeterIndex, boundIndex);
    }
}

// Every command is tried against a run that is in progress: first with a request in flight, then
// with a stop requested but its answer still pending.
TEST(SettingsApplyTest, NoCommandChangesAnythingWhileARunIsOn) {
    using Apply = std::function<SettingsResult(Bench&)>;
    const std::pair<const char*, Apply> commands[] = {
        {"meter",
         [](Bench& b) {
             return ApplyMeterSelection(b.doc, b.run, {1, Tq4OnCom(3)});
         }},
        {"protocol",
         [](Bench& b) {
             return ApplyProtocolSettings(b.doc, b.run, {{Blank(), Sample(1)}, 2, true});
         }},
        {"table", [](Bench& b) { return ApplyTableSettings(b.doc, b.run, Ticked({})); }},
        {"graph",
         [](Bench& b) {
             return ApplyGraphSettings(b.doc, b.run, {kGraphGrid, {}});
         }},
        {"number format", [](Bench& b) { return ApplyNumberFormat(b.doc, b.run, Notation(1, 3)); }},
        {"positions",
         [](Bench& b) {
             // Only autoGrid is set in the form. The two numbers are the dialog's shown position.
             return ApplyPositionSettings(b.doc, b.run, {.autoGrid = true}, CGreat(1.0),
                                          CGreat(2.0));
         }},
    };
    // A request with the meter, and a stop waiting for the answer in flight.
    for (const bool stopping : {false, true}) {
        for (const auto& [name, apply] : commands) {
            SCOPED_TRACE(::testing::Message() << name << (stopping ? " while stopping" : ""));
            Bench bench;
            // The blank and the first sample are answered. The second sample's request is in
            // flight.
            bench.StartRun({Blank(), Sample(3), Blank()}, 2);
            if (stopping)
                bench.run.StopRun();
            ASSERT_TRUE(RunInProgress(bench.run));
            const structRunPosition position = bench.run.RunState().position;
            const std::int64_t boundIndex = bench.run.RunState().selectedMeterIndex;
            // StartRun may have marked the report. Clearing it here lets the final IsModified()
            // check show that the accepted command marked it.
            bench.doc.SetModifiedFlag(false);
            const auto before = Fields(bench.doc);

            // The shared check gives a refusal in this state, and each command passes the same
            // refusal on unchanged.
            ASSERT_TRUE(RefuseWhileRunning(bench.run).has_value());
            const SettingsResult result = apply(bench);
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->kind, SettingsRefusalKind::RunInProgress);
            EXPECT_EQ(U8(result->text),
                      "The settings of a report can not be changed while its measurement is "
                      "running.\nPlease stop the measurement first.");
            EXPECT_EQ(U8(result->caption), "MEASUREMENT IN PROGRESS!");
            EXPECT_EQ(Changed(before, Fields(bench.doc)), std::set<std::string>{});
            // The run position and the binding are compared part by part, showing that the refused
            // command did not move the run.
            EXPECT_EQ(bench.run.RunState().position.commandIndex, position.commandIndex);
            EXPECT_EQ(bench.run.RunState().position.iterationsLeft, position.iterationsLeft);
            EXPECT_EQ(bench.run.RunState().selectedMeterIndex, boundIndex);

            // Once the run has ended the same command goes through.
            bench.side.Answer(bench.run, 0.2);
            if (!stopping) {
                bench.run.StopRun();
                bench.side.Answer(bench.run, 0.2);
            }
            ASSERT_FALSE(RunInProgress(bench.run));
            EXPECT_FALSE(RefuseWhileRunning(bench.run).has_value());
            // After the run, the same command that was refused is accepted and marks the report.
            EXPECT_FALSE(apply(bench).has_value());
            EXPECT_TRUE(bench.doc.IsModified());
        }
    }
}

// --- the run position after a protocol change ---------------------------------------------

// Blank, Sample, Blank, Sample x3, Blank stopped in the second sample command (command 3).
void StopInTheFourthCommand(Bench& bench) {
    // Four answers cover commands 0, 1 and 2 and the first iteration of command 3. The stop's
    // answer completes the second iteration, leaving 1 of its 3 iterations.
    bench.StartRun({Blank(), Sample(1), Blank(), Sample(3), Blank()}, 4);
    bench.run.StopRun();
    bench.side.Answer(bench.run, 0.3);
    // These are fatal assertions in a helper, so a failure returns only from here; the calling
    // test keeps running.
    ASSERT_FALSE(RunInProgress(bench.run));
    ASSERT_EQ(bench.run.RunState().position.commandIndex, 3);
    ASSERT_EQ(bench.run.RunState().position.iterationsLeft, 1);
}

// The position dialog's OK: the report takes the form, and the grid walk goes on from the
// position the dialog shows, starting over when that is the grid's start.
TEST(SettingsApplyTest, PositionSettingsMoveTheGridWalkToTheDialogsPosition) {
    // The form puts the grid's start at (0.5, 0.25) with steps of 1.0 and 0.5. The cases below
    // place the shown position either on that start or away from it.
    structPositionValues values;
    values.autoGrid = true;
    values.startX = 0.5;
    values.startY = 0.25;
    values.incrementX = 1.0;
    values.incrementY = 0.5;
    values.countX = 4;
    values.countY = 3;
    values.sizeX = 3.0;
    values.sizeY = 1.0;
    values.autoDepth = true;
    values.depthIncrement = 0.02;
    struct Case {
        const char* name;
        double x, y;
        bool restart;
    };
    // (2.5, 0.75) is two X steps and one Y step from the start, so the walk continues. (0.5, 0.25)
    // is the start itself, so it restarts.
    const Case cases[] = {
        {"paused inside the grid", 2.5, 0.75, false},
        {"reset to the start", 0.5, 0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.doc.SetModifiedFlag(false);
        // The optional converts to false only when no refusal is returned.
        ASSERT_FALSE(ApplyPositionSettings(bench.doc, bench.run, values, CGreat(c.x), CGreat(c.y)));
        EXPECT_TRUE(bench.doc.IsModified());
        EXPECT_EQ(bench.doc.autoGrid, 1);
        EXPECT_EQ(bench.doc.autoDepth, 1);
        EXPECT_EQ(bench.doc.gridCountX, 4);
        EXPECT_EQ(bench.doc.gridCountY, 3);
        EXPECT_EQ(bench.doc.gridStartX.ToDouble(), 0.5);
        EXPECT_EQ(bench.doc.depthIncrement.ToDouble(), 0.02);
        // The run's cursor takes the dialog's shown position, not the grid's start.
        EXPECT_EQ(bench.run.RunState().gridCursorX.ToDouble(), c.x);
        EXPECT_EQ(bench.run.RunState().gridCursorY.ToDouble(), c.y);
        EXPECT_EQ(bench.run.RunState().gridRestart, c.restart);
    }
}

// The stop left the run at command 3, but the new protocol has only two commands. The position
// goes back to the first command of a cycle, with one iteration and one cycle left, and the saved
// position is reset too.
TEST(SettingsProtocolRunTest, ShortenedProtocolRestartsAStoppedRunAtTheStartOfACycle) {
    Bench bench;
    StopInTheFourthCommand(bench);
    // The record count is taken after the stopped run, so only records from the new run are
    // counted below.
    const std::int64_t stored = bench.doc.store.Count();

    // StartRun turned drift correction off, so no closing blank is appended. The new run ends
    // after a blank and two samples.
    ASSERT_FALSE(
        ApplyProtocolSettings(bench.doc, bench.run, {{Blank(), Sample(2)}, 1, true}).has_value());
    EXPECT_EQ(bench.run.RunState().position.commandIndex, 0);
    EXPECT_EQ(bench.run.RunState().position.iterationsLeft, 1);
    EXPECT_EQ(bench.run.RunState().position.stepKind, -1);
    EXPECT_EQ(bench.run.RunState().position.cyclesLeft, 1);
    EXPECT_EQ(bench.run.RunState().savedPosition.commandIndex, 0)
        << "no repeat into the old protocol";

    // The next start runs the new protocol from its first command: a zeroing blank (the
    // first step of a run on a second-generation meter), then both samples.
    bench.side.posted.clear();
    // The restart prompt is answered with proceed and a new sample name; later prompts get default
    // answers.
    bench.op.promptAnswers = {{kPromptProceed, u"Core", {}}, {}, {}, {}};
    bench.run.StartCommand();
    ASSERT_NE(bench.side.InFlight(), nullptr) << "the run starts again";
    EXPECT_EQ(bench.side.InFlight()->kind, kRequestKindZero + MEAS_SUSCEPTIBILITY);
    bench.side.Answer(bench.run, 0.4);
    ASSERT_NE(bench.side.InFlight(), nullptr);
    EXPECT_EQ(bench.side.InFlight()->kind, MEAS_SUSCEPTIBILITY);
    bench.side.Answer(bench.run, 0.41);
    bench.side.Answer(bench.run, 0.42);
    EXPECT_FALSE(RunInProgress(bench.run));
    // There are three answers: the zeroing answer and two samples. Two records are expected.
    EXPECT_EQ(bench.doc.store.Count(), stored + 2);
}

TEST(SettingsProtocolRunTest, UnchangedProtocolKeepsTheStoppedRunWhereItWas) {
    Bench bench;
    StopInTheFourthCommand(bench);
    // The report's own commands are copied. With cycles 1, which StartRun set, only the flag
    // differs from the report's protocol.
    const std::vector<structCommand> same = bench.doc.protocol.commands;
    // Only the flag differs; commands and cycles are those of the report.
    ASSERT_FALSE(ApplyProtocolSettings(bench.doc, bench.run, {same, 1, false}).has_value());
    // The protocol's commands and cycles did not change, so the stop position is kept.
    EXPECT_EQ(bench.run.RunState().position.commandIndex, 3);
    EXPECT_EQ(bench.run.RunState().position.iterationsLeft, 1);

    // No proceed-and-name answer is given here; the resumed start answers its prompts with
    // defaults.
    bench.op.promptAnswers = {{}, {}, {}};
    bench.run.StartCommand();
    ASSERT_NE(bench.side.InFlight(), nullptr);
    EXPECT_EQ(bench.side.InFlight()->kind, MEAS_SUSCEPTIBILITY) << "resumes with the sample";
}

// --- the report's meter in the switchboard's list ----------------------------------------

TEST(ReportMeterTest, FoundByDescriptionWhateverTheListOrder) {
    // tq4 and tq4Other differ only in port; tq6 and tq6Other differ only in number.
    const structMeterInfo tq4 = Tq4OnCom(3);
    const structMeterInfo tq4Other = Tq4OnCom(4);
    const structMeterInfo tq6 = Tq6WithId(17);
    const structMeterInfo tq6Other = Tq6WithId(18);
    // This has the same number as tq6 but on serial port 5.
    const structMeterInfo tq6Serial = Tq6WithId(17, kMeterTransportSerial, 5);
    struct Case {
        const char* name;
        std::u16string description;
        std::vector<structMeterInfo> list;
        std::optional<std::size_t> found;
    };
    // Descriptions are built from the meters themselves. Only the final check pins down the exact
    // text.
    const std::u16string tq4Text = FormatMeterDescription(tq4);
    const std::u16string tq6Text = FormatMeterDescription(tq6);
    const Case cases[] = {
        {"first-generation meter last", tq4Text, {tq6, tq4Other, tq4}, 2},
        {"first-generation meter first", tq4Text, {tq4, tq6}, 0},
        {"found again with another discovery number",
         tq4Text,
         {tq6,
          [&] {
              // Only the discovery number changes. The TQ4 description is still found, so the
              // number is not part of it.
              structMeterInfo renumbered = tq4;
              renumbered.number = 1;
              return renumbered;
          }()},
         1},
        {"second-generation meter by its number", tq6Text, {tq6Other, tq4, tq6}, 2},
        {"same number on another connection is another meter", tq6Text, {tq6Serial, tq6}, 1},
        {"not in the list", tq6Text, {tq6Other, tq6Serial, tq4}, std::nullopt},
        {"empty list", tq6Text, {}, std::nullopt},
        {"manual entry report", u"Manual Entry", {tq4, tq6}, std::nullopt},
        {"no meter", u"", {tq4, tq6}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the meter's position in the list, or empty when no entry's description
        // matches.
        EXPECT_EQ(FindReportMeter(c.description, c.list), c.found);
    }
    // The TQ6 description holds its transport and number, with two spaces before "ID:". The text
    // is compared exactly.
    EXPECT_EQ(U8(tq6Text), "Multi-Susceptibility Meter Via USB  ID: 17");
}

TEST(ReportMeterTest, ViewStaysBoundToTheReportsMeterWhenAScanReordersTheList) {
    Bench bench;
    const structMeterInfo tq4 = Tq4OnCom(3);
    const structMeterInfo tq6 = Tq6WithId(17);
    // The field is assigned directly, which does not mark the report. So the final check covers
    // only the scans.
    bench.doc.meterDescription = FormatMeterDescription(tq4);

    struct Scan {
        std::vector<structMeterInfo> list;
        std::int64_t index;
        const char* caption;
    };
    const Scan scans[] = {
        {{tq6, tq4}, 1, "Start Measurement"},
        {{tq4, tq6}, 0, "Start Measurement"},
        // The TQ4's old place now holds the TQ6: the report must not follow the place.
        {{tq6, Tq6WithId(18), tq4}, 2, "Start Measurement"},
        {{tq6}, kMeterIndexNone, "Select Meter"},
    };
    // The scans run one after another on the same Bench. Each rebinding must follow the
    // description, not the index the previous scan gave.
    for (const Scan& scan : scans) {
        SCOPED_TRACE(scan.index);
        bench.side.meters = scan.list;
        bench.Scan();
        EXPECT_EQ(bench.doc.meterIndex, scan.index);
        EXPECT_EQ(bench.run.RunState().selectedMeterIndex, scan.index);
        EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), scan.caption);
        // The model and port of the bound meter are checked only when a meter was found.
        if (scan.index >= 0) {
            EXPECT_EQ(bench.run.RunState().meterDescription.model, kMeterModelTQ4);
            EXPECT_EQ(bench.run.RunState().meterDescription.port, 3);
        }
    }
    EXPECT_FALSE(bench.doc.IsModified()) << "finding the meter is no change to the report";
}

TEST(ReportMeterTest, MeterSelectionSurvivesTheNextScan) {
    Bench bench;  // a TQ6 report, list {TQ6 #17, TQ4 COM3}
    ASSERT_EQ(bench.run.RunState().selectedMeterIndex, 0);

    // To manual entry: "Enter Measurement" at once and after the next scan.
    ASSERT_FALSE(ApplyMeterSelection(bench.doc, bench.run, {kMeterIndexManualEntry, {}}));
    EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), "Enter Measurement");
    bench.side.meters = {Tq4OnCom(3), Tq6WithId(17)};
    bench.Scan();
    EXPECT_EQ(bench.run.RunState().selectedMeterIndex, kMeterIndexManualEntry);
    EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), "Enter Measurement");

    // Back from manual entry to the TQ4, which the next scan lists elsewhere.
    ASSERT_FALSE(ApplyMeterSelection(bench.doc, bench.run, {0, Tq4OnCom(3)}));
    EXPECT_EQ(bench.run.RunState().selectedMeterIndex, 0);
    EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), "Start Measurement");
    bench.side.meters = {Tq6WithId(17), Tq6WithId(18), Tq4OnCom(3)};
    bench.Scan();
    EXPECT_EQ(bench.run.RunState().selectedMeterIndex, 2);
    EXPECT_EQ(bench.run.RunState().meterDescription.model, kMeterModelTQ4);
    EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), "Start Measurement");
}

TEST(ReportMeterTest, ChoosingAMeterWithAProblemAsksForAnotherAtStart) {
    Bench bench;
    structMeterInfo faulty = Tq4OnCom(3);
    // Only the state differs from the working TQ4.
    faulty.state = 0x21;
    // The selection is accepted and bound at index 1, yet the start caption asks for a meter
    // instead of "Start Measurement".
    ASSERT_FALSE(ApplyMeterSelection(bench.doc, bench.run, {1, faulty}));
    EXPECT_EQ(bench.run.RunState().selectedMeterIndex, 1);
    EXPECT_EQ(U8(bench.run.RunState().controls.startCaption), "Select Meter");
}

// Dialog items are list positions plus one, because item 0 is "Manual Entry". The TQ4 at list
// index 1 is item 2, and the TQ6 at 0 is item 1.
TEST(ReportMeterTest, HardwareDialogPreselectsTheReportsMeterByDescription) {
    const structMeterInfo tq4 = Tq4OnCom(3);
    const structMeterInfo tq6 = Tq6WithId(17);
    const std::vector<structMeterInfo> list = {tq6, tq4};
    struct Case {
        const char* name;
        std::u16string description;
        std::optional<std::size_t> item;  // 0 is "Manual Entry"
    };
    const Case cases[] = {
        // A reopened report has no stored index (-1): its meter is still found.
        {"second meter of the list", FormatMeterDescription(tq4), 2},
        {"first meter of the list", FormatMeterDescription(tq6), 1},
        {"manual entry report", u"Manual Entry", 0},
        // Not "Manual Entry": OK must not silently turn the report into a manual one.
        {"meter not connected", FormatMeterDescription(Tq6WithId(99)), std::nullopt},
        {"no meter", u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means no item is preselected.
        EXPECT_EQ(PreselectedMediumItem(c.description, list), c.item);
    }
}

}  // namespace
}  // namespace kestrion
