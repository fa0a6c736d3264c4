// The meter windows without widgets, driven by window messages through a dispatcher as the
// meter and the frame send them: requests, readings and their arithmetic, refusals, the
// device information and settings tab, the port-setting letter, the first-generation
// window's period and unit, and the countdown of a run's delay step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "meters/DeviceSettings.h"
#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "platform/MessageProbe.h"
#include "platform/SystemTime.h"

namespace kestrion {
namespace {

using apptest::CFakeMeterView;
using apptest::U8;

// Meter number given to most windows here. It shows in the second-generation title ("...: 9999")
// and is the wParam that TakeRequest expects on every measurement request by default.
constexpr std::int64_t kNumber = 9999;
// Identity handed to each window's constructor; only the ownership test reads it back, through
// Identity().
constexpr std::uint64_t kIdentity = 0xA11CE;

// Trims with the set of space and newline. Unit-switch checks can then compare a value without the
// leading space and trailing newline a measurement adds, as in the exact " 19.7733 SI\n" form
// checked elsewhere.
std::string Trimmed(const std::u16string& text) {
    return U8(Trim(text, u" \n"));
}

// Every window is built on dispatcher_ and view_ and is given frame_'s endpoint as its frame.
// Whatever a window asks of the frame therefore lands in frame_'s queue, where the checks read it.
class MeterWindowModelTest : public ::testing::Test {
protected:
    // Posts to a window as a meter or the frame does, then lets the dispatcher deliver it.
    void Deliver(EndpointId window, std::uint32_t id, std::uint64_t wParam = 0,
                 std::int64_t lParam = 0, Payload payload = {}) {
        // A failed ASSERT here ends only this helper, not the calling test. Drain delivers the
        // message before returning, so callers can check the window's state on the very next line.
        ASSERT_TRUE(PostMessage(window, id, wParam, lParam, std::move(payload)));
        dispatcher_.Drain();
    }

    // The measurement request a window posted to the frame.
    std::unique_ptr<structMeterRequest> TakeRequest(std::int64_t number = kNumber) {
        // With a zero wait, the request must already be queued when Zero or Measure returns. The
        // windows post it during that call rather than later.
        auto posted = frame_.WaitNext(0);
        if (!posted) {
            // Returning nullptr lets callers stop with their own ASSERT_TRUE. Answer does so at
            // its first line.
            ADD_FAILURE() << "no request reached the frame";
            return nullptr;
        }
        EXPECT_EQ(posted->message.id, WM_SB_METER_MEASURE);
        EXPECT_EQ(posted->message.wParam, static_cast<std::uint64_t>(number));
        // Take moves the request out of the message. The test then owns it, fills in results and
        // hands the same object back, as a meter would.
        auto request = posted->message.payload.Take<structMeterRequest>();
        EXPECT_TRUE(request) << "the request travels as an owned payload";
        return request;
    }

    // The meter's part of a request: busy, then idle with the readings.
    void Answer(CMeterWindowModel& window, std::unique_ptr<structMeterRequest> request,
                const std::vector<double>& readings) {
        ASSERT_TRUE(request);
        // Busy comes first, as from a real meter. This lets Answer check that the window shows the
        // busy state between the request and its answer.
        Deliver(window.Window(), WM_METER_BUSY);
        EXPECT_TRUE(window.Busy());
        // One CMeasurement per reading, kept in order. The first-generation test relies on this
        // when two readings become two lines.
        for (const double value : readings) {
            CMeasurement record;
            record.measuredValue = CGreat(value);
            request->results.push_back(record);
        }
        // kIdleOwnRequest with the request as an owned payload is the success path. The window
        // takes its readings from the payload's results rather than from lParam.
        Deliver(window.Window(), WM_METER_IDLE, kIdleOwnRequest, 0,
                Payload::Owned(std::move(request)));
        EXPECT_FALSE(window.Busy());
    }

    // Asks `window` for a zero or a measurement and answers it with one reading.
    void ZeroWith(CMeterWindowModel& window, double reading) {
        window.Zero();
        // The window's own Number() is used so the helpers work for any meter number, not only
        // kNumber.
        Answer(window, TakeRequest(window.Number()), {reading});
    }
    void MeasureWith(CMeterWindowModel& window, double reading) {
        window.Measure();
        Answer(window, TakeRequest(window.Number()), {reading});
    }

