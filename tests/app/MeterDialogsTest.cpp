// The small dialogs of the main frame without widgets: the RS232 connection dialog (its
// lists, presets, discard and the test's progress bar), the port search options and the
// meter status bar's indicator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/MeterDialogs.h"
#include "meters/MeterInfo.h"

namespace kestrion {
namespace {

using apptest::U8;

// ---- RS232 connection dialog ---------------------------------------------------------------

// The entry of `list` an operator picks by its text.
std::size_t EntryOf(Rs232List list, std::u16string_view text) {
    // Returns the index of the entry whose text matches. A missing text fails the test and returns
    // entries.size(), an index past the end of the list.
    const auto& entries = Rs232Entries(list);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].text == text)
            return i;
    ADD_FAILURE() << "no entry " << ToUtf8(text);
    return entries.size();
}

std::u16string TextOf(Rs232List list, std::size_t index) {
    const auto& entries = Rs232Entries(list);
    return index < entries.size() ? std::u16string(entries[index].text) : u"<none>";
}

// What the four lists show, as texts: "9600/8/None/2".
std::string Shown(const CRs232DialogModel& dialog) {
    // Joins the entries the four lists show with "/", in the order baud, data bits, parity, stop
    // bits.
    return U8(TextOf(Rs232List::Baud, dialog.Index(Rs232List::Baud)) + u"/" +
              TextOf(Rs232List::DataBits, dialog.Index(Rs232List::DataBits)) + u"/" +
              TextOf(Rs232List::Parity, dialog.Index(Rs232List::Parity)) + u"/" +
              TextOf(Rs232List::StopBits, dialog.Index(Rs232List::StopBits)));
}

// Every serial record sits on port 4 with model TQ6, so the ApplyTo test can check that those
// fields stay untouched.
structMeterInfo SerialRecord(std::uint32_t baud, std::uint16_t dataBits, std::uint16_t parity,
                             std::uint16_t stopBits) {
    structMeterInfo record;
    record.model = kMeterModelTQ6;
    record.transport = kMeterTransportSerial;
    record.port = 4;
    record.baud = baud;
    record.dataBits = dataBits;
    record.parity = parity;
    record.stopBits = stopBits;
    return record;
}

const char* PresetText(Rs232Preset preset) {
    // Converts the preset texts once, on the first call, and keeps the strings alive so that the
    // returned c_str pointers stay valid. The preset's enum value indexes the table.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (const char16_t* text : kRs232PresetTexts) t.push_back(ToUtf8(text));
        return t;
    }();
    return texts[static_cast<std::size_t>(preset)].c_str();
}

