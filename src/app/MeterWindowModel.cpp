/*
 * Models behind the meter windows. The base class registers with the dispatcher, posts measure and
 * zero requests to the frame and tracks busy, lost, owner and delay-timer state; it refreshes the
 * view after each message it handles. Idle answers go to the derived classes. The first-generation
 * model shows readings as delivered and only warns about switch settings. The second-generation
 * model scales raw readings through CTq6ReadingScale, zeroing it on zero requests, and keeps the
 * last SI value for unit switches. It also picks its third tab from the meter's info and checks
 * device texts before posting them to the frame.
 */
#include "app/MeterWindowModel.h"

#include <algorithm>
#include <utility>

#include "core/Catalogues.h"
#include "core/Notation.h"
#include "core/Susceptibility.h"
#include "meters/DeviceSettings.h"
#include "meters/MeterMessages.h"
#include "meters/MeterStatusText.h"
#include "meters/ResultWord.h"
#include "meters/Tq6Protocol.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/SystemTime.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

constexpr char16_t kBusyText[] = u" Meter Buzy, Please Wait...";
constexpr char16_t kMeasuringText[] = u" Measuring... Please wait...";
constexpr char16_t kStandbyText[] = u" Standby";
constexpr char16_t kNoValue[] = u".....";
constexpr char16_t kLostText[] =
    u" Meter disconnected. Reconnect it and select 'Find Meters...' (F5).";

constexpr char16_t kSwitchWarning[] =
    u"Please make sure that the switch\non the right of the meter is set to ";
constexpr char16_t kPeriodCaption[] = u"MEASURING PERIOD WARNING:";
constexpr char16_t kUnitCaption[] = u"UNIT SETTING WARNING:";

constexpr char16_t kUsbTitle[] = u"Multi-Susceptibility USB Meter: ";
constexpr char16_t kSerialTitle[] = u" RS232";

constexpr char16_t kConfigCaption[] = u"DEVICE SETTINGS";

// A meter's own status code travels 50 above the connection error codes.
constexpr std::int64_t kStatusCodeOffset = 50;

// A second-generation meter whose serial number is unset (empty or only '0') has not been
// configured: its window offers the device settings instead of the serial-port setting.
bool SerialNumberUnset(const std::u16string& serial) {
    // all_of is true for an empty string, so an empty serial counts as unset, as does "000".
    return std::all_of(serial.begin(), serial.end(), [](char16_t c) { return c == u'0'; });
}

std::u16string UnitName(bool cgs) {
    return GetUnitName(cgs ? kUnitCgs : kUnitSI);
}

std::u16string CodeText(std::int64_t code) {
    // Codes 50 to 305 carry a meter status byte: 53 shows the status text for 3. Every other code
    // is read as a connection error.
    if (code >= kStatusCodeOffset && code - kStatusCodeOffset <= 0xFF)
        return u" " + Trim(GetMeterStatusText(static_cast<std::uint8_t>(code - kStatusCodeOffset)));
    return u" " + GetConnectionErrorText(static_cast<int>(code));
}

// The status of an answer that brought no reading. A meter that failed answers with wParam
// 0 and its connection error code in lParam; the switchboard refuses with its own code in
// the low word of wParam (and nothing in lParam), which a connection error text would
// misname ("Unknown Error" for a meter held by a report window).
std::u16string AnswerCodeText(std::uint64_t wParam, std::int64_t lParam) {
    if (wParam == kIdleFailed)
        return CodeText(lParam);
    switch (const std::int64_t code = ResultCode(wParam)) {
        case 0:
            return u" No scan yet: select 'Find Meters...' (F5).";
        case kResultScanning:
            return u" The connected devices are being scanned. Please try again when the scan "
                   u"is complete.";
        case kResultNotConnected:
            return u" Meter lost or not connected: select 'Find Meters...' (F5).";
        case kResultReserved:
            return u" The meter is in use by a report window.";
        default:
            return CodeText(code);
    }
}

}  // namespace

const std::array<structTq6Period, 10> kTq6Periods = {{
    {u"0.1 sec", 100},
    {u"0.5 sec", 500},
    {u"1   sec", 1000},
    {u"2   sec", 2000},
    {u"5   sec", 5000},
    {u"10  sec", 10000},
    {u"30  sec", 30000},
    {u"1  min", 60000},
    {u"2  min", 120000},
    {u"5  min", 300000},
}};