    // Delivers what PostMessage queued for the windows. It is declared first, so it outlives
    // frame_ and view_ as the fixture is torn down.
    CWindowDispatcher dispatcher_;
    CMessageProbe frame_;
    // Fake view that records refreshes, message boxes and timers, so a window's effect on the
    // screen can be checked without widgets.
    CFakeMeterView view_;
};

// Builds a request outside any window, so MeterReadingLines can be given the same readings a
// window formats and the two texts compared.
structMeterRequest RequestWith(std::int64_t kind, double reading) {
    structMeterRequest request;
    request.kind = kind;
    CMeasurement record;
    record.measuredValue = CGreat(reading);
    request.results.push_back(record);
    return request;
}

// ---- second generation: readings ----------------------------------------------------------

TEST_F(MeterWindowModelTest, Tq6RequestsCarryTheWindowsPeriodAndWords) {
    CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
    EXPECT_EQ(window.Model(), kMeterModelTQ6);
    EXPECT_EQ(U8(window.Title()), "Multi-Susceptibility USB Meter: 9999");
    struct Case {
        std::size_t period;
        bool zero;
        std::int64_t kind;
        std::int64_t durationMs;
    };
    // Period index to duration, as checked: the default gives 1000 ms, 0 gives 100, 9 gives 300000
    // and 7 gives 60000. The kind is kRequestKindZero for Zero and 1 for every Measure, whatever
    // the period.
    const Case cases[] = {
        {kTq6DefaultPeriod, true, kRequestKindZero, 1000},
        {kTq6DefaultPeriod, false, 1, 1000},
        {0, false, 1, 100},
        {9, true, kRequestKindZero, 300000},
        {7, false, 1, 60000},
        {42, false, 1, 60000},  // not in the list: the choice stays
    };
    // All cases share one window and run in order. The row for 42 therefore gets 60000 only
    // because the row before it chose 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        window.ChoosePeriod(c.period);
        if (c.zero)
            window.Zero();
        else
            window.Measure();
        const auto request = TakeRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->window, window.Window());
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->duration, c.durationMs);
        // count, word4 and word5 are fixed for this generation. The first-generation window sends
        // word5 0 instead of 26.
        EXPECT_EQ(request->count, 1);
        EXPECT_EQ(request->word4, -1);
        EXPECT_EQ(request->word5, 26);
        // The window sends an empty results list; the meter fills it.
        EXPECT_TRUE(request->results.empty());
    }
    EXPECT_EQ(frame_.Pending(), 0u);
}