TEST(Rs232DialogModelTest, FillShowsTheRecordsSettingsAndThePresetTheyMake) {
    struct Case {
        structMeterInfo record;
        std::string shown;
        Rs232Preset preset;
    };
    // 9600/8/None/2 is preset C, 1200/7/None/2 is A and 1200/8/None/2 is B. The last record has a
    // baud the list lacks, zero data and stop codes, and mark parity, so each list falls back to
    // its first entry: 1200, 7, Even, 1.
    const Case cases[] = {
        {SerialRecord(BAUD_9600, DATABITS_8, PARITY_NONE, STOPBITS_20), "9600/8/None/2",
         Rs232Preset::C},
        {SerialRecord(BAUD_1200, DATABITS_7, PARITY_NONE, STOPBITS_20), "1200/7/None/2",
         Rs232Preset::A},
        {SerialRecord(BAUD_1200, DATABITS_8, PARITY_NONE, STOPBITS_20), "1200/8/None/2",
         Rs232Preset::B},
        // One setting off a preset's is no preset.
        {SerialRecord(BAUD_9600, DATABITS_8, PARITY_NONE, STOPBITS_10), "9600/8/None/1",
         Rs232Preset::Custom},
        {SerialRecord(BAUD_1200, DATABITS_7, PARITY_ODD, STOPBITS_20), "1200/7/Odd/2",
         Rs232Preset::Custom},
        {SerialRecord(BAUD_115200, DATABITS_8, PARITY_EVEN, STOPBITS_20), "115200/8/Even/2",
         Rs232Preset::Custom},
        // Codes the lists do not offer show as each list's first entry.
        {SerialRecord(BAUD_14400, 0, PARITY_MARK, 0), "1200/7/Even/1", Rs232Preset::Custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CRs232DialogModel dialog;
        // Fill sets the caption and the state that Changed and Discard compare against, so a
        // freshly filled dialog reports no change.
        dialog.Fill(u"COM4...", c.record);
        EXPECT_EQ(dialog.Caption(), u"COM4...");
        EXPECT_EQ(Shown(dialog), c.shown);
        // Presets are compared by their texts, so a failure names the preset.
        EXPECT_STREQ(PresetText(dialog.Preset()), PresetText(c.preset));
        EXPECT_FALSE(dialog.Changed());
    }
    EXPECT_STREQ(PresetText(Rs232Preset::C), "TQ4/6 - C");
}

TEST(Rs232DialogModelTest, ChoicesPresetsAndDiscardTrackWhatWasOpened) {
    CRs232DialogModel dialog;
    dialog.Fill(u"COM4...", SerialRecord(BAUD_9600, DATABITS_8, PARITY_NONE, STOPBITS_20));
    ASSERT_EQ(dialog.Preset(), Rs232Preset::C);

    // Parity Even leaves every preset.
    dialog.Choose(Rs232List::Parity, EntryOf(Rs232List::Parity, u"Even"));
    EXPECT_EQ(Shown(dialog), "9600/8/Even/2");
    EXPECT_EQ(dialog.Preset(), Rs232Preset::Custom);
    EXPECT_TRUE(dialog.Changed());

    // A preset sets parity None with its own settings, so that it holds at once.
    dialog.ChoosePreset(Rs232Preset::A);
    EXPECT_EQ(Shown(dialog), "1200/7/None/2");
    EXPECT_EQ(dialog.Preset(), Rs232Preset::A);
    EXPECT_TRUE(dialog.Changed());
    dialog.ChoosePreset(Rs232Preset::B);
    EXPECT_EQ(Shown(dialog), "1200/8/None/2");
    EXPECT_EQ(dialog.Preset(), Rs232Preset::B);
    // "Custom" changes nothing by itself.
    dialog.ChoosePreset(Rs232Preset::Custom);
    EXPECT_EQ(Shown(dialog), "1200/8/None/2");
    EXPECT_EQ(dialog.Preset(), Rs232Preset::B);

    // Choosing back what was opened is no change; an entry the list does not have is
    // ignored.
    dialog.ChoosePreset(Rs232Preset::C);
    EXPECT_FALSE(dialog.Changed());
    // Index 7 is past the stop-bits list, so the choice is ignored and the display stays as it
    // was.
    dialog.Choose(Rs232List::StopBits, 7);
    EXPECT_EQ(Shown(dialog), "9600/8/None/2");
    EXPECT_FALSE(dialog.Changed());

    dialog.Choose(Rs232List::Baud, EntryOf(Rs232List::Baud, u"57600"));
    dialog.Choose(Rs232List::DataBits, EntryOf(Rs232List::DataBits, u"7"));
    ASSERT_TRUE(dialog.Changed());
    // Discard returns all four lists to the opened record, which gives back its preset and clears
    // Changed.
    dialog.Discard();
    EXPECT_EQ(Shown(dialog), "9600/8/None/2");
    EXPECT_EQ(dialog.Preset(), Rs232Preset::C);
    EXPECT_FALSE(dialog.Changed());
}

TEST(Rs232DialogModelTest, ApplyToWritesTheCodesOfTheChosenEntries) {
    struct Case {
        const char16_t* baud;
        const char16_t* dataBits;
        const char16_t* parity;
        const char16_t* stopBits;
        std::uint32_t baudCode;
        std::uint16_t dataCode;
        std::uint16_t parityCode;
        std::uint16_t stopCode;
    };
    const Case cases[] = {
        {u"57600", u"8", u"None", u"2", BAUD_57600, DATABITS_8, PARITY_NONE, STOPBITS_20},
        {u"1200", u"7", u"Odd", u"1", BAUD_1200, DATABITS_7, PARITY_ODD, STOPBITS_10},
        {u"115200", u"8", u"Even", u"1", BAUD_115200, DATABITS_8, PARITY_EVEN, STOPBITS_10},
        {u"2400", u"7", u"None", u"2", BAUD_2400, DATABITS_7, PARITY_NONE, STOPBITS_20},
        {u"38400", u"8", u"Even", u"2", BAUD_38400, DATABITS_8, PARITY_EVEN, STOPBITS_20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.baud));
        CRs232DialogModel dialog;
        dialog.Fill(u"COM4...", SerialRecord(BAUD_9600, DATABITS_8, PARITY_NONE, STOPBITS_20));
        dialog.Choose(Rs232List::Baud, EntryOf(Rs232List::Baud, c.baud));
        dialog.Choose(Rs232List::DataBits, EntryOf(Rs232List::DataBits, c.dataBits));
        dialog.Choose(Rs232List::Parity, EntryOf(Rs232List::Parity, c.parity));
        dialog.Choose(Rs232List::StopBits, EntryOf(Rs232List::StopBits, c.stopBits));
        // All four codes start at zero and number is set to 17, so the checks show which fields
        // ApplyTo wrote.
        structMeterInfo record = SerialRecord(0, 0, 0, 0);
        record.number = 17;
        dialog.ApplyTo(record);
        EXPECT_EQ(record.baud, c.baudCode);
        EXPECT_EQ(record.dataBits, c.dataCode);
        EXPECT_EQ(record.parity, c.parityCode);
        EXPECT_EQ(record.stopBits, c.stopCode);
        // DataBitsCode gives the same code that ApplyTo writes into the record.
        EXPECT_EQ(dialog.DataBitsCode(), c.dataCode);
        // Only the four settings are written.
        EXPECT_EQ(record.number, 17);
        EXPECT_EQ(record.port, 4);
        EXPECT_EQ(record.model, kMeterModelTQ6);
    }
}