std::u16string MeterWindowValueText(const CGreat& value, bool cgs) {
    // cgs picks only the unit name written after the number; the value is formatted as given.
    return FormatValue(value, kMeterWindowNotation, kMeterWindowFixedExponent, kMeterWindowDigits) +
           u" " + UnitName(cgs);
}

CGreat CTq6ReadingScale::ToSi(const CGreat& reading) const {
    // CGreat's arithmetic works on copies (it normalises its operands).
    CGreat value = reading;
    CGreat zero = zero_;
    CGreat difference = value - zero;
    // Readings are relative to the last zero: (reading - zero) / kTq6SusceptibilityFactor.
    return difference / CGreat(kTq6SusceptibilityFactor);
}

std::vector<std::u16string> MeterReadingLines(std::int64_t model, const structMeterRequest& request,
                                              CTq6ReadingScale& scale) {
    std::vector<std::u16string> lines;
    if (model != kMeterModelTQ6) {
        // A first-generation meter delivers its readings in the unit of its own switch.
        for (const auto& record : request.results)
            lines.push_back(MeterWindowValueText(record.measuredValue, false));
        return lines;
    }
    if (request.results.empty())
        return lines;
    // Kinds from kRequestKindZero to 199 are zero requests: the first result becomes the scale's
    // zero and a single 0 line is shown, so later ToSi calls measure from it.
    if (request.kind >= kRequestKindZero && request.kind <= 199) {
        scale.Zero(request.results.front().measuredValue);
        lines.push_back(MeterWindowValueText(CGreat(0.0), false));
        return lines;
    }
    for (const auto& record : request.results)
        lines.push_back(MeterWindowValueText(scale.ToSi(record.measuredValue), false));
    return lines;
}

// --- common to both windows ---------------------------------------------------------------

CMeterWindowModel::CMeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view,
                                     EndpointId frame, std::int64_t number, std::uint64_t identity)
    : dispatcher_(dispatcher),
      view_(view),
      frame_(frame),
      number_(number),
      identity_(identity),
      window_(dispatcher.Open(*this)) {}

CMeterWindowModel::~CMeterWindowModel() {
    // A meter still waiting on this window's delay is released before the endpoint closes, since
    // no timer will end that wait afterwards.
    if (delayThread_ != 0)
        PostThreadMessage(delayThread_, WM_METER_DELAY_DONE);
    dispatcher_.Close(window_);
}

void CMeterWindowModel::Zero() {
    Request(kRequestKindZero);
}

void CMeterWindowModel::Measure() {
    Request(1);
}

void CMeterWindowModel::Request(std::int64_t kind) {
    // busy_ is set only by WM_METER_BUSY, so a second request sent before that message arrives is
    // still posted.
    if (busy_) {
        status_ = kBusyText;
        view_.Refresh();
        return;
    }
    auto request = MakeMeterRequest(window_, kind, PeriodMs());
    request->word4 = -1;
    request->word5 = Word5();
    // The meter number goes in wParam; the request travels as the payload and is owned by the
    // message from here on.
    PostMessage(frame_, WM_SB_METER_MEASURE, static_cast<std::uint64_t>(number_), 0,
                Payload::Owned(std::move(request)));
}

void CMeterWindowModel::MarkLost() {
    // Lost is entered once; while lost, WM_METER_OWNER cannot re-enable the controls.
    if (lost_)
        return;
    lost_ = true;
    controlsEnabled_ = false;
    status_ = kLostText;
    view_.Refresh();
}

void CMeterWindowModel::OnTimer(int id) {
    if (id != kMeterWindowDelayTimer)
        return;
    view_.KillTimer(kMeterWindowDelayTimer);
    // exchange clears delayThread_ before posting, so neither the destructor nor a later delay
    // start posts WM_METER_DELAY_DONE a second time.
    if (const EndpointId thread = std::exchange(delayThread_, 0))
        PostThreadMessage(thread, WM_METER_DELAY_DONE);
}