TEST_F(MeterWindowModelTest, Tq6ShowsTheReadingAgainstTheZeroInEitherUnit) {
    // (reading - zero) / 1.5121357037e-4 in SI, and that / 12.566370616 in cgs, written in
    // engineering form with four digits cut (not rounded) and no exponent when it is 0.
    struct Case {
        double zero;
        double reading;
        const char* si;
        const char* cgs;
    };
    // Worked cut: 19.77335759 keeps four decimals as 19.7733, where rounding would give 19.7734.
    // Likewise 21.05035 becomes 21.0503. The 0.2645 value is scaled to 264.5265e-3 so the mantissa
    // keeps digits before the point.
    const Case cases[] = {
        // 2.99e-3 / 1.5121357037e-4 = 19.77335759...; / 4 pi = 1.57351380...
        {1e-5, 3e-3, "19.7733 SI", "1.5735 cgs"},
        // 4e-5 / 1.5121357037e-4 = 0.26452652...; / 4 pi = 0.02105035...
        {0.0, 4e-5, "264.5265e-3 SI", "21.0503e-3 cgs"},
        // Below the zero: -26.45265229...; / 4 pi = -2.10503518...
        {5e-3, 1e-3, "-26.4526 SI", "-2.1050 cgs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.si);
        // A fresh window per case, so each starts with no zero and no earlier readings.
        CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
        ZeroWith(window, c.zero);
        // After a zero the value text has the leading space but no trailing newline, unlike a
        // measurement's. The reading lines also record the zero as "0.0000 SI".
        EXPECT_EQ(U8(window.ValueText()), " 0.0000 SI");
        EXPECT_EQ(U8(window.LastReadings()), (std::vector<std::string>{"0.0000 SI"}));
        EXPECT_EQ(U8(window.Status()), " Standby");

        MeasureWith(window, c.reading);
        EXPECT_EQ(U8(window.ValueText()), std::string(" ") + c.si + "\n");
        EXPECT_EQ(U8(window.LastReadings()), (std::vector<std::string>{c.si}));
        EXPECT_EQ(U8(window.Status()), " Standby");

        // The command line's `read` computes the same lines from the same readings.
        CTq6ReadingScale scale;
        // The same scale object goes to both calls. The zero taken in the first call is therefore
        // subtracted in the second, as the window does between ZeroWith and MeasureWith.
        EXPECT_EQ(
            U8(MeterReadingLines(kMeterModelTQ6, RequestWith(kRequestKindZero, c.zero), scale)),
            (std::vector<std::string>{"0.0000 SI"}));
        EXPECT_EQ(U8(MeterReadingLines(kMeterModelTQ6, RequestWith(1, c.reading), scale)),
                  (std::vector<std::string>{c.si}));

        // Back and forth: the value shown is converted from the SI value each time.
        for (int round = 0; round < 2; ++round) {
            window.ChooseUnit(false);
            EXPECT_EQ(Trimmed(window.ValueText()), c.cgs);
            window.ChooseUnit(true);
            EXPECT_EQ(Trimmed(window.ValueText()), c.si);
        }

        // A reading taken in cgs is shown in cgs; the reading lines stay in SI.
        window.ChooseUnit(false);
        MeasureWith(window, c.reading);
        EXPECT_EQ(Trimmed(window.ValueText()), c.cgs);
        // LastReadings still holds the SI line even though the value is shown in cgs, matching
        // what MeterReadingLines produces.
        EXPECT_EQ(U8(window.LastReadings()), (std::vector<std::string>{c.si}));
    }
}

TEST_F(MeterWindowModelTest, Tq6UnitSwitchAfterAZeroShowsTheZeroNotTheReadingBefore) {
    CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
    // No zero has been taken yet, so the whole 3e-3 is converted.
    MeasureWith(window, 3e-3);
    ASSERT_EQ(Trimmed(window.ValueText()), "19.8394 SI");  // 3e-3 / f = 19.83948922...
    ZeroWith(window, 3e-3);
    EXPECT_EQ(Trimmed(window.ValueText()), "0.0000 SI");
    // The cgs text must come from the zero just taken, 0.0000, not from the 19.8394 reading shown
    // before it.
    window.ChooseUnit(false);
    EXPECT_EQ(Trimmed(window.ValueText()), "0.0000 cgs");
    window.ChooseUnit(true);
    EXPECT_EQ(Trimmed(window.ValueText()), "0.0000 SI");
    // The new zero counts for the next reading.
    MeasureWith(window, 3e-3);
    // 3e-3 minus the new zero of 3e-3 is 0, so the zero is kept for later readings and not only
    // for display.
    EXPECT_EQ(Trimmed(window.ValueText()), "0.0000 SI");
}

TEST_F(MeterWindowModelTest, Tq6FailuresAndRefusalsShowTheirTextAndKeepTheLastReadings) {
    // A meter that failed answers with wParam 0 and its code in lParam; the switchboard
    // refuses with its own code in the low word of wParam. Codes of 50 and above are the
    // meter's status + 50.
    struct Case {
        std::uint64_t wParam;
        std::int64_t lParam;
        const char* status;  // the whole text, or a part of it for the refusals' sentences
    };
    // Entries with kIdleFailed carry the meter's code in lParam; lParam 50 is status 0 and shows
    // Standby. The others put the switchboard's code in wParam with lParam 0. The MakeResultWord
    // entries also carry the meter number and show sentences, checked only by a key phrase.
    const Case cases[] = {
        {kIdleFailed, 14, " Connection Error: Received buffer is invalid "},
        {kIdleFailed, 15, " Connection Error: Connection is not opened "},
        {kIdleFailed, 54, " hardware warning"},
        {kIdleFailed, 0x12 + 50, " Power supply (software) error"},
        {kIdleFailed, 50, " Standby"},
        // The switchboard's refusals.
        {24, 0, " Connection Error: Device is busy!"},
        {0x24 + 50, 0, " Sensor (hardware) warning"},
        {0x01 + 50, 0, " hardware error"},
        {MakeResultWord(kNumber, 0), 0, "Find Meters"},
        {MakeResultWord(kNumber, 2), 0, "scanned"},
        {MakeResultWord(kNumber, 3), 0, "Find Meters"},
        {MakeResultWord(kNumber, 5), 0, "report window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
        // Each case starts with one good reading so the check at the end can show that a failure
        // keeps it.
        MeasureWith(window, 4e-5);
        ASSERT_EQ(U8(window.LastReadings()), (std::vector<std::string>{"264.5265e-3 SI"}));

        window.Measure();
        ASSERT_TRUE(TakeRequest());
        Deliver(window.Window(), WM_METER_BUSY);
        // Baseline for view_.refreshes, to prove that the failure redraws the view.
        const int refreshes = view_.refreshes;
        Deliver(window.Window(), WM_METER_IDLE, c.wParam, c.lParam);
        // A leading space marks a whole status text; any other entry is a phrase that must appear
        // inside a longer sentence.
        if (c.status[0] == ' ') {
            EXPECT_EQ(U8(window.Status()), c.status);
        } else {
            EXPECT_NE(U8(window.Status()).find(c.status), std::string::npos) << U8(window.Status());
            EXPECT_EQ(U8(window.Status()).find("Connection Error"), std::string::npos)
                << "a refusal is no connection error";
        }
        // "....." replaces the value after any failure or refusal in the table, while LastReadings
        // keeps the previous good line.
        EXPECT_EQ(U8(window.ValueText()), ".....");
        EXPECT_FALSE(window.Busy());
        EXPECT_GT(view_.refreshes, refreshes);
        EXPECT_EQ(U8(window.LastReadings()), (std::vector<std::string>{"264.5265e-3 SI"}));
    }

    // The window's own request handed back without readings: its status is the code.
    CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
    window.Measure();
    auto request = TakeRequest();
    ASSERT_TRUE(request);
    // The code is set on the returned request itself. With wParam kIdleOwnRequest and lParam 0,
    // the window must read the status from the payload when it finds no results.
    request->status = 17;
    Deliver(window.Window(), WM_METER_IDLE, kIdleOwnRequest, 0, Payload::Owned(std::move(request)));
    EXPECT_EQ(U8(window.Status()), " Connection Error: Device not responding");
    EXPECT_EQ(U8(window.ValueText()), ".....");
    // This window never had a good reading, so a failure leaves LastReadings empty rather than
    // inventing one.
    EXPECT_TRUE(window.LastReadings().empty());
}

TEST_F(MeterWindowModelTest, BusyWindowRefusesFurtherRequestsUntilItsMeterIsIdle) {
    // Both generations are built through MakeMeterWindowModel. The Model() check confirms that the
    // factory chose the class for the given model.
    for (const std::int64_t model : {kMeterModelTQ4, kMeterModelTQ6}) {
        SCOPED_TRACE(model);
        const auto window =
            MakeMeterWindowModel(model, dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
        ASSERT_EQ(window->Model(), model);
        window->Measure();
        auto request = TakeRequest();
        Deliver(window->Window(), WM_METER_BUSY);
        EXPECT_EQ(U8(window->Status()), " Measuring... Please wait...");
        // While busy, Measure only changes the status and Zero does nothing visible. Neither posts
        // to the frame, and the earlier request was already taken, hence the zero count.
        window->Measure();
        EXPECT_EQ(U8(window->Status()), " Meter Buzy, Please Wait...");
        window->Zero();
        EXPECT_EQ(frame_.Pending(), 0u) << "nothing is asked while the meter is busy";

        ASSERT_TRUE(request);
        CMeasurement record;
        record.measuredValue = CGreat(1e-3);
        request->results.push_back(record);
        // Only the idle with the window's own request ends the busy state, so the Zero after it
        // posts again.
        Deliver(window->Window(), WM_METER_IDLE, kIdleOwnRequest, 0,
                Payload::Owned(std::move(request)));
        window->Zero();
        const auto next = TakeRequest();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->kind, kRequestKindZero);

        // Handing the meter back to the window ends a busy state that never saw its idle.
        Deliver(window->Window(), WM_METER_BUSY);
        // Ownership with wParam 1 clears a busy state left without its idle and enables the
        // controls.
        Deliver(window->Window(), WM_METER_OWNER, 1);
        EXPECT_FALSE(window->Busy());
        EXPECT_TRUE(window->ControlsEnabled());
    }
}

// ---- second generation: information and settings ------------------------------------------

structMeterInfo Tq6Info(const char16_t* serial, std::int64_t state) {
    structMeterInfo info;
    info.model = kMeterModelTQ6;
    info.transport = kMeterTransportUsb;
    info.number = kNumber;
    info.state = state;
    info.texts[kMeterTextModel] = u"TQ6 Meter (simulated)";
    info.texts[kMeterTextSerialNumber] = serial;
    info.texts[kMeterTextHardwareVersion] = u"2.1.0.0";
    info.texts[kMeterTextSoftwareVersion] = u"3.0.2.0";
    info.texts[kMeterTextLoaderVersion] = u"4.0.0.9";
    info.texts[kMeterTextTechnician] = u"Kestrion simulator";
    return info;
}

TEST_F(MeterWindowModelTest, Tq6InfoFillsTheInformationTabAndPicksTheThirdTab) {
    // Fixes the clock so that the date the window writes into the pre-filled loader text is
    // predictable. The expected text puts the day before the month, without leading zeros.
    ScopedUtcClock clock([] {
        structDateTime t;
        t.year = 2024;
        t.month = 3;
        t.day = 7;
        t.hour = 23;
        t.minute = 59;
        return t;
    });
    struct Case {
        const char16_t* serial;
        std::int64_t state;
        Tq6ThirdTab tab;
        const char* configModel;
        const char* loaderInfo;
        bool controls;
        const char* status;
    };
    // Serials "0000" and "" count as unset and get the device-settings tab with pre-filled model
    // and loader texts. "0001" and "1000" get the port tab and the default texts. A nonzero state
    // turns off the controls and shows its text on either tab.
    const Case cases[] = {
        // Unconfigured (serial unset): the device settings, pre-filled for the technician.
        {u"0000", 0, Tq6ThirdTab::DeviceSetting, "TQ6 Device", "4.2.1.1  (7/3/2024)", true,
         " Standby"},
        {u"", 0, Tq6ThirdTab::DeviceSetting, "TQ6 Device", "4.2.1.1  (7/3/2024)", true, " Standby"},
        {u"0001", 0, Tq6ThirdTab::Rs232Setting, "Unknown Device", "0.0.0.0", true, " Standby"},
        {u"1000", 0, Tq6ThirdTab::Rs232Setting, "Unknown Device", "0.0.0.0", true, " Standby"},
        // A meter that reports a condition takes no requests.
        {u"0042", 0x24, Tq6ThirdTab::Rs232Setting, "Unknown Device", "0.0.0.0", false,
         " Sensor (hardware) warning"},
        {u"0000", 0x11, Tq6ThirdTab::DeviceSetting, "TQ6 Device", "4.2.1.1  (7/3/2024)", false,
         " Power supply (hardware) error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.serial) + " state " + std::to_string(c.state));
        CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
        // Before any info arrives there is no third tab, and the controls stay off.
        EXPECT_EQ(window.ThirdTab(), Tq6ThirdTab::None);
        EXPECT_FALSE(window.ControlsEnabled());
        Deliver(window.Window(), WM_FRAME_METER_INFO, 0, 0,
                Payload::Make<structMeterInfo>(Tq6Info(c.serial, c.state)));
        EXPECT_EQ(window.ThirdTab(), c.tab);
        EXPECT_EQ(U8(window.ConfigTexts().model), c.configModel);
        EXPECT_EQ(U8(window.ConfigTexts().loaderInfo), c.loaderInfo);
        EXPECT_EQ(window.ControlsEnabled(), c.controls);
        EXPECT_EQ(U8(window.Status()), c.status);
        EXPECT_EQ(U8(window.InfoHeader()), "TQ6 Meter (simulated)");
        // Each line is a label followed by the text as sent. An empty serial gives a line ending
        // after "Device Serial Number: ".
        const std::vector<std::u16string> lines(window.InfoLines().begin(),
                                                window.InfoLines().end());
        EXPECT_EQ(U8(lines), (std::vector<std::string>{
                                 "Device Serial Number: " + ToUtf8(c.serial),
                                 "Device Hardware Version: 2.1.0.0",
                                 "Device Software Version: 3.0.2.0",
                                 "Loader Software Version: 4.0.0.9",
                                 "Technician Name: Kestrion simulator",
                             }));
    }
}

// Passes every check, so each case below changes one field and any refusal comes from that field
// alone.
structTq6ConfigTexts ValidConfig() {
    structTq6ConfigTexts texts;
    texts.model = u"TQ6 Device";
    texts.serialNumber = u"65534";
    texts.hardwareVersion = u"2.1.0.0";
    texts.loaderInfo = u"4.2.1.1  (7/3/2024)";
    texts.technician = u"Jane Doe";
    return texts;
}

TEST_F(MeterWindowModelTest, SaveConfigChecksEveryTextBeforeAskingTheMeter) {
    struct Case {
        const char* name;
        // A pointer to member lets one table row replace any of the five texts in a copy of
        // ValidConfig.
        std::u16string structTq6ConfigTexts::*field;
        std::u16string value;
        const char* refusedField;  // nullptr: stored
    };
    // Model, loader and technician take 39 characters and refuse 40; the hardware version's length
    // is not tried here.
    const std::u16string forty(40, u'M');
    const std::u16string thirtyNine(39, u'M');
    // Serial rules as checked: digits only, one to five characters with leading zeros allowed,
    // value from 1 to 65534.
    const Case cases[] = {
        {"valid as it is", &structTq6ConfigTexts::model, u"TQ6 Device", nullptr},
        {"model of 39", &structTq6ConfigTexts::model, thirtyNine, nullptr},
        {"model of 40", &structTq6ConfigTexts::model, forty, "Device model"},
        {"loader of 40", &structTq6ConfigTexts::loaderInfo, forty, "Loader Info"},
        {"technician of 39", &structTq6ConfigTexts::technician, thirtyNine, nullptr},
        // Windows-1252 holds these letters and the euro sign...
        {"Latin letters", &structTq6ConfigTexts::technician, u"Zo\u00eb M\u00fcller \u20ac",
         nullptr},
        // ...but no CJK character and nothing outside the basic plane.
        {"CJK", &structTq6ConfigTexts::technician, u"\u738b", "Technician name"},
        {"emoji", &structTq6ConfigTexts::hardwareVersion, u"2.1 \U0001F600", "Hardware version"},
        {"NUL", &structTq6ConfigTexts::model, std::u16string(u"TQ6\0X", 5), "Device model"},
        {"serial 1", &structTq6ConfigTexts::serialNumber, u"1", nullptr},
        {"serial 00017", &structTq6ConfigTexts::serialNumber, u"00017", nullptr},
        {"serial 65534", &structTq6ConfigTexts::serialNumber, u"65534", nullptr},
        {"serial 0", &structTq6ConfigTexts::serialNumber, u"0", "Serial number"},
        {"serial 0000", &structTq6ConfigTexts::serialNumber, u"0000", "Serial number"},
        {"serial 65535", &structTq6ConfigTexts::serialNumber, u"65535", "Serial number"},
        {"serial abc", &structTq6ConfigTexts::serialNumber, u"abc", "Serial number"},
        {"serial 12a", &structTq6ConfigTexts::serialNumber, u"12a", "Serial number"},
        {"serial -5", &structTq6ConfigTexts::serialNumber, u"-5", "Serial number"},
        {"serial empty", &structTq6ConfigTexts::serialNumber, u"", "Serial number"},
        {"serial 000017", &structTq6ConfigTexts::serialNumber, u"000017", "Serial number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeMeterView view;
        // A local view and meter number 17 give each case an empty list of message boxes and a
        // wParam that tells this meter apart.
        CTq6MeterWindowModel window(dispatcher_, view, frame_.Id(), 17, kIdentity);
        structTq6ConfigTexts texts = ValidConfig();
        texts.*c.field = c.value;

        const bool stored = window.SaveConfig(texts);
        EXPECT_EQ(stored, c.refusedField == nullptr);
        // The static check returns a value exactly when SaveConfig refuses, so callers can
        // validate without a window.
        EXPECT_EQ(CTq6MeterWindowModel::CheckConfigTexts(texts).has_value(), !stored);
        if (!stored) {
            const auto boxes = view.messages.ShownOf("message");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(U8(boxes[0].caption), "DEVICE SETTINGS");
            EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
            // The refused field's name appears in double quotes in the error text.
            EXPECT_NE(U8(boxes[0].text).find(std::string("\"") + c.refusedField + "\""),
                      std::string::npos)
                << U8(boxes[0].text);
            EXPECT_EQ(frame_.Pending(), 0u) << "nothing goes to the meter";
            // A refused save leaves the window's texts at their defaults; no info was delivered,
            // so the model is still "Unknown Device".
            EXPECT_EQ(U8(window.ConfigTexts().model), "Unknown Device") << "texts unchanged";
            continue;
        }
        EXPECT_TRUE(view.messages.shown.empty());
        // A stored save posts one WM_METER_WRITE_CONFIG carrying the meter number and a settings
        // record. Note that loaderInfo goes into loaderVersion.
        auto posted = frame_.WaitNext(0);
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->message.id, WM_METER_WRITE_CONFIG);
        EXPECT_EQ(posted->message.wParam, 17u);
        // Get reads the record in place; nothing here needs to own it.
        const auto* settings = posted->message.payload.Get<structDeviceSettings>();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->window, window.Window());
        EXPECT_EQ(settings->model, texts.model);
        EXPECT_EQ(settings->serialNumber, texts.serialNumber);
        EXPECT_EQ(settings->hardwareVersion, texts.hardwareVersion);
        EXPECT_EQ(settings->loaderVersion, texts.loaderInfo);
        EXPECT_EQ(settings->technicianName, texts.technician);
        // The window keeps the new texts as soon as it posts, without waiting for the meter's
        // answer.
        EXPECT_EQ(window.ConfigTexts().technician, texts.technician);
        EXPECT_EQ(window.ConfigTexts().serialNumber, texts.serialNumber);
        EXPECT_EQ(frame_.Pending(), 0u);
    }
}

TEST_F(MeterWindowModelTest, PortSettingLetterIsShownAndUpdatesAreAskedOfTheFrame) {
    // Number 42 makes the packing of wParam for the port-setting requests visible.
    CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), 42, kIdentity);
    struct Case {
        char sent;
        char shown;
        bool enabled;
    };
    // Steps share one window. Of the letters tried, A, B and C are shown and enable the tab, while
    // '0' and 'Z' clear the letter and grey it.
    for (const Case& c : {Case{'B', 'B', true}, Case{'A', 'A', true}, Case{'0', 0, false},
                          Case{'C', 'C', true}, Case{'Z', 0, false}}) {
        SCOPED_TRACE(c.sent);
        Deliver(window.Window(), WM_FRAME_PORT_SETTING, 0, 0,
                Payload::Make<structPortSetting>(structPortSetting{0, c.sent}));
        EXPECT_EQ(window.UartLetter(), c.shown);
        EXPECT_EQ(window.UartEnabled(), c.enabled);
    }
    // A notice without its record leaves the tab without a letter.
    Deliver(window.Window(), WM_FRAME_PORT_SETTING);
    EXPECT_EQ(window.UartLetter(), 0);
    EXPECT_FALSE(window.UartEnabled());

    // Puts 'C' back so the tab is enabled before the update, which must grey it.
    Deliver(window.Window(), WM_FRAME_PORT_SETTING, 0, 0,
            Payload::Make<structPortSetting>(structPortSetting{0, 'C'}));
    window.UpdateUart('A');
    EXPECT_FALSE(window.UartEnabled()) << "greyed until the meter answers";
    auto posted = frame_.WaitNext(0);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->message.id, WM_METER_SET_UART);
    // Meter number in the high part and letter in the low: (42 << 16) | 'A' is 2752512 + 65 =
    // 2752577. lParam names the window so the answer can come back to it.
    EXPECT_EQ(posted->message.wParam, (42u << 16) | 'A');
    EXPECT_EQ(posted->message.lParam, static_cast<std::int64_t>(window.Window()));

    // 'D' is refused before anything is posted.
    window.UpdateUart('D');
    EXPECT_EQ(frame_.Pending(), 0u) << "no such setting";

    // The refresh greys the tab and asks with the meter number alone in wParam.
    window.RefreshUart();
    EXPECT_FALSE(window.UartEnabled());
    posted = frame_.WaitNext(0);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->message.id, WM_METER_GET_UART);
    EXPECT_EQ(posted->message.wParam, 42u);
    EXPECT_EQ(posted->message.lParam, static_cast<std::int64_t>(window.Window()));
}