TEST(Rs232DialogModelTest, ProgressStepsByTwoToTwelveThenByOneToTwentyThenStartsAgain) {
    CRs232DialogModel dialog;
    EXPECT_FALSE(dialog.ProgressVisible());
    // A bar left part-way by an earlier test starts again from 0.
    for (int i = 0; i < 3; ++i) dialog.AnimateProgress();
    dialog.StartProgress();
    EXPECT_TRUE(dialog.ProgressVisible());
    std::vector<int> seen{dialog.Progress()};
    for (int i = 0; i < 16; ++i) {
        dialog.AnimateProgress();
        seen.push_back(dialog.Progress());
    }
    // The bar steps by 2 from 0 to 12, then by 1 up to 20, then wraps to 0 and climbs by 2 again.
    // Sixteen advances after the start give these 17 values.
    const std::vector<int> expected = {0, 2, 4, 6, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 2};
    EXPECT_EQ(seen, expected);
    for (const int value : seen) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, kRs232ProgressMax);
    }
    dialog.HideProgress();
    EXPECT_FALSE(dialog.ProgressVisible());
}

// ---- port search options -------------------------------------------------------------------

TEST(PortSearchModelTest, PortListDropsTrailingDotsAndTheChoiceParsesThePortNumber) {
    CPortSearchModel search;
    // Each label loses its trailing dots, and "All ports" goes first. A port limit of 0 selects
    // that first item, and Settings stays disabled without a port.
    search.Open(structSearchChoice{true, true, false, 0}, {u"COM3...", u"COM12...", u"COM7"});
    EXPECT_EQ(U8(search.PortItems()),
              (std::vector<std::string>{"All ports", "COM3", "COM12", "COM7"}));
    EXPECT_EQ(search.SelectedItem(), 0u);
    EXPECT_FALSE(search.SettingsEnabled()) << "Settings needs a port";

    // Item 2 is "COM12", so the limit becomes port 12, read from the label.
    search.ChoosePortItem(2);
    EXPECT_EQ(search.Choice().portLimit, 12);
    EXPECT_EQ(search.SelectedItem(), 2u);
    EXPECT_TRUE(search.SettingsEnabled());
    search.ChoosePortItem(0);
    EXPECT_EQ(search.Choice().portLimit, 0);
    EXPECT_FALSE(search.SettingsEnabled());
    search.ChoosePortItem(3);
    // An index past the list counts as "All ports", which sets the limit back to 0.
    search.ChoosePortItem(9);  // past the list: all ports
    EXPECT_EQ(search.Choice().portLimit, 0);

    // Opening again starts from the given options and the new labels.
    search.Open(structSearchChoice{false, true, true, 7}, {u"COM7..."});
    EXPECT_EQ(U8(search.PortItems()), (std::vector<std::string>{"All ports", "COM7"}));
    EXPECT_EQ(search.SelectedItem(), 1u);
    EXPECT_FALSE(search.Choice().includeUsb);
    EXPECT_TRUE(search.Tq6Checked());
    // A limit to a port the last scan did not open selects no item, but is kept.
    search.Open(structSearchChoice{true, true, false, 9}, {u"COM7..."});
    EXPECT_EQ(search.SelectedItem(), 0u);
    EXPECT_EQ(search.Choice().portLimit, 9);
    EXPECT_TRUE(search.SettingsEnabled());
}