void CMeterWindowModel::OnWindowMessage(EndpointId, Message& message) {
    switch (message.id) {
        case WM_METER_BUSY:
            status_ = kMeasuringText;
            busy_ = true;
            break;
        case WM_METER_IDLE:
            // OnIdle runs while busy_ is still set; the request payload is taken out of the
            // message and passed on.
            OnIdle(message.wParam, message.lParam, message.payload.Take<structMeterRequest>());
            busy_ = false;
            ++answers_;
            break;
        case WM_METER_OWNER:
            // Ownership (wParam 1) enables the controls and clears busy_, unless the meter is
            // lost.
            controlsEnabled_ = message.wParam == 1 && !lost_;
            if (controlsEnabled_)
                busy_ = false;
            break;
        case WM_METER_DELAY_START: {
            // A delay started while another is counted down ends the older one first, so
            // that no meter is left waiting.
            if (delayThread_ != 0 && delayThread_ != message.wParam)
                PostThreadMessage(delayThread_, WM_METER_DELAY_DONE);
            delayThread_ = static_cast<EndpointId>(message.wParam);
            // A negative delay is clamped to 0; the return skips Refresh since nothing shown has
            // changed.
            view_.SetTimer(kMeterWindowDelayTimer, std::max<std::int64_t>(message.lParam, 0));
            return;
        }
        case WM_SB_METER_WINDOW_TITLE:
            if (const auto* title = message.payload.Get<std::u16string>())
                title_ = *title;
            break;
        default:
            // Messages the base does not know go to the derived model; false means nothing
            // changed, so no refresh.
            if (!OnOwnMessage(message))
                return;
            break;
    }
    view_.Refresh();
}

// --- first generation ---------------------------------------------------------------------

CTq4MeterWindowModel::CTq4MeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view,
                                           EndpointId frame, std::int64_t number,
                                           std::uint64_t identity)
    : CMeterWindowModel(dispatcher, view, frame, number, identity) {
    SetTitle(kSerialTitle);
}

void CTq4MeterWindowModel::ChoosePeriod(bool oneSecond) {
    oneSecond_ = oneSecond;
    // The period is set by the meter's own switch, so choosing it only records it and warns:
    // "...set to 1.0" or "...0.1".
    View().Messages().ShowMessage(std::u16string(kSwitchWarning) + (oneSecond ? u"1.0" : u"0.1"),
                                  kPeriodCaption, MessageIcon::Warning, MessageButtons::Ok);
    View().Refresh();
}

void CTq4MeterWindowModel::ChooseUnit(bool si) {
    si_ = si;
    View().Messages().ShowMessage(std::u16string(kSwitchWarning) + UnitName(!si), kUnitCaption,
                                  MessageIcon::Warning, MessageButtons::Ok);
    View().Refresh();
}

void CTq4MeterWindowModel::OnIdle(std::uint64_t wParam, std::int64_t lParam,
                                  std::unique_ptr<structMeterRequest> request) {
    // Only a low word of 1 brings readings; any other answer shows dots and the status from
    // AnswerCodeText.
    if ((wParam & 0xFFFF) != 1) {
        readings_ = kNoValue;
        SetStatus(AnswerCodeText(wParam, lParam));
        return;
    }
    // A request status of -1 marks success; any other status, or a missing request, is shown as a
    // connection error text.
    if (!request || request->status != -1) {
        readings_ = kNoValue;
        SetStatus(u" " + GetConnectionErrorText(request ? static_cast<int>(request->status)
                                                        : kConnectionNoError));
        return;
    }
    std::u16string text;
    std::vector<std::u16string> lines;
    for (const auto& record : request->results) {
        // Values are not converted: only the unit name follows the choice. Several results are
        // joined by newlines after one leading space.
        lines.push_back(MeterWindowValueText(record.measuredValue, !si_));
        text += (text.empty() ? u"" : u"\n") + lines.back();
    }
    readings_ = u" " + text;
    SetLastReadings(std::move(lines));
    SetStatus(kStandbyText);
}

bool CTq4MeterWindowModel::OnOwnMessage(Message&) {
    return false;
}

// --- second generation --------------------------------------------------------------------

CTq6MeterWindowModel::CTq6MeterWindowModel(CWindowDispatcher& dispatcher, IMeterWindowView& view,
                                           EndpointId frame, std::int64_t number,
                                           std::uint64_t identity)
    : CMeterWindowModel(dispatcher, view, frame, number, identity) {
    // Example: meter number 2 gives "Multi-Susceptibility USB Meter: 2".
    SetTitle(kUsbTitle + Sprintf("%lld", static_cast<long long>(number)));
}

void CTq6MeterWindowModel::ChoosePeriod(std::size_t index) {
    // An index outside kTq6Periods leaves the period as it was.
    if (index < kTq6Periods.size())
        periodIndex_ = index;
    View().Refresh();
}