// ---- first generation -----------------------------------------------------------------------

TEST_F(MeterWindowModelTest, Tq4PeriodChoiceSetsTheRequestDurationAndWarnsAboutTheSwitch) {
    // Meter number 1, which TakeRequest(1) then expects in each request's wParam.
    CTq4MeterWindowModel window(dispatcher_, view_, frame_.Id(), 1, kIdentity);
    EXPECT_EQ(window.Model(), kMeterModelTQ4);
    EXPECT_TRUE(window.OneSecond());
    // Each step: the period chosen first (or kept), then Zero or Measure.
    struct Case {
        bool choose;
        bool oneSecond;
        bool zero;
        std::int64_t kind;
        std::int64_t durationMs;
        const char* switchText;  // the end of the warning about the meter's switch
    };
    // Steps run in order on one window: 1500 ms for one second, 14500 for ten. The third row keeps
    // the ten-second choice of the second. Only rows that choose a period raise the warning.
    const Case cases[] = {
        {false, true, false, 1, 1500, nullptr},
        {true, false, false, 1, 14500, "0.1"},  // "10 sec."
        {false, false, true, kRequestKindZero, 14500, nullptr},
        {true, true, true, kRequestKindZero, 1500, "1.0"},  // "1 sec."
        {false, true, false, 1, 1500, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.durationMs) + (c.zero ? " zero" : " measure"));
        // Cleared each step, so a choice must raise exactly one warning box of its own.
        view_.messages.shown.clear();
        if (c.choose) {
            window.ChoosePeriod(c.oneSecond);
            const auto boxes =
                apptest::BoxesWithCaption(view_.messages, u"MEASURING PERIOD WARNING:");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
            const std::string text = U8(boxes[0].text);
            // Only the last three characters are compared: the switch position the operator is
            // told to set.
            EXPECT_EQ(text.substr(text.size() - 3), c.switchText) << text;
        }
        EXPECT_EQ(window.OneSecond(), c.oneSecond);
        if (c.zero)
            window.Zero();
        else
            window.Measure();
        const auto request = TakeRequest(1);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->duration, c.durationMs);
        EXPECT_EQ(request->count, 1);
        EXPECT_EQ(request->word4, -1);
        // word5 is 0 for this generation, where the second generation sends 26.
        EXPECT_EQ(request->word5, 0);
        EXPECT_EQ(request->window, window.Window());
    }
}

