// The report wizard's type page (families, sensors, help line) and hardware page (the media
// list built from the switchboard's meter list, refusals, and a choice that survives later
// lists).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/WizardTypePages.h"
#include "core/Catalogues.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;

// Keeps every notice with its parameter in arrival order, so tests can check both the order and
// the count; tests clear `notices` to look only at what follows.
class CRecordingNotify : public IWizardNotify {
public:
    void Notify(WizardNotice notice, std::int64_t parameter) override {
        notices.emplace_back(notice, parameter);
    }
    // Counts the entries whose notice matches by scanning the whole record, ignoring their
    // parameters.
    std::size_t Count(WizardNotice notice) const {
        std::size_t n = 0;
        for (const auto& entry : notices) n += entry.first == notice ? 1 : 0;
        return n;
    }
    std::vector<std::pair<WizardNotice, std::int64_t>> notices;
};

// ---- type page ---------------------------------------------------------------------------

TEST(WizardTypePageTest, TreeOffersEachFamilyWithItsSensors) {
    struct Expected {
        std::string text;
        std::int64_t value;
        std::vector<std::pair<std::string, std::int64_t>> children;
    };
    // Each sensor's value is its family value plus the sensor's catalogue index: 256 + 2 = 258 is
    // TQ4B and 512 + 8 = 520 is TQ4H. Drift Check (1024) offers no sensors.
    const std::vector<Expected> expected = {
        {"Individual sample study",
         256,
         {{"TQ4B", 258}, {"TQ4E", 261}, {"TQ4G", 263}, {"TQ4K", 265}}},
        {"Core and down-hole survey",
         512,
         {{"TQ4C", 515}, {"TQ4E", 517}, {"TQ4H", 520}, {"TQ4K", 521}}},
        {"Surface survey", 768, {{"TQ4D", 772}, {"TQ4F", 774}, {"TQ4K", 777}}},
        {"Drift Check", 1024, {}},
    };
    const auto& tree = ReportTypeTree();
    // The sizes must match before the loop so that indexing `expected[i]` stays in range.
    ASSERT_EQ(tree.size(), expected.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(U8(tree[i].text), expected[i].text);
        EXPECT_EQ(tree[i].value, expected[i].value);
        // The children are flattened to UTF-8 text and value pairs, so one comparison checks their
        // order, their count and their contents.
        std::vector<std::pair<std::string, std::int64_t>> children;
        for (const auto& child : tree[i].children)
            children.emplace_back(U8(child.text), child.value);
        EXPECT_EQ(children, expected[i].children);
    }
}