void CTq6MeterWindowModel::ChooseUnit(bool si) {
    si_ = si;
    // The last SI value is redisplayed without a new measurement; the CGS form is it divided by
    // kFourPi.
    if (lastSi_) {
        CGreat last = *lastSi_;
        const CGreat shown = si ? last : last / CGreat(kFourPi);
        value_ = u" " + MeterWindowValueText(shown, !si) + u" \n";
    }
    View().Refresh();
}

void CTq6MeterWindowModel::OnIdle(std::uint64_t wParam, std::int64_t lParam,
                                  std::unique_ptr<structMeterRequest> request) {
    if ((wParam & 0xFFFF) != 1) {
        value_ = kNoValue;
        SetStatus(AnswerCodeText(wParam, lParam));
        return;
    }
    // With no results the request's status goes through CodeText, so a meter status code of 50 or
    // more gets its status text.
    if (!request || request->results.empty()) {
        value_ = kNoValue;
        SetStatus(CodeText(request ? request->status : kConnectionNoError));
        return;
    }
    // This also sets the scale's zero on a zero request; the lines stay in SI, while value_
    // follows the unit switch.
    std::vector<std::u16string> lines = MeterReadingLines(kMeterModelTQ6, *request, scale_);
    if (request->kind >= kRequestKindZero && request->kind <= 199) {
        // The zero is the value shown now: a unit switch shows it, not the reading before.
        lastSi_ = CGreat(0.0);
        value_ = u" " + MeterWindowValueText(CGreat(0.0), !si_);
    } else {
        value_.clear();
        for (const auto& record : request->results) {
            CGreat si = scale_.ToSi(record.measuredValue);
            // After the loop lastSi_ holds the last result, the one a unit switch will show.
            lastSi_ = si;
            value_ += u" " + MeterWindowValueText(si_ ? si : si / CGreat(kFourPi), !si_) + u"\n";
        }
    }
    SetStatus(kStandbyText);
    SetLastReadings(std::move(lines));
}

void CTq6MeterWindowModel::OnMeterInfo(const structMeterInfo& info) {
    infoHeader_ = info.texts[kMeterTextModel];
    infoLines_ = {
        u"Device Serial Number: " + info.texts[kMeterTextSerialNumber],
        u"Device Hardware Version: " + info.texts[kMeterTextHardwareVersion],
        u"Device Software Version: " + info.texts[kMeterTextSoftwareVersion],
        u"Loader Software Version: " + info.texts[kMeterTextLoaderVersion],
        u"Technician Name: " + info.texts[kMeterTextTechnician],
    };
    // An unconfigured meter gets the device settings tab, prefilled with a model name and loader
    // info dated day/month/year from today's UTC clock.
    if (SerialNumberUnset(info.texts[kMeterTextSerialNumber])) {
        thirdTab_ = Tq6ThirdTab::DeviceSetting;
        const structDateTime today = CurrentUtcTime();
        config_.loaderInfo =
            Sprintf("%s  (%d/%d/%d)", "4.2.1.1", today.day, today.month, today.year);
        config_.model = u"TQ6 Device";
    } else {
        thirdTab_ = Tq6ThirdTab::Rs232Setting;
    }
    const std::int64_t state = info.state;
    // States 0 to 255 are meter status bytes; any other state is read as a code through CodeText.
    SetStatus(state >= 0 && state <= 0xFF
                  ? u" " + Trim(GetMeterStatusText(static_cast<std::uint8_t>(state)))
                  : CodeText(state));
    // Measuring is offered only while the meter reports standby.
    SetControlsEnabled(state == kMeterStateStandby);
}

bool CTq6MeterWindowModel::OnOwnMessage(Message& message) {
    switch (message.id) {
        case WM_FRAME_METER_INFO:
            if (const auto* info = message.payload.Get<structMeterInfo>())
                OnMeterInfo(*info);
            return true;
        case WM_FRAME_PORT_SETTING: {
            const auto* setting = message.payload.Get<structPortSetting>();
            const char letter = setting != nullptr ? setting->letter : 0;
            // Only 'A', 'B' and 'C' count; any other letter, or no payload, leaves the UART
            // controls disabled with letter 0.
            uartEnabled_ = letter == 'A' || letter == 'B' || letter == 'C';
            uartLetter_ = uartEnabled_ ? letter : 0;
            return true;
        }
        case WM_METER_CONFIG_WRITTEN:
            return false;  // the record goes with the message
        default:
            return false;
    }
}