TEST_F(MeterWindowModelTest, Tq4ShowsEveryReadingInTheUnitOfTheMetersSwitch) {
    CTq4MeterWindowModel window(dispatcher_, view_, frame_.Id(), 1, kIdentity);
    // No zero is subtracted and no factor applied: 2.5e-3 is shown as it came, 2.5000e-3.
    MeasureWith(window, 2.5e-3);
    EXPECT_EQ(U8(window.Readings()), " 2.5000e-3 SI");
    EXPECT_EQ(U8(window.LastReadings()), (std::vector<std::string>{"2.5000e-3 SI"}));
    EXPECT_EQ(U8(window.Status()), " Standby");

    // The unit choice only changes the label and warns. The warning ends with the unit the meter's
    // switch must be set to.
    window.ChooseUnit(false);
    const auto boxes = apptest::BoxesWithCaption(view_.messages, u"UNIT SETTING WARNING:");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text).substr(U8(boxes[0].text).size() - 3), "cgs");
    EXPECT_FALSE(window.Si());

    // Several readings, one line each; the meter already measured in cgs.
    window.Measure();
    Answer(window, TakeRequest(1), {2.5e-3, -1.25e-4});
    // -1.25e-4 becomes -125.0000e-6, an exponent that is a multiple of three. Only the first line
    // has the leading space.
    EXPECT_EQ(U8(window.Readings()), " 2.5000e-3 cgs\n-125.0000e-6 cgs");
    EXPECT_EQ(U8(window.LastReadings()),
              (std::vector<std::string>{"2.5000e-3 cgs", "-125.0000e-6 cgs"}));
    // What the command line prints for a first-generation meter: the values as they came.
    CTq6ReadingScale unused;
    EXPECT_EQ(U8(MeterReadingLines(kMeterModelTQ4, RequestWith(1, 2.5e-3), unused)),
              (std::vector<std::string>{"2.5000e-3 SI"}));

    // Failures: no readings, the connection error as the status.
    Deliver(window.Window(), WM_METER_IDLE, kIdleFailed, 17);
    EXPECT_EQ(U8(window.Readings()), ".....");
    EXPECT_EQ(U8(window.Status()), " Connection Error: Device not responding");
    window.Measure();
    auto request = TakeRequest(1);
    ASSERT_TRUE(request);
    // A failure reported inside the window's own request. The code comes from the payload, and the
    // two earlier readings are kept.
    request->status = 14;
    Deliver(window.Window(), WM_METER_IDLE, kIdleOwnRequest, 0, Payload::Owned(std::move(request)));
    EXPECT_EQ(U8(window.Readings()), ".....");
    EXPECT_EQ(U8(window.Status()), " Connection Error: Received buffer is invalid ");
    EXPECT_EQ(window.LastReadings().size(), 2u) << "the last successful readings stay";
}

