// The hardware settings dialog's list: which line a report opens on, which choices it
// refuses, and that a later list keeps what the operator chose.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/SettingsHardware.h"
#include "meters/SwitchBoard.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;

// Builds a TQ4 record on serial port `port` with number 1. A nonzero `state` (0x01 below) makes
// the meter report an error, and a nonzero `owner` (0x99 below) marks it as in use. The dialog
// refuses both.
structMeterInfo Tq4OnCom(std::int64_t port, std::uint64_t identity, std::int64_t state = 0,
                         std::uint64_t owner = 0) {
    return apptest::MeterRecord(kMeterModelTQ4, kMeterTransportSerial, port, 1, identity, state,
                                owner);
}

// Builds a TQ6 record on USB, with port -1 and `number` as the device number that appears in its
// description.
structMeterInfo Tq6OnUsb(std::int64_t number, std::uint64_t identity, std::int64_t state = 0,
                         std::uint64_t owner = 0) {
    return apptest::MeterRecord(kMeterModelTQ6, kMeterTransportUsb, -1, number, identity, state,
                                owner);
}

// Gives the description a report stores for this meter, so a test can build a report that names
// the meter. The identity is not part of the match: the cases below pass 99 and still find meters
// with other identities.
std::u16string DescriptionOf(const structMeterInfo& meter) {
    return FormatMeterDescription(meter);
}