TEST(WizardTypePageTest, SelectionSetsFamilySensorGraphColumnsAndHelp) {
    struct Case {
        std::int64_t value;
        std::int64_t family;
        std::int64_t sensor;
        std::int64_t graphKind;
        std::int64_t columns;
        std::string help;
    };
    // A family row alone (512, 256) leaves the sensor at -1 and asks for an instrument. A sensor
    // row sets the sensor to the value minus the family value, e.g. 263 - 256 = 7. Drift Check
    // sets sensor 0. The graph kind and the columns are the catalogue defaults of the family.
    const Case cases[] = {
        {1024, 4, 0, 1, 0x1049, "Drift Check  for any sensor "},
        {512, 2, -1, 1, 0x1045,
         "Core & down-hole survey (2D graph(z)): Please select your instrument."},
        {515, 2, 3, 1, 0x1045, "Core and down-hole survey using the TQ4C core logging sensor"},
        {256, 1, -1, 0, 0x10C1, "sample study (no graph): Please select your instrument."},
        {263, 1, 7, 0, 0x10C1, "Individual sample study using the TQ4G small sample sensor"},
        {777, 3, 9, 2, 0x1043, "Surface survey using the TQ4K surface scanning sensor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The session, frame and page are new for each case, so every Select starts with no family
        // and must report a family change.
        structWizardSession session;
        CRecordingNotify frame;
        CWizardTypePage page(session, frame);
        ASSERT_TRUE(page.Select(c.value));
        EXPECT_EQ(session.data.reportFamily, c.family);
        EXPECT_EQ(session.data.sensorIndex, c.sensor);
        EXPECT_EQ(session.data.graphKind, c.graphKind);
        EXPECT_EQ(session.data.columns, c.columns);
        EXPECT_EQ(U8(page.HelpText()), c.help);
        // A first choice is always a new family.
        ASSERT_EQ(frame.notices.size(), 2u);
        EXPECT_EQ(frame.notices[0].first, WizardNotice::FamilyChanged);
        EXPECT_EQ(frame.notices[1].first, WizardNotice::SelectionChanged);
    }
}

// Before Show, the help asks for a report type and the family is -1. The first Show picks Drift
// Check with sensor 0. A later Show keeps whatever was chosen since.
TEST(WizardTypePageTest, OpensOnDriftCheckOnceAndKeepsLaterChoices) {
    structWizardSession session;
    CRecordingNotify frame;
    CWizardTypePage page(session, frame);
    EXPECT_EQ(U8(page.HelpText()), "Please select the type of report for more information");
    EXPECT_EQ(session.data.reportFamily, -1);

    page.Show();
    EXPECT_EQ(page.Selected(), 1024);
    EXPECT_EQ(session.data.sensorIndex, 0);

    // 772 is 768 + 4, so this is the surface family (3) with the TQ4D sensor.
    ASSERT_TRUE(page.Select(772));
    page.Hide();
    page.Show();
    EXPECT_EQ(page.Selected(), 772);
    EXPECT_EQ(session.data.reportFamily, 3);
}

// Choosing another sensor in the same family must keep columns that another page has edited. A
// change of family resets them to the new family's default.
TEST(WizardTypePageTest, AnotherSensorOfTheSameFamilyKeepsTheEditedColumns) {
    structWizardSession session;
    CRecordingNotify frame;
    CWizardTypePage page(session, frame);
    ASSERT_TRUE(page.Select(515));
    // Writes the columns directly, as the table page would, to see whether the next Select
    // overwrites them.
    session.data.columns = 0x0001;  // the table page's choice
    frame.notices.clear();

    // 520 - 512 = 8 is TQ4H. The family is still 2, so the columns stay and only SelectionChanged
    // is sent.
    ASSERT_TRUE(page.Select(520));
    EXPECT_EQ(session.data.sensorIndex, 8);
    EXPECT_EQ(session.data.columns, 0x0001);
    EXPECT_EQ(frame.Count(WizardNotice::FamilyChanged), 0u);
    EXPECT_EQ(frame.Count(WizardNotice::SelectionChanged), 1u);

    // Family 4 is new, so the columns become its default 0x1049 and exactly one FamilyChanged
    // arrives.
    ASSERT_TRUE(page.Select(1024));
    EXPECT_EQ(session.data.columns, 0x1049);
    EXPECT_EQ(frame.Count(WizardNotice::FamilyChanged), 1u);
}

TEST(WizardTypePageTest, ValuesOutsideTheTreeAreIgnored) {
    structWizardSession session;
    CRecordingNotify frame;
    CWizardTypePage page(session, frame);
    ASSERT_TRUE(page.Select(515));
    frame.notices.clear();
    // 259 and 516 fall inside a family's range but name sensors that the family does not offer.
    // 1025, 0 and -256 match no node at all.
    for (const std::int64_t value : {0, 259, 1025, 516, -256}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(page.Select(value));
    }
    EXPECT_EQ(page.Selected(), 515);
    EXPECT_EQ(session.data.sensorIndex, 3);
    // A refused value sends no notice and leaves both the page and the session as they were.
    EXPECT_TRUE(frame.notices.empty());
}

// Hide writes the sensor's catalogue description and code. A bare family node gives "Unknown" and
// "N/C" instead.
TEST(WizardTypePageTest, LeavingWritesTheIdentificationTexts) {
    structWizardSession session;
    CRecordingNotify frame;
    CWizardTypePage page(session, frame);
    ASSERT_TRUE(page.Select(512));
    page.Hide();
    EXPECT_EQ(U8(session.data.meterIdentification), "Unknown");
    EXPECT_EQ(U8(session.data.meterConnection), "N/C");

    ASSERT_TRUE(page.Select(515));
    page.Hide();
    EXPECT_EQ(U8(session.data.meterIdentification), "TQ4C core logging sensor");
    EXPECT_EQ(U8(session.data.meterConnection), "TQ4C");
}

// ---- hardware page -----------------------------------------------------------------------

structMeterInfo Tq4OnCom(std::int64_t port, std::uint64_t identity, std::int64_t state = 0,
                         std::uint64_t owner = 0) {
    // These are TQ4 records on a serial COM port with number 1. Identity, state and owner go
    // through unchanged.
    return apptest::MeterRecord(kMeterModelTQ4, kMeterTransportSerial, port, 1, identity, state,
                                owner);
}

structMeterInfo Tq6OnUsb(std::int64_t number, std::uint64_t identity, std::int64_t state = 0,
                         std::uint64_t owner = 0) {
    // These are TQ6 records on USB with port -1. `number` is the ID that the item text shows.
    return apptest::MeterRecord(kMeterModelTQ6, kMeterTransportUsb, -1, number, identity, state,
                                owner);
}

std::vector<std::string> ItemTexts(const CWizardHardwarePage& page) {
    std::vector<std::string> texts;
    for (const auto& item : page.Items()) texts.push_back(U8(item.text));
    return texts;
}

// `page_` binds references to the three members above it. Members are built in declaration order,
// so it must stay declared last.
class WizardHardwarePageTest : public ::testing::Test {
protected:
    structWizardSession session_;
    CRecordingNotify frame_;
    testing::ScriptedOperator messages_;
    CWizardHardwarePage page_{session_, frame_, messages_};
};

// Until the first meter list arrives, the only item is the seeking line. The list is disabled,
// nothing is selected, and Choose refuses without touching the medium.
TEST_F(WizardHardwarePageTest, SeeksDevicesUntilTheListArrives) {
    EXPECT_EQ(ItemTexts(page_), std::vector<std::string>{"Seeking Devices, Please Wait..."});
    EXPECT_FALSE(page_.ListEnabled());
    EXPECT_FALSE(page_.SelectedItem());
    EXPECT_FALSE(page_.Choose(0));
    EXPECT_TRUE(session_.data.mediumText.empty());
}

TEST_F(WizardHardwarePageTest, ListsManualEntryThenEachMeterWithWhatKeepsItFromUse) {
    // The states and owners cover clean, warning bits, error bits, in use, error with an owner,
    // and mixed bits.
    page_.OnMeterList({Tq4OnCom(3, 11), Tq6OnUsb(17, 12, 0x04), Tq6OnUsb(18, 13, 0x01),
                       Tq4OnCom(5, 14, 0, 0x99), Tq6OnUsb(19, 15, 0x02, 0x99),
                       Tq6OnUsb(20, 16, 0x08 | 0x01), Tq6OnUsb(kUnknownMeterId, 17, 254)});
    EXPECT_TRUE(page_.ListEnabled());
    EXPECT_EQ(ItemTexts(page_),
              (std::vector<std::string>{
                  "Manual Entry",
                  "TQ4 Meter Via RS232 - COM:3",
                  "Multi-Susceptibility Meter Via USB  ID: 17 (hardware warning)",
                  "Multi-Susceptibility Meter Via USB  ID: 18 (hardware error )",
                  "TQ4 Meter Via RS232 - COM:5 (In use)",
                  // A problem is told before the owner.
                  "Multi-Susceptibility Meter Via USB  ID: 19 (hardware error )",
                  "Multi-Susceptibility Meter Via USB  ID: 20 (hardware warning)",
                  // Not identified (254) has the warning bits set.
                  "Multi-Susceptibility Meter Via USB  ID: unknown! (hardware warning)",
              }));
    std::vector<std::int64_t> values;
    for (const auto& item : page_.Items()) values.push_back(item.value);
    // Manual Entry always has value -2. Each meter item's value is its index in the meter list, in
    // the order the list was given.
    EXPECT_EQ(values, (std::vector<std::int64_t>{-2, 0, 1, 2, 3, 4, 5, 6}));
}

// The first free meter has no problem state and no owner. Here COM:5 is owned and ID 18 has an
// error, so ID 17 is taken: item 3 and meter-list index 2. The single MediumChanged carries the
// model in the bits above 16, ORed with the transport.
TEST_F(WizardHardwarePageTest, FirstListChoosesTheFirstFreeSoundMeter) {
    page_.OnMeterList({Tq4OnCom(5, 14, 0, 0x99), Tq6OnUsb(18, 13, 0x01), Tq6OnUsb(17, 12)});
    EXPECT_EQ(page_.SelectedItem(), 3u);
    EXPECT_EQ(U8(session_.data.mediumText), "Multi-Susceptibility Meter Via USB  ID: 17");
    EXPECT_EQ(session_.data.mediumIndex, 2);
    EXPECT_EQ(session_.data.meterTransport, kMeterTransportUsb);
    EXPECT_EQ(session_.meter.identity, 12u);
    ASSERT_EQ(frame_.notices.size(), 1u);
    EXPECT_EQ(frame_.notices[0].first, WizardNotice::MediumChanged);
    EXPECT_EQ(frame_.notices[0].second, (kMeterModelTQ6 << 16) | kMeterTransportUsb);
}

// Manual Entry is never picked automatically. With no usable meter the medium stays kNoMedium and
// no notice is sent.
TEST_F(WizardHardwarePageTest, NoUsableMeterLeavesTheMediumUnchosen) {
    page_.OnMeterList({Tq4OnCom(5, 14, 0, 0x99), Tq6OnUsb(18, 13, 0x01)});
    EXPECT_FALSE(page_.SelectedItem());
    EXPECT_TRUE(session_.data.mediumText.empty());
    EXPECT_EQ(session_.data.mediumIndex, kNoMedium);
    EXPECT_TRUE(frame_.notices.empty());
}

TEST_F(WizardHardwarePageTest, AMeterInUseOrWithAProblemIsRefusedAndTheChoiceStands) {
    // The first list picks COM:3 on its own, as item 1 with meter-list index 0. Item 2 is in use
    // and item 3 has an error.
    page_.OnMeterList({Tq4OnCom(3, 11), Tq4OnCom(5, 14, 0, 0x99), Tq6OnUsb(18, 13, 0x01)});
    ASSERT_EQ(session_.data.mediumIndex, 0);
    frame_.notices.clear();
    for (const std::size_t item : {2u, 3u}) {
        SCOPED_TRACE(item);
        // The messages are cleared for each item so that each Choose must show exactly one box.
        messages_.shown.clear();
        EXPECT_FALSE(page_.Choose(item));
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(U8(messages_.shown[0].text),
                  "The selected device seems to have a hardware problem. Please choose a "
                  "different device.");
        EXPECT_EQ(U8(messages_.shown[0].caption), "INCOMPATIBLE HARDWARE!");
        EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(session_.data.mediumIndex, 0);
        EXPECT_EQ(page_.SelectedItem(), 1u);
    }
    // A refused choice shows a box but sends no notice.
    EXPECT_TRUE(frame_.notices.empty());
}

TEST_F(WizardHardwarePageTest, ChoosingManualEntryOrAMeterSetsTheMedium) {
    page_.OnMeterList({Tq4OnCom(3, 11), Tq6OnUsb(17, 12)});
    frame_.notices.clear();

    // Manual Entry clears the transport and the meter model, so ManualEntry() reports true.
    ASSERT_TRUE(page_.Choose(0));
    EXPECT_EQ(U8(session_.data.mediumText), "Manual Entry");
    EXPECT_EQ(session_.data.mediumIndex, kManualEntryMedium);
    EXPECT_EQ(session_.data.meterTransport, kMeterTransportUnknown);
    EXPECT_EQ(session_.MeterKind(), kMeterModelUnknown);
    EXPECT_TRUE(session_.ManualEntry());

    ASSERT_TRUE(page_.Choose(2));
    EXPECT_EQ(U8(session_.data.mediumText), "Multi-Susceptibility Meter Via USB  ID: 17");
    EXPECT_EQ(session_.data.mediumIndex, 1);
    EXPECT_EQ(session_.MeterKind(), kMeterModelTQ6);
    EXPECT_EQ(page_.SelectedItem(), 2u);
    // Two notices arrive because the automatic pick's notice was cleared before the two choices.
    EXPECT_EQ(frame_.Count(WizardNotice::MediumChanged), 2u);
}

// A later list (every status change brings one) must not take the operator's choice away;
// only a chosen meter that has gone is replaced.
TEST_F(WizardHardwarePageTest, LaterListsKeepAChoiceThatIsStillListed) {
    struct Case {
        const char* name;
        std::size_t choice;  // item chosen after the first list
        MeterDescriptions later;
        std::string medium;  // afterwards
        std::int64_t index;
        bool notified;
    };
    // On this list the automatic pick is item 1 (COM:3). Each case then chooses its own item
    // before the later list arrives.
    const MeterDescriptions first = {Tq4OnCom(3, 11), Tq6OnUsb(17, 12), Tq6OnUsb(21, 13)};
    // "moved" keeps the ID 21 meter at its new index 0 without a notice. "gone" replaces ID 17
    // with the first usable meter, since COM:3 now has an error, and sends a notice even when
    // nothing usable is left.
    const Case cases[] = {
        {"manual entry stays",
         0,
         {Tq4OnCom(3, 11, 0x04), Tq6OnUsb(17, 12), Tq6OnUsb(21, 13)},
         "Manual Entry",
         kManualEntryMedium,
         false},
        {"meter stays",
         2,
         {Tq4OnCom(3, 11, 0x04), Tq6OnUsb(17, 12), Tq6OnUsb(21, 13)},
         "Multi-Susceptibility Meter Via USB  ID: 17",
         1,
         false},
        {"meter moved",
         3,
         {Tq6OnUsb(21, 13), Tq4OnCom(3, 11)},
         "Multi-Susceptibility Meter Via USB  ID: 21",
         0,
         false},
        {"meter gone",
         2,
         {Tq4OnCom(3, 11, 0x01), Tq6OnUsb(21, 13)},
         "Multi-Susceptibility Meter Via USB  ID: 21",
         1,
         true},
        {"meter gone, none usable", 2, {Tq4OnCom(3, 11, 0x01)}, "", kNoMedium, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        structWizardSession session;
        CRecordingNotify frame;
        testing::ScriptedOperator messages;
        CWizardHardwarePage page(session, frame, messages);
        page.OnMeterList(first);
        ASSERT_TRUE(page.Choose(c.choice));
        frame.notices.clear();

        page.OnMeterList(c.later);
        EXPECT_EQ(U8(session.data.mediumText), c.medium);
        EXPECT_EQ(session.data.mediumIndex, c.index);
        EXPECT_EQ(frame.Count(WizardNotice::MediumChanged), c.notified ? 1u : 0u);
        // When a medium is set, the selected item's value must equal the medium's meter-list
        // index.
        if (c.index != kNoMedium)
            EXPECT_EQ(page.Items()[*page.SelectedItem()].value, c.index);
        else
            EXPECT_FALSE(page.SelectedItem());
    }
}

TEST_F(WizardHardwarePageTest, AScanShowsOnlyTheSeekingLineAndKeepsTheChoice) {
    page_.OnMeterList({Tq4OnCom(3, 11), Tq6OnUsb(17, 12)});
    ASSERT_TRUE(page_.Choose(2));

    // A scan brings back the seeking line and disables choosing, but the medium chosen before it
    // stays.
    page_.OnScanState(true);
    EXPECT_EQ(ItemTexts(page_), std::vector<std::string>{"Seeking Devices, Please Wait..."});
    EXPECT_FALSE(page_.ListEnabled());
    EXPECT_FALSE(page_.Choose(0));
    EXPECT_EQ(session_.data.mediumIndex, 1);

    // The list after the scan puts ID 17 first, so the same meter is now meter-list index 0 and
    // item 1.
    page_.OnMeterList({Tq6OnUsb(17, 12), Tq4OnCom(3, 11)});
    EXPECT_TRUE(page_.ListEnabled());
    EXPECT_EQ(session_.data.mediumIndex, 0);
    EXPECT_EQ(page_.SelectedItem(), 1u);

    // Refresh drops back to the seeking state in the same way a scan does.
    page_.Refresh();
    EXPECT_EQ(ItemTexts(page_), std::vector<std::string>{"Seeking Devices, Please Wait..."});
    EXPECT_FALSE(page_.ListEnabled());
}

// Hide copies the author and note fields into the session unchanged, newlines included.
TEST_F(WizardHardwarePageTest, LeavingWritesAuthorAndNote) {
    page_.author = u"R. Mistry";
    page_.note = u"Borehole 7\nsecond run";
    page_.Hide();
    EXPECT_EQ(U8(session_.data.author), "R. Mistry");
    EXPECT_EQ(U8(session_.data.note), "Borehole 7\nsecond run");
}

}  // namespace
}  // namespace kestrion