TEST_F(MeterWindowModelTest, OwnershipTitleAndLossDecideWhetherTheControlsTakeInput) {
    CTq4MeterWindowModel window(dispatcher_, view_, frame_.Id(), 1, kIdentity);
    // The title before the frame sends one.
    EXPECT_EQ(U8(window.Title()), " RS232");
    EXPECT_EQ(window.Identity(), kIdentity);
    EXPECT_FALSE(window.ControlsEnabled());
    Deliver(window.Window(), WM_METER_OWNER, 1);
    EXPECT_TRUE(window.ControlsEnabled());
    Deliver(window.Window(), WM_METER_OWNER, 0);  // reserved by a report view
    EXPECT_FALSE(window.ControlsEnabled());
    Deliver(window.Window(), WM_METER_OWNER, 1);
    // Title notices carry the text as a payload; one without it leaves the title as it was.
    Deliver(window.Window(), WM_SB_METER_WINDOW_TITLE, 1, 0,
            Payload::Make<std::u16string>(u"TQ4 Meter on COM4"));
    EXPECT_EQ(U8(window.Title()), "TQ4 Meter on COM4");
    Deliver(window.Window(), WM_SB_METER_WINDOW_TITLE, 1, 0);  // without its text
    EXPECT_EQ(U8(window.Title()), "TQ4 Meter on COM4");

    const int refreshes = view_.refreshes;
    // Marking the window lost turns off its controls, points the operator to Find Meters and
    // redraws.
    window.MarkLost();
    EXPECT_TRUE(window.Lost());
    EXPECT_FALSE(window.ControlsEnabled());
    EXPECT_NE(U8(window.Status()).find("Find Meters"), std::string::npos);
    EXPECT_GT(view_.refreshes, refreshes);
    // A late release of the meter that left does not bring the controls back.
    Deliver(window.Window(), WM_METER_OWNER, 1);
    EXPECT_FALSE(window.ControlsEnabled());
    EXPECT_TRUE(window.Lost());
}