TEST(PortSearchModelTest, Rs232SwitchClearsTheSecondGenerationFlagAndRestoresItFromTheRadio) {
    CPortSearchModel search;
    // With no labels, only "All ports" is offered.
    search.Open(structSearchChoice{true, true, false, 0}, {});
    EXPECT_EQ(U8(search.PortItems()), (std::vector<std::string>{"All ports"}));
    EXPECT_TRUE(search.RadiosEnabled());

    // The radio sets secondGeneration only while serial search is on.
    search.ChooseTq6(true);
    EXPECT_TRUE(search.Choice().secondGeneration);
    search.SetIncludeSerial(false);
    EXPECT_FALSE(search.Choice().includeSerial);
    EXPECT_FALSE(search.Choice().secondGeneration) << "no serial search, no TQ6 serial search";
    EXPECT_FALSE(search.RadiosEnabled());
    EXPECT_TRUE(search.Tq6Checked()) << "the radio keeps its state";
    search.SetIncludeSerial(true);
    EXPECT_TRUE(search.Choice().secondGeneration);

    // The radio moved while RS232 is off takes effect when it comes back.
    search.SetIncludeSerial(false);
    search.ChooseTq6(false);
    search.ChooseTq6(true);
    EXPECT_FALSE(search.Choice().secondGeneration);
    search.ChooseTq6(false);
    search.SetIncludeSerial(true);
    EXPECT_FALSE(search.Choice().secondGeneration);
    EXPECT_FALSE(search.Tq6Checked());

    // The USB switch leaves the serial choice as it was.
    search.SetIncludeUsb(false);
    EXPECT_FALSE(search.Choice().includeUsb);
    EXPECT_TRUE(search.Choice().includeSerial);
}

