// The meter windows without widgets: what a first-generation (TQ4) and a second-generation
// (TQ6) meter window does with its buttons and with the messages of its meter, and the
// texts it shows. The Qt dialogs show a model's state; the command line and the tests use
// the models as they are, so that a delay step of a run is answered whoever drives it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowDispatcher.h"
#include "core/Great.h"
#include "core/OperatorMessages.h"
#include "meters/MeterInfo.h"
#include "meters/MeterRequest.h"

namespace kestrion {

// --- messages between the main frame and its meter windows --------------------------------
// The frame to a meter window: its meter is being replaced or dropped (the window goes).
inline constexpr std::uint32_t WM_FRAME_METER_DROP = WM_APP + 0x50;  // 0x8050
// The frame to a meter window: an updated description (owned structMeterInfo).
inline constexpr std::uint32_t WM_FRAME_METER_INFO = WM_APP + 0x5d;  // 0x805d
// The frame to a meter window: its meter's port-setting record (owned structPortSetting).
inline constexpr std::uint32_t WM_FRAME_PORT_SETTING = WM_APP + 0x60;  // 0x8060

// The timer with which a meter window counts a delay step down.
inline constexpr int kMeterWindowDelayTimer = 8;

// How meter windows write a value: engineering notation, fixed exponent -4, four digits.
inline constexpr std::int64_t kMeterWindowNotation = 0;
inline constexpr std::int64_t kMeterWindowFixedExponent = -4;
inline constexpr std::int64_t kMeterWindowDigits = 4;

// The value as a meter window writes it, with the unit name: "2.5000e-3 SI".
std::u16string MeterWindowValueText(const CGreat& value, bool cgs);

// The arithmetic of a second-generation window: it keeps its last zero reading and shows
// every later reading against it, (reading - zero) / 1.5121357037e-4, in SI.
class CTq6ReadingScale {
public:
    // Takes a zero request's first reading as the new zero.
    void Zero(const CGreat& reading) { zero_ = reading; }
    CGreat ToSi(const CGreat& reading) const;
    const CGreat& ZeroReading() const { return zero_; }

private:
    CGreat zero_{0.0};
};

// The lines a meter window shows for a finished request (value, a space, the unit name),
// in SI: a first-generation meter's readings as they come, a second-generation meter's
// against `scale`, whose zero a zero request sets (and shows as 0). The command line's
// `read` prints exactly these.
std::vector<std::u16string> MeterReadingLines(std::int64_t model, const structMeterRequest& request,
                                              CTq6ReadingScale& scale);

// A meter window's outside world: the widgets that show it (nothing on the command line),
// its timers and the operator's message boxes.
class IMeterWindowView {
public:
    virtual ~IMeterWindowView() = default;
    // The model's texts or states changed; show them.
    virtual void Refresh() = 0;
    virtual void SetTimer(int id, std::int64_t milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    virtual IOperatorMessages& Messages() = 0;
};

// What is common to both windows: the endpoint, the meter it belongs to, the busy flag and
// the delay countdown.
class CMeterWindowModel : public IWindowHandler {
public:
    // Opens the window's endpoint on `dispatcher`; `frame` receives its requests.
    CMeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view, EndpointId frame,
                      std::int64_t number, std::uint64_t identity);
    // Ends a delay the meter is still waiting for (a run's delay step would otherwise never
    // end), then closes the endpoint.
    ~CMeterWindowModel() override;
    CMeterWindowModel(const CMeterWindowModel&) = delete;
    CMeterWindowModel& operator=(const CMeterWindowModel&) = delete;

    EndpointId Window() const { return window_; }
    std::int64_t Number() const { return number_; }
    std::uint64_t Identity() const { return identity_; }
    virtual std::int64_t Model() const = 0;
    bool Busy() const { return busy_; }
    // How many answers (WM_METER_IDLE) the window has had, to wait for the next one.
    std::uint64_t Answers() const { return answers_; }
    const std::u16string& Title() const { return title_; }
    const std::u16string& Status() const { return status_; }
    // The reading lines of the last successful request, as the command line prints them
    // (a first-generation window labels them with the unit its radio shows).
    const std::vector<std::u16string>& LastReadings() const { return lastReadings_; }
    // Whether Zero, Measure and the period choice take input.
    bool ControlsEnabled() const { return controlsEnabled_; }
    // Whether a delay is being counted down for the meter.
    bool DelayPending() const { return delayThread_ != 0; }
    // The meter left the list (unplugged): the controls are greyed and the status says so
    // until the next scan replaces the window.
    void MarkLost();
    bool Lost() const { return lost_; }

    void Zero();
    void Measure();
    // The view's timer fired.
    void OnTimer(int id);

    void OnWindowMessage(EndpointId self, Message& message) override;

protected:
    // The request's period for the window's current choice.
    virtual std::int64_t PeriodMs() const = 0;
    virtual std::int64_t Word5() const = 0;
    // A finished request (WM_METER_IDLE); the busy flag is cleared afterwards.
    virtual void OnIdle(std::uint64_t wParam, std::int64_t lParam,
                        std::unique_ptr<structMeterRequest> request) = 0;
    // Messages only one kind of window takes; false when not handled.
    virtual bool OnOwnMessage(Message& message) = 0;

    void SetStatus(std::u16string status) { status_ = std::move(status); }
    void SetControlsEnabled(bool enabled) { controlsEnabled_ = enabled; }
    void SetLastReadings(std::vector<std::u16string> lines) { lastReadings_ = std::move(lines); }
    void SetTitle(std::u16string title) { title_ = std::move(title); }
    IMeterWindowView& View() { return view_; }
    EndpointId Frame() const { return frame_; }

private:
    void Request(std::int64_t kind);