// ---- a run's delay step ----------------------------------------------------------------------

TEST_F(MeterWindowModelTest, DelayRunsTimerEightAndAnswersItsMeterOnce) {
    // The delay behaves alike in both generations. wParam names the meter's endpoint and lParam
    // the delay in milliseconds, which becomes the timer's period in the view.
    for (const std::int64_t model : {kMeterModelTQ4, kMeterModelTQ6}) {
        SCOPED_TRACE(model);
        CFakeMeterView view;
        const auto window =
            MakeMeterWindowModel(model, dispatcher_, view, frame_.Id(), kNumber, kIdentity);
        CMessageProbe meter(EndpointKind::Thread);
        Deliver(window->Window(), WM_METER_DELAY_START, meter.Id(), 250);
        EXPECT_TRUE(window->DelayPending());
        ASSERT_EQ(view.timers.count(kMeterWindowDelayTimer), 1u);
        EXPECT_EQ(view.timers[kMeterWindowDelayTimer], 250);

        // Timers with any other id are ignored: the meter gets nothing and the delay stays
        // pending.
        window->OnTimer(kMeterWindowDelayTimer + 1);  // another timer
        EXPECT_EQ(meter.Pending(), 0u);
        EXPECT_TRUE(window->DelayPending());

        // The delay timer answers the meter with WM_METER_DELAY_DONE, stops the timer and clears
        // the pending delay, in that visible order.
        window->OnTimer(kMeterWindowDelayTimer);
        const auto done = meter.WaitNext(0);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->message.id, WM_METER_DELAY_DONE);
        EXPECT_EQ(view.timers.count(kMeterWindowDelayTimer), 0u) << "the timer stops";
        EXPECT_FALSE(window->DelayPending());
        // Once answered, a further firing finds no pending delay and sends nothing.
        window->OnTimer(kMeterWindowDelayTimer);  // a firing already queued
        EXPECT_EQ(meter.Pending(), 0u) << "answered once";

        // A negative duration counts as none.
        Deliver(window->Window(), WM_METER_DELAY_START, meter.Id(), -5);
        // -5 is set as a 0 ms timer; the firing still answers the meter.
        EXPECT_EQ(view.timers[kMeterWindowDelayTimer], 0);
        window->OnTimer(kMeterWindowDelayTimer);
        ASSERT_TRUE(meter.WaitNext(0));
        // The delay involves only the meter and the view; the frame receives nothing.
        EXPECT_EQ(frame_.Pending(), 0u);
    }
}