TEST(PortSearchModelTest, PortNumberOfLabelReadsTheDigitsAfterCom) {
    struct Case {
        const char16_t* label;
        int number;
    };
    // The number is the digits right after an upper-case "COM". Missing digits, lower case, or a
    // value over 65535 give 0. Only the first 20 characters count: in "0123456789012345COM89", COM
    // starts at index 16, so "COM8" is read and gives 8. One more leading character leaves "COM"
    // with no digit, which gives 0.
    const Case cases[] = {
        {u"COM3...", 3},
        {u"COM15", 15},
        {u"Port COM7 (USB adapter)", 7},
        {u"COM", 0},
        {u"COMx2", 0},
        {u"USB", 0},
        {u"com4", 0},
        {u"COM65535", 65535},
        {u"COM65536", 0},
        // Only the first twenty characters are read.
        {u"0123456789012345COM89", 8},
        {u"01234567890123456COM8", 0},
        {u"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNumberOfLabel(c.label), c.number) << ToUtf8(c.label);
}

// ---- meter status bar ----------------------------------------------------------------------

TEST(MeterStatusBarTest, EachCodeHasItsColourTextAndBeep) {
    struct Case {
        int code;
        std::size_t count;
        IndicatorColour colour;
        bool textChanges;
        const char16_t* text;
        int beepHz;
    };
    // Codes 0 and 9 keep the text and show white with no beep, 1 shows scanning in white, 2 is red
    // at 740 Hz, 3 is yellow at 1000 Hz and 4 is green at 1440 Hz. The text comes from the count,
    // and every beep lasts 200 ms.
    const Case cases[] = {
        {0, 3, IndicatorColour::White, false, u"", 0},
        {1, 0, IndicatorColour::White, true, u"Scanning for Meters...", 0},
        {2, 0, IndicatorColour::Red, true, u"No Meter Detected", 740},
        {3, 1, IndicatorColour::Yellow, true, u"1 Meter Detected", 1000},
        {4, 2, IndicatorColour::Green, true, u"2 Meters Detected", 1440},
        {4, 12, IndicatorColour::Green, true, u"12 Meters Detected", 1440},
        {9, 2, IndicatorColour::White, false, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const structMeterStatusDisplay display = MeterStatusDisplay(c.code, c.count);
        EXPECT_EQ(display.colour, c.colour);
        EXPECT_EQ(display.textChanges, c.textChanges);
        if (c.textChanges) {
            EXPECT_EQ(U8(display.text), ToUtf8(c.text));
        }
        EXPECT_EQ(display.beepHz, c.beepHz);
        EXPECT_EQ(display.beepMs, c.beepHz != 0 ? 200 : 0);
    }
    // Zero meters read "No Meter", one is singular and more are plural.
    EXPECT_EQ(U8(MetersDetectedText(0)), "No Meter Detected");
    EXPECT_EQ(U8(MetersDetectedText(1)), "1 Meter Detected");
    EXPECT_EQ(U8(MetersDetectedText(3)), "3 Meters Detected");
}

TEST(MeterStatusBarTest, BeepsOnlyWhenColourOrCountChanges) {
    struct Step {
        int code;
        std::size_t count;
        bool beep;
        IndicatorColour colour;
        const char* text;
    };
    // A step beeps only when its code has a tone and the colour or count differs from the last
    // step shown. After white code 0, yellow beeps again, and red after white scanning beeps too.
    const Step steps[] = {
        {1, 0, false, IndicatorColour::White, "Scanning for Meters..."},
        {4, 2, true, IndicatorColour::Green, "2 Meters Detected"},
        {4, 2, false, IndicatorColour::Green, "2 Meters Detected"},  // nothing changed
        {4, 3, true, IndicatorColour::Green, "3 Meters Detected"},   // the count changed
        {3, 3, true, IndicatorColour::Yellow, "3 Meters Detected"},  // the colour changed
        {0, 3, false, IndicatorColour::White, "3 Meters Detected"},  // the text stays
        {3, 3, true, IndicatorColour::Yellow, "3 Meters Detected"},
        {2, 0, true, IndicatorColour::Red, "No Meter Detected"},
        {2, 0, false, IndicatorColour::Red, "No Meter Detected"},
        {1, 0, false, IndicatorColour::White, "Scanning for Meters..."},
        {2, 0, true, IndicatorColour::Red, "No Meter Detected"},
    };
    // The bar shows white before the first Show.
    CMeterStatusBarModel bar;
    EXPECT_EQ(bar.Colour(), IndicatorColour::White);
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(bar.Show(step.code, step.count), step.beep);
        EXPECT_EQ(bar.Colour(), step.colour);
        EXPECT_EQ(U8(bar.Text()), step.text);
        // The display the bar keeps carries its code's tone even on steps that do not beep.
        EXPECT_EQ(bar.Display().beepHz, MeterStatusDisplay(step.code, step.count).beepHz);
    }
}

}  // namespace
}  // namespace kestrion