std::optional<std::u16string> CTq6MeterWindowModel::CheckConfigTexts(
    const structTq6ConfigTexts& texts) {
    const std::pair<const char16_t*, const std::u16string*> fields[] = {
        {u"Device model", &texts.model},
        {u"Serial number", &texts.serialNumber},
        {u"Hardware version", &texts.hardwareVersion},
        {u"Loader Info", &texts.loaderInfo},
        {u"Technician name", &texts.technician},
    };
    for (const auto& [label, text] : fields) {
        // Each field may hold at most kTq6TextField - 1 characters and no embedded NUL.
        if (text->size() > kTq6TextField - 1 || text->find(u'\0') != std::u16string::npos) {
            return Sprintf("\"%s\" is too long: the meter stores at most %zu characters.",
                           ToUtf8(label).c_str(), kTq6TextField - 1);
        }
        const std::string bytes = ToAnsi(*text);
        // The ANSI form must fit as well and convert back unchanged, so characters that change or
        // grow in conversion are rejected.
        if (bytes.size() > kTq6TextField - 1 || FromAnsi(bytes) != *text) {
            return Sprintf(
                "\"%s\" holds characters the meter cannot store; use Latin letters, "
                "digits and punctuation.",
                ToUtf8(label).c_str());
        }
    }
    const std::u16string& serial = texts.serialNumber;
    long long number = 0;
    // One to five digits, so number cannot overflow; "0", "65535" and "12a" are all rejected
    // below.
    bool digits = !serial.empty() && serial.size() <= 5;
    for (char16_t c : serial) {
        digits = digits && c >= u'0' && c <= u'9';
        if (digits)
            number = number * 10 + (c - u'0');
    }
    if (!digits || number < 1 || number > 65534)
        return std::u16string(u"\"Serial number\" must be a whole number from 1 to 65534.");
    return std::nullopt;
}

bool CTq6MeterWindowModel::SaveConfig(const structTq6ConfigTexts& texts) {
    if (const auto problem = CheckConfigTexts(texts)) {
        View().Messages().ShowMessage(*problem, kConfigCaption, MessageIcon::Error,
                                      MessageButtons::Ok);
        return false;
    }
    // The texts are kept before the write is posted, so the form shows them while the frame writes
    // them.
    config_ = texts;
    auto settings = std::make_unique<structDeviceSettings>();
    settings->window = Window();
    settings->model = texts.model;
    settings->serialNumber = texts.serialNumber;
    settings->hardwareVersion = texts.hardwareVersion;
    settings->technicianName = texts.technician;
    settings->loaderVersion = texts.loaderInfo;
    PostMessage(Frame(), WM_METER_WRITE_CONFIG, static_cast<std::uint64_t>(Number()), 0,
                Payload::Owned(std::move(settings)));
    View().Refresh();
    return true;
}

void CTq6MeterWindowModel::UpdateUart(char letter) {
    // Controls stay disabled until WM_FRAME_PORT_SETTING reports the setting; an invalid letter
    // leaves them disabled with nothing posted.
    uartEnabled_ = false;
    View().Refresh();
    if (letter != 'A' && letter != 'B' && letter != 'C')
        return;
    PostMessage(
        Frame(), WM_METER_SET_UART,
        (static_cast<std::uint64_t>(Number() & 0xFFFF) << 16) | static_cast<std::uint8_t>(letter),
        static_cast<std::int64_t>(Window()));
}

void CTq6MeterWindowModel::RefreshUart() {
    uartEnabled_ = false;
    View().Refresh();
    PostMessage(Frame(), WM_METER_GET_UART, static_cast<std::uint64_t>(Number()),
                static_cast<std::int64_t>(Window()));
}

std::unique_ptr<CMeterWindowModel> MakeMeterWindowModel(std::int64_t model,
                                                        CWindowDispatcher& dispatcher,
                                                        IMeterWindowView& view, EndpointId frame,
                                                        std::int64_t number,
                                                        std::uint64_t identity) {
    if (model == kMeterModelTQ6)
        return std::make_unique<CTq6MeterWindowModel>(dispatcher, view, frame, number, identity);
    // Every model other than TQ6 gets the first-generation window.
    return std::make_unique<CTq4MeterWindowModel>(dispatcher, view, frame, number, identity);
}

}  // namespace kestrion