    CWindowDispatcher& dispatcher_;
    IMeterWindowView& view_;
    const EndpointId frame_;
    const std::int64_t number_;
    const std::uint64_t identity_;
    EndpointId window_ = 0;
    bool busy_ = false;
    std::uint64_t answers_ = 0;
    bool controlsEnabled_ = false;
    bool lost_ = false;
    EndpointId delayThread_ = 0;
    std::u16string title_;
    std::u16string status_ = u" Standby";
    std::vector<std::u16string> lastReadings_;
};

// The first-generation window (`CTQ4MeterDlg`): Zero, Measure, the 1 s / 10 s period and
// the unit, with the readings below.
class CTq4MeterWindowModel final : public CMeterWindowModel {
public:
    CTq4MeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view, EndpointId frame,
                         std::int64_t number, std::uint64_t identity);

    std::int64_t Model() const override { return kMeterModelTQ4; }
    bool Si() const { return si_; }
    bool OneSecond() const { return oneSecond_; }
    // The readings box: " " and one line per reading, or ".....".
    const std::u16string& Readings() const { return readings_; }

    // The period and unit choices, each with the warning about the meter's own switch.
    void ChoosePeriod(bool oneSecond);
    void ChooseUnit(bool si);

protected:
    std::int64_t PeriodMs() const override { return oneSecond_ ? 1500 : 14500; }
    std::int64_t Word5() const override { return 0; }
    void OnIdle(std::uint64_t wParam, std::int64_t lParam,
                std::unique_ptr<structMeterRequest> request) override;
    bool OnOwnMessage(Message& message) override;

private:
    bool si_ = true;
    bool oneSecond_ = true;
    std::u16string readings_;
};

// The third tab of a second-generation window, chosen from the meter's serial number.
enum class Tq6ThirdTab { None, DeviceSetting, Rs232Setting };

// The texts of the settings tab, in the order of its fields.
struct structTq6ConfigTexts {
    std::u16string model = u"Unknown Device";
    std::u16string serialNumber = u"0000";
    std::u16string hardwareVersion = u"0.0.0.0";
    std::u16string loaderInfo = u"0.0.0.0";
    std::u16string technician = u"Unknown";
};

// The period combo of a second-generation window: text and milliseconds.
struct structTq6Period {
    const char16_t* text;
    std::int64_t ms;
};
extern const std::array<structTq6Period, 10> kTq6Periods;
inline constexpr std::size_t kTq6DefaultPeriod = 2;  // "1   sec"

// The second-generation window (`CTQIMeterDlg` with its command, information and settings
// or serial-port tabs).
class CTq6MeterWindowModel final : public CMeterWindowModel {
public:
    CTq6MeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view, EndpointId frame,
                         std::int64_t number, std::uint64_t identity);

    std::int64_t Model() const override { return kMeterModelTQ6; }
    bool Si() const { return si_; }
    std::size_t PeriodIndex() const { return periodIndex_; }
    // The value display of the command tab.
    const std::u16string& ValueText() const { return value_; }
    const CTq6ReadingScale& Scale() const { return scale_; }

    // The information tab: the header (device model) and the five labelled lines.
    const std::u16string& InfoHeader() const { return infoHeader_; }
    const std::array<std::u16string, 5>& InfoLines() const { return infoLines_; }
    Tq6ThirdTab ThirdTab() const { return thirdTab_; }
    const structTq6ConfigTexts& ConfigTexts() const { return config_; }
    // The serial-port tab: the checked letter ('A', 'B', 'C'; 0 none) and whether its
    // controls take input.
    char UartLetter() const { return uartLetter_; }
    bool UartEnabled() const { return uartEnabled_; }

    void ChoosePeriod(std::size_t index);
    // Shows the last value in the chosen unit.
    void ChooseUnit(bool si);
    // "Save config.": checks the texts and asks the meter to store them. False (with a
    // message box naming the field) when a text cannot be stored.
    bool SaveConfig(const structTq6ConfigTexts& texts);
    // "Update" with `letter` checked ('A', 'B', 'C'), and "Refresh".
    void UpdateUart(char letter);
    void RefreshUart();

    // Why a device text cannot be stored, or nothing when it can: the meter keeps 39
    // bytes of its own code page per text, and numbers its serial numbers 1 to 65534.
    static std::optional<std::u16string> CheckConfigTexts(const structTq6ConfigTexts& texts);

protected:
    std::int64_t PeriodMs() const override { return kTq6Periods[periodIndex_].ms; }
    std::int64_t Word5() const override { return 26; }
    void OnIdle(std::uint64_t wParam, std::int64_t lParam,
                std::unique_ptr<structMeterRequest> request) override;
    bool OnOwnMessage(Message& message) override;

private:
    void OnMeterInfo(const structMeterInfo& info);

    bool si_ = true;
    std::size_t periodIndex_ = kTq6DefaultPeriod;
    std::u16string value_;
    CTq6ReadingScale scale_;
    // The last value shown, in SI, so that switching units back and forth never converts
    // twice.
    std::optional<CGreat> lastSi_;
    std::u16string infoHeader_;
    std::array<std::u16string, 5> infoLines_;
    Tq6ThirdTab thirdTab_ = Tq6ThirdTab::None;
    structTq6ConfigTexts config_;
    char uartLetter_ = 0;
    bool uartEnabled_ = false;
};

// A new window model for a meter of `model` (2: second generation, else first).
std::unique_ptr<CMeterWindowModel> MakeMeterWindowModel(std::int64_t model,
                                                        CWindowDispatcher& dispatcher,
                                                        IMeterWindowView& view, EndpointId frame,
                                                        std::int64_t number,
                                                        std::uint64_t identity);

}  // namespace kestrion