// The model is read from the start of the description, so the RS232 text still counts as TQ6. A
// bare kind name, an empty text or an unknown meter name all give no model.
TEST(ReportMeterModel, TheModelIsNamedAtTheStartOfTheDescription) {
    const struct {
        std::u16string description;
        std::optional<std::int64_t> model;
    } cases[] = {
        {u"Manual Entry", kMeterModelNone},
        {DescriptionOf(Tq4OnCom(3, 1)), kMeterModelTQ4},
        {DescriptionOf(Tq6OnUsb(17, 1)), kMeterModelTQ6},
        {u"Multi-Susceptibility Meter Via RS232  ID: 17 - COM:4", kMeterModelTQ6},
        {u"", std::nullopt},
        {u"TQ4 Meter", std::nullopt},  // the kind alone is no description
        {u"Some Other Meter Via USB", std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace names the failing description, since every case shares one EXPECT.
        SCOPED_TRACE(U8(c.description));
        EXPECT_EQ(ReportMeterModel(c.description), c.model);
    }
}

// Item 0 is always manual entry and list entries follow from item 1. The choice value is the list
// index: 0-based for meters, -2 for manual entry and -1 with identity 0 when nothing matches. For
// example, COM:3 is third in the list, so it is item 3 with value 2 and identity 23.
TEST(SettingsHardwareModel, OpensOnTheReportsOwnMeterFoundByItsDescription) {
    // USB first, then COM:5, then COM:3, so items are not in port order.
    const MeterDescriptions list = {Tq6OnUsb(17, 21), Tq4OnCom(5, 22), Tq4OnCom(3, 23)};
    const struct {
        const char* what;
        std::u16string description;
        std::optional<std::size_t> item;
        std::int64_t value;
        std::uint64_t identity;
    } cases[] = {
        {"manual entry report", u"Manual Entry", 0u, -2, 0},
        {"serial meter, third in the list", DescriptionOf(Tq4OnCom(3, 99)), 3u, 2, 23},
        {"USB meter, first in the list", DescriptionOf(Tq6OnUsb(17, 99)), 1u, 0, 21},
        // A stored index would have named a line; the meter is simply not here.
        {"meter not attached", DescriptionOf(Tq4OnCom(7, 99)), std::nullopt, -1, 0},
        {"no meter stored", u"", std::nullopt, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh operator and model per case, so that a message from one case cannot leak into
        // the next.
        testing::ScriptedOperator messages;
        CSettingsHardwareModel model(c.description, messages);
        model.OnMeterList(list);
        EXPECT_EQ(model.SelectedItem(), c.item);
        const structMeterChoice choice = model.Choice();
        EXPECT_EQ(choice.value, c.value);
        EXPECT_EQ(choice.meter.identity, c.identity);
        // Finding the opening line never shows the operator a message, even when nothing matches.
        EXPECT_TRUE(messages.shown.empty());
    }
}

// Before any list, and again while a scan runs, the list is disabled and holds only the seeking
// line. No choice is accepted in either state.
TEST(SettingsHardwareModel, SeeksDevicesWhileAScanRunsAndTakesNoChoiceMeanwhile) {
    testing::ScriptedOperator messages;
    CSettingsHardwareModel model(DescriptionOf(Tq4OnCom(3, 1)), messages);
    ASSERT_FALSE(model.ListEnabled()) << "nothing is listed before the first list";
    EXPECT_EQ(model.Items().size(), 1u);
    EXPECT_EQ(U8(model.Items()[0].text), "Seeking Devices, Please Wait...");
    // Item 0 here is the seeking line, not manual entry, so it is refused.
    EXPECT_FALSE(model.Choose(0));

    model.OnMeterList({Tq4OnCom(3, 11)});
    // ASSERT, because the scan steps below assume COM:3 was selected first.
    ASSERT_EQ(model.SelectedItem(), 1u);
    model.OnScanState(true);
    EXPECT_FALSE(model.ListEnabled());
    // A scan drops the selection: SelectedItem() is empty, not item 0.
    EXPECT_FALSE(model.SelectedItem());
    EXPECT_FALSE(model.Choose(0));
    model.OnMeterList({Tq4OnCom(3, 31)});  // the scan made new meter threads
    EXPECT_TRUE(model.ListEnabled());
    // The identity changed from 11 to 31, yet COM:3 is found again. Matching goes by description,
    // and Choice() then carries the new identity.
    EXPECT_EQ(model.SelectedItem(), 1u);
    EXPECT_EQ(model.Choice().meter.identity, 31u);

    // Refresh returns the model to the state it had before the first list: disabled, showing the
    // seeking line.
    model.Refresh();
    EXPECT_FALSE(model.ListEnabled());
    EXPECT_EQ(U8(model.Items()[0].text), "Seeking Devices, Please Wait...");
}

TEST(SettingsHardwareModel, RefusesAnotherModelAndAnUnusableMeterAndKeepsTheChoice) {
    // Items are 1 COM:3 TQ4, 2 USB TQ6, 3 COM:5 TQ4 in use, and 4 COM:6 TQ4 with an error.
    const MeterDescriptions list = {Tq4OnCom(3, 11), Tq6OnUsb(17, 12), Tq4OnCom(5, 13, 0, 0x99),
                                    Tq4OnCom(6, 14, 0x01)};
    // Both the in-use meter and the erroring meter get this same text.
    const std::string problem =
        "The selected device seems to have a hardware problem. Please choose a different device.";
    const struct {
        const char* what;
        std::u16string report;
        std::size_t item;
        std::string message;  // empty: the choice is taken
    } cases[] = {
        {"TQ4 report, TQ6 meter", DescriptionOf(Tq4OnCom(3, 0)), 2,
         "The current hardware is 'TQ4 Meter' type. The 'Multi-Susceptibility Meter' device type "
         "can not be selected at this stage."},
        {"TQ6 report, TQ4 meter", DescriptionOf(Tq6OnUsb(17, 0)), 1,
         "The current hardware is 'Multi-Susceptibility Meter' type. The 'TQ4 Meter' device type "
         "can not be selected at this stage."},
        {"TQ4 report, TQ4 meter in use", DescriptionOf(Tq4OnCom(3, 0)), 3, problem},
        {"TQ4 report, TQ4 meter with an error", DescriptionOf(Tq4OnCom(3, 0)), 4, problem},
        {"manual report, TQ6 in use", u"Manual Entry", 3, problem},
        {"TQ4 report, manual entry", DescriptionOf(Tq4OnCom(3, 0)), 0, ""},
        {"TQ6 report, manual entry", DescriptionOf(Tq6OnUsb(17, 0)), 0, ""},
        {"manual report, TQ6 meter", u"Manual Entry", 2, ""},
        {"manual report, TQ4 meter", u"Manual Entry", 1, ""},
        {"report of an absent meter, TQ4 meter", DescriptionOf(Tq4OnCom(9, 0)), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScriptedOperator messages;
        CSettingsHardwareModel model(c.report, messages);
        model.OnMeterList(list);
        // Both are recorded first, so a refusal can be shown to leave them untouched.
        const std::optional<std::size_t> before = model.SelectedItem();
        const structMeterChoice choiceBefore = model.Choice();
        const bool taken = model.Choose(c.item);
        EXPECT_EQ(taken, c.message.empty());
        if (taken) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(model.SelectedItem(), c.item);
            // A taken choice carries the value of the item that was picked.
            EXPECT_EQ(model.Choice().value, model.Items()[c.item].value);
            continue;
        }
        // Each refusal shows exactly one message, under the fixed caption checked next.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(U8(messages.shown[0].text), c.message);
        EXPECT_EQ(U8(messages.shown[0].caption), "INCOMPATIBLE HARDWARE!");
        EXPECT_EQ(model.SelectedItem(), before);
        EXPECT_EQ(model.Choice().value, choiceBefore.value);
        EXPECT_EQ(model.Choice().meter.identity, choiceBefore.meter.identity);
    }
}

// A new list keeps the operator's choice, now at its new line, for as long as that meter is
// listed. Only once it is gone does the model fall back to the report's meter.
TEST(SettingsHardwareModel, ALaterListKeepsWhatTheOperatorChoseWhileItIsListed) {
    testing::ScriptedOperator messages;
    CSettingsHardwareModel model(DescriptionOf(Tq4OnCom(3, 0)), messages);
    model.OnMeterList({Tq4OnCom(3, 11), Tq4OnCom(5, 12)});
    ASSERT_EQ(model.SelectedItem(), 1u);

    // Manual entry stays chosen through a status update.
    ASSERT_TRUE(model.Choose(0));
    // Only the status of COM:5 changed, and manual entry stays at item 0 with value -2.
    model.OnMeterList({Tq4OnCom(3, 11), Tq4OnCom(5, 12, 0x01)});
    EXPECT_EQ(model.SelectedItem(), 0u);
    EXPECT_EQ(model.Choice().value, -2);

    // Another meter stays chosen when a list puts it elsewhere.
    ASSERT_TRUE(model.Choose(1));
    // Refused because the last list marked COM:5 with an error. The selection stays on COM:3 at
    // item 1.
    ASSERT_TRUE(model.Choose(2) == false);  // COM:5 now reports an error
    // In this list, COM:3 moves to item 2 and COM:5, now without error, becomes item 1.
    model.OnMeterList({Tq4OnCom(5, 12), Tq4OnCom(3, 11)});
    ASSERT_TRUE(model.Choose(1));  // COM:5, sound again
    model.OnMeterList({Tq4OnCom(3, 11), Tq4OnCom(4, 13), Tq4OnCom(5, 12)});
    // COM:5 is third in the new list: item 3, value 2.
    EXPECT_EQ(model.SelectedItem(), 3u);
    EXPECT_EQ(model.Choice().value, 2);
    EXPECT_EQ(model.Choice().meter.port, 5);

    // Once it has left the list, the report's own meter is chosen again.
    model.OnMeterList({Tq4OnCom(4, 13), Tq4OnCom(3, 11)});
    // COM:3 is second here, so it is item 2.
    EXPECT_EQ(model.SelectedItem(), 2u);
    EXPECT_EQ(model.Choice().meter.port, 3);
}

}  // namespace
}  // namespace kestrion