TEST_F(MeterWindowModelTest, ANewDelayOrTheWindowsEndAnswersTheDelayStillPending) {
    // Both probes outlive the windows, so answers sent while a window is destroyed can still be
    // read.
    CMessageProbe first(EndpointKind::Thread);
    CMessageProbe second(EndpointKind::Thread);
    {
        CTq6MeterWindowModel window(dispatcher_, view_, frame_.Id(), kNumber, kIdentity);
        Deliver(window.Window(), WM_METER_DELAY_START, first.Id(), 60000);
        // The same meter again: it is still waiting, nothing to answer yet.
        Deliver(window.Window(), WM_METER_DELAY_START, first.Id(), 30000);
        EXPECT_EQ(first.Pending(), 0u);
        EXPECT_EQ(view_.timers[kMeterWindowDelayTimer], 30000);

        // Another meter's delay ends the first one's at once.
        Deliver(window.Window(), WM_METER_DELAY_START, second.Id(), 60000);
        const auto ended = first.WaitNext(0);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->message.id, WM_METER_DELAY_DONE);
        EXPECT_EQ(second.Pending(), 0u);
        EXPECT_TRUE(window.DelayPending());
        // The window goes while the second delay is counted down (the operator closed it,
        // a rescan replaced it): the meter is answered, or the run would wait for ever.
    }
    // Destroying the window answered the second meter's pending delay.
    const auto done = second.WaitNext(0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message.id, WM_METER_DELAY_DONE);
    EXPECT_EQ(second.Pending(), 0u);
    EXPECT_EQ(first.Pending(), 0u);

    // A window without a pending delay answers nobody when it goes; its endpoint closes.
    EndpointId closed = 0;
    {
        CTq4MeterWindowModel window(dispatcher_, view_, frame_.Id(), 1, kIdentity);
        // The delay is answered before the window goes, so its destruction has nothing pending to
        // answer.
        Deliver(window.Window(), WM_METER_DELAY_START, first.Id(), 100);
        window.OnTimer(kMeterWindowDelayTimer);
        ASSERT_TRUE(first.WaitNext(0));
        closed = window.Window();
        EXPECT_TRUE(IsWindow(closed));
    }
    EXPECT_EQ(first.Pending(), 0u);
    // The window's endpoint no longer exists, and posting to it fails.
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_FALSE(PostMessage(closed, WM_METER_BUSY));
}

}  // namespace
}  // namespace kestrion
