// The switchboard thread: serial and USB discovery, the meter list, status polling, dispatch
// by meter index and number, the port test and the remembered serial settings.
#include "meters/SwitchBoard.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "core/Catalogues.h"
#include "meters/MeterMessages.h"
#include "meters/MeterRequest.h"
#include "meters/ResultWord.h"
#include "meters/TQ4Meter.h"
#include "meters/TQ6Meter.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/LibusbBackend.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/RS232.h"
#include "meters/transport/SerialSettings.h"
#include "meters/transport/UsbConnection.h"
#include "meters/transport/UsbManager.h"
#include "meters/transport/UsbSettings.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// Area tag passed to every KESTRION_LOG call in this file.
constexpr char kLogArea[] = "switchboard";

// Serial port number as COM text, so 3 gives "COM3". It is used only in trace messages.
std::string PortName(std::int64_t port) {
    return "COM" + std::to_string(port);
}

// A meter in the switchboard's traces: its description as the Meters menu shows it, and
// the meter thread that tells two meters of one number apart.
std::string MeterText(const structMeterInfo& info) {
    return ToUtf8(FormatMeterDescription(info)) + " [thread " + std::to_string(info.identity) + "]";
}

// A request the switchboard turns down, in its traces.
void TraceRefusal(std::string_view what, std::int64_t number, std::uint64_t answer) {
    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 std::string(what) + " refused: meter " + std::to_string(number) + ", answer " +
                     std::to_string(answer));
}

// Last errors after which a meter that answers its status polls is taken for lost: its
// description leaves the list until the meter recovers.
bool IsLostMeterError(int error) {
    return error == 10 || error == kErrorTransmission || error == kErrorReceivedBuffer;
}

// Copies only the four line settings. Model, port, transport and the rest of `to` keep their
// values, which lets OnApplyPort lay a dialog's choice over a record that is already known.
void CopyPortSettings(const structMeterInfo& from, structMeterInfo& to) {
    to.baud = from.baud;
    to.dataBits = from.dataBits;
    to.parity = from.parity;
    to.stopBits = from.stopBits;
}

// What a remembered record or a meter's info hands to the settings dialog.
void CopySettingsRecord(const structMeterInfo& from, structMeterInfo& to) {
    // Number, state, owner and device are not copied, which lets FindPortSettings set the
    // transport on the copy right after.
    to.model = from.model;
    to.transport = from.transport;
    to.port = from.port;
    to.texts = from.texts;
    CopyPortSettings(from, to);
}

}  // namespace

// Joins three catalogue texts: the kind name, " Via " plus the connection name, and then the port
// text that the model, port and number give.
std::u16string FormatMeterDescription(const structMeterInfo& info) {
    return GetMeterKindName(info.model) + u" Via " + GetConnectionName(info.transport) + u" " +
           GetMeterPortText(info.model, info.port, info.number);
}

// A null clock falls back to CurrentClock(). The injected clock times the pauses in OnUart and
// WaitMeterReady, while StopMeter always sleeps on CurrentClock().
CSwitchBoard::CSwitchBoard(EndpointId mainFrame, std::shared_ptr<IClock> clock)
    : mainFrame_(mainFrame), clock_(clock ? std::move(clock) : CurrentClock()) {}

// Runs Exit, so a switchboard that is destroyed without an explicit Exit still stops its thread,
// its USB manager and its meters.
CSwitchBoard::~CSwitchBoard() {
    Exit();
}

// Every message in the thread's queue goes to Handle on the switchboard's own thread. Returns
// whether that thread could be started.
bool CSwitchBoard::Start() {
    return thread_.Start([this](Message& message) { Handle(message); }, "SwitchBoard");
}

void CSwitchBoard::Exit() {
    // The switchboard thread ends first, so that no meter is created behind our back; the
    // meters' late answers to it are then dropped by the message registry. The USB manager
    // goes next: once it is gone no attach notice arrives (one already under way finds no
    // switchboard thread, and its connection is freed with the failed post).
    thread_.Quit();
    thread_.Join();
    usbManager_.reset();
    // The meters are stopped last, on the caller's thread, after the switchboard thread has been
    // joined.
    RemoveAllMeters();
}

// Stored under mutex_ because StartUsbManager reads it on the switchboard thread. A backend set
// here is used from the next scan that includes USB.
void CSwitchBoard::SetUsbBackend(std::shared_ptr<IUsbBackend> backend) {
    std::lock_guard lock(mutex_);
    usbBackend_ = std::move(backend);
}

// When set, these identifiers replace the ones from the environment at the next USB manager start.
void CSwitchBoard::SetUsbIdentifiers(const structUsbMatch& ids) {
    std::lock_guard lock(mutex_);
    usbIds_ = ids;
}

// The hook runs at the start of every WM_SB_TICK on the switchboard thread. OnTick copies it out
// of the lock before calling it.
void CSwitchBoard::SetKeepAwakeHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    keepAwake_ = std::move(hook);
}

// --- lists --------------------------------------------------------------------------------

void CSwitchBoard::StopMeter(std::shared_ptr<CMeter> meter) {
    // A null pointer is ignored. A connected meter is disconnected and given kDisconnectPauseMs
    // before its thread is asked to stop.
    if (!meter)
        return;
    if (meter->IsConnected()) {
        meter->Disconnect();
        CurrentClock()->SleepMs(kDisconnectPauseMs);
    }
    meter->StopThread();
    // The destructor (run by whoever lets go last) joins a thread that is still winding
    // down.
    meter.reset();
}

void CSwitchBoard::RemoveAllMeters() {
    std::vector<std::shared_ptr<CMeter>> removed;
    {
        std::lock_guard lock(mutex_);
        // The swap empties meters_ and descriptions_ in one lock hold, so no reader sees a
        // description of a meter that is being stopped.
        removed.swap(meters_);
        descriptions_.clear();
    }
    // Stopped outside the lock: a stop waits for the meter's thread, which must not wait
    // for anyone holding the list.
    for (auto& meter : removed) StopMeter(std::move(meter));
}

// Whichever path takes a meter out of meters_ is the one that stops it. A meter that is no longer
// listed is left alone here.
void CSwitchBoard::RemoveMeter(const std::shared_ptr<CMeter>& meter) {
    std::shared_ptr<CMeter> taken;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find(meters_.begin(), meters_.end(), meter);
        if (found == meters_.end())
            return;
        taken = std::move(*found);
        meters_.erase(found);
    }
    StopMeter(std::move(taken));
}

// The caller holds mutex_. Returns the first meter in list order with that number, so when two
// meters share a number the earlier one is returned.
std::shared_ptr<CMeter> CSwitchBoard::FindByNumberLocked(std::int64_t number) const {
    for (const auto& meter : meters_)
        if (meter->MeterNumber() == number)
            return meter;
    return nullptr;
}

std::shared_ptr<CMeter> CSwitchBoard::FindMeterWindowLocked(std::int64_t number,
                                                            EndpointId window) const {
    // Of the meters with that number, the one the asking window is attached to (two
    // meters may share a number); then, for a requester that is no meter window, the first
    // one that has a window.
    for (const auto& meter : meters_)
        if (window != 0 && meter->MeterNumber() == number && meter->MeterWindow() == window)
            return meter;
    // A window of 0, or a window attached to none of them, ends up in this loop, which takes the
    // first meter of that number that has any window.
    for (const auto& meter : meters_)
        if (meter->MeterNumber() == number && meter->MeterWindow() != 0)
            return meter;
    return nullptr;
}

// The caller holds mutex_. Meter thread ids serve as identities (WM_SB_METER_FOUND carries
// ThreadId() in its structMeterRef), so 0 never matches.
std::shared_ptr<CMeter> CSwitchBoard::FindByThreadLocked(EndpointId thread) const {
    if (thread == 0)
        return nullptr;
    for (const auto& meter : meters_)
        if (meter->ThreadId() == thread)
            return meter;
    return nullptr;
}

// The caller holds mutex_. Gives the index in meters_, or -1 when the meter is not listed, and so
// also for a null pointer, which OnStatusInfo relies on.
std::ptrdiff_t CSwitchBoard::PositionLocked(const std::shared_ptr<CMeter>& meter) const {
    const auto found = std::find(meters_.begin(), meters_.end(), meter);
    return found == meters_.end() ? -1 : found - meters_.begin();
}

// Copies the shared pointers, so callers can walk the list and remove meters without holding
// mutex_.
std::vector<std::shared_ptr<CMeter>> CSwitchBoard::MetersSnapshot() const {
    std::lock_guard lock(mutex_);
    return meters_;
}

// Posts WM_METER_RESERVE with lParam 0 (no window) to every listed meter. OnScan and ClearMeters
// call it before they empty the list.
void CSwitchBoard::ReserveAllMeters() {
    std::lock_guard lock(mutex_);
    for (const auto& meter : meters_) PostThreadMessage(meter->ThreadId(), WM_METER_RESERVE, 0, 0);
}

void CSwitchBoard::ClearMeters() {
    ReserveAllMeters();
    RemoveAllMeters();
}

// Replaces the whole list with the current info of each meter in meters_ order, so position i
// describes meters_[i] again. This also restores entries that OnStatusInfo removed for lost
// meters.
void CSwitchBoard::RebuildDescriptions() {
    std::lock_guard lock(mutex_);
    descriptions_.clear();
    for (const auto& meter : meters_) descriptions_.push_back(meter->GetInfo());
}

MeterDescriptions CSwitchBoard::Descriptions() const {
    std::lock_guard lock(mutex_);
    return descriptions_;
}

// Returns nullopt for an index past the end of the list.
std::optional<structMeterInfo> CSwitchBoard::MeterInfoAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return std::nullopt;
    return meters_[index]->GetInfo();
}

std::int64_t CSwitchBoard::MeterCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(meters_.size());
}

// Each call makes an owned heap copy for one message payload, so every receiver frees its own
// list.
Payload CSwitchBoard::DescriptionsCopy() const {
    return Payload::Owned(std::make_unique<MeterDescriptions>(Descriptions()));
}

// --- remembered serial settings -----------------------------------------------------------

bool CSwitchBoard::FindPortSettings(std::int64_t port, structMeterInfo& record) const {
    // The first remembered record for the port is used, and the copy's transport is forced to
    // serial. When nothing was remembered the function returns false and leaves record untouched.
    std::lock_guard lock(mutex_);
    for (const auto& remembered : remembered_) {
        if (remembered.port != port)
            continue;
        CopySettingsRecord(remembered, record);
        record.transport = kMeterTransportSerial;
        return true;
    }
    return false;
}

// Only serial records are kept, one per port. A later record for the same port replaces the whole
// earlier one, including its model and texts.
bool CSwitchBoard::RememberPortSettings(const structMeterInfo& record) {
    if (record.transport != kMeterTransportSerial)
        return false;
    std::lock_guard lock(mutex_);
    for (auto& remembered : remembered_) {
        if (remembered.port == record.port) {
            remembered = record;
            return true;
        }
    }
    remembered_.push_back(record);
    return true;
}

std::vector<structMeterInfo> CSwitchBoard::RememberedPortSettings() const {
    std::lock_guard lock(mutex_);
    return remembered_;
}

// Returns the thread id of the listed serial meter whose settings were copied. It returns 0 when
// the remembered list supplied them or nothing matched. With rememberedFirst false, the remembered
// list is not consulted at all.
std::uint64_t CSwitchBoard::GetPortSettings(std::int64_t port, structMeterInfo& record,
                                            bool rememberedFirst) const {
    if (rememberedFirst && FindPortSettings(port, record))
        return 0;
    std::lock_guard lock(mutex_);
    for (const auto& meter : meters_) {
        const structMeterInfo info = meter->GetInfo();
        if (info.transport != kMeterTransportSerial || info.port != port)
            continue;
        CopySettingsRecord(info, record);
        return meter->ThreadId();
    }
    return 0;
}

// --- subscribers --------------------------------------------------------------------------

bool CSwitchBoard::Subscribe(EndpointId window) {
    // Returns false for 0, for a handle that is no longer a window and for a window that is
    // already subscribed, so a window appears at most once in subscribers_.
    if (window == 0 || !IsWindow(window))
        return false;
    if (std::find(subscribers_.begin(), subscribers_.end(), window) != subscribers_.end())
        return false;
    subscribers_.push_back(window);
    return true;
}

// Subscribers that are gone, or whose post fails, are erased while the list is walked. With
// withList set, each one gets its own copy of the descriptions.
void CSwitchBoard::Notify(std::uint32_t id, std::uint64_t wParam, bool withList) {
    std::erase_if(subscribers_, [&](EndpointId window) {
        if (!IsWindow(window))
            return true;
        return !PostMessage(window, id, wParam, 0, withList ? DescriptionsCopy() : Payload{});
    });
}

// --- messages -----------------------------------------------------------------------------

void CSwitchBoard::Handle(Message& message) {
    // Message numbers overlap across exchanges, so each id is read here with its switchboard
    // meaning. WM_SB_REGISTER shares 0x8061 with WM_METER_DELAY_START, WM_SB_SET_METER_WINDOW
    // shares 0x8057 with WM_METER_OWNER, WM_SB_RESERVE shares 0x8062 with WM_METER_DELAY_DONE, and
    // WM_METER_UART shares 0x8054 with WM_METER_BUSY.
    switch (message.id) {
        case WM_SB_SCAN:
            OnScan(static_cast<EndpointId>(message.lParam));
            break;
        case WM_SB_SUBSCRIBE:
            OnSubscribe(static_cast<EndpointId>(message.lParam));
            break;
        case WM_SB_REGISTER:
            OnRegister(static_cast<EndpointId>(message.lParam));
            break;
        case WM_METER_CONNECTED:
            OnConnected(message.wParam, message.lParam);
            break;
        case WM_SB_TICK:
            OnTick();
            break;
        case WM_METER_MEASURE:
        case WM_METER_DELAY:
            OnRequest(message.id, message.wParam, std::move(message.payload));
            break;
        case WM_SB_RESERVE:
            OnReserve(message.wParam, static_cast<EndpointId>(message.lParam));
            break;
        case WM_SB_RELEASE:
            OnRelease(message.wParam, static_cast<EndpointId>(message.lParam));
            break;
        case WM_SB_SET_METER_WINDOW: {
            // A missing payload, or one of another type, gives identity 0, and OnSetMeterWindow
            // then falls back to the meter number in lParam.
            const auto* ref = message.payload.Get<structMeterRef>();
            OnSetMeterWindow(static_cast<EndpointId>(message.wParam), message.lParam,
                             ref != nullptr ? ref->identity : 0);
            break;
        }
        case WM_SB_USB_DEVICE:
            OnUsbDevice(message.wParam, message.lParam, std::move(message.payload));
            break;
        case WM_METER_STATUS_INFO:
            // The code travels as a signed value in wParam. CodeFromParam gives -1 back for a
            // wParam of all ones.
            OnStatusInfo(CodeFromParam(message.wParam), std::move(message.payload));
            break;
        case WM_SB_SHOW_METER:
        case WM_SB_OPEN_METER:
            OnShowMeter(message.wParam);
            break;
        case WM_SB_METER_MEASURE:
            OnMeterMeasure(static_cast<std::int64_t>(message.wParam), std::move(message.payload));
            break;
        case WM_METER_WRITE_CONFIG:
            OnWriteConfig(static_cast<std::int64_t>(message.wParam), std::move(message.payload));
            break;
        case WM_METER_GET_UART:
        case WM_METER_SET_UART:
            OnUart(message.id, message.wParam, static_cast<EndpointId>(message.lParam));
            break;
        case WM_METER_CONFIG_RESULT:
            OnConfigResult(message.wParam, message.lParam);
            break;
        case WM_METER_UART:      // a meter's port-setting letter came back, or a refusal
        case WM_METER_UART_SET:  // the letter was written, or a refusal
            OnUartDone(static_cast<std::int64_t>(message.wParam));
            break;
        case WM_SB_APPLY_PORT:
            OnApplyPort(message.wParam, std::move(message.payload));
            break;
        case WM_SB_TEST_PORT:
            OnTestPort(std::move(message.payload));
            break;
        default:
            break;
    }
}

// Unlike OnRegister, this sends the current list even when the window was already subscribed. It
// goes as WM_SB_LIST with the state in wParam.
void CSwitchBoard::OnSubscribe(EndpointId window) {
    Subscribe(window);
    if (IsWindow(window))
        PostMessage(window, WM_SB_LIST, static_cast<std::uint64_t>(state_.load()), 0,
                    DescriptionsCopy());
}

// Only a window that is newly subscribed gets the WM_SB_STATE answer. Registering again is silent.
void CSwitchBoard::OnRegister(EndpointId window) {
    if (Subscribe(window))
        PostMessage(window, WM_SB_STATE, static_cast<std::uint64_t>(state_.load()), 0,
                    DescriptionsCopy());
}

void CSwitchBoard::OnScan(EndpointId window) {
    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 std::string("scan started: ") + (includeUsb.load() ? "USB" : "no USB") +
                     (includeSerial.load() || secondGeneration.load()
                          ? std::string(", serial ") +
                                (secondGeneration.load() ? "second" : "first") + " generation, " +
                                (portLimit.load() != 0 ? PortName(portLimit.load()) : "all ports")
                          : std::string(", no serial ports")));
    // The scanning window joins the subscribers so that it hears the scan's end. A window of 0, as
    // OnApplyPort passes, subscribes nothing.
    Subscribe(window);
    // Scanning is stored and announced, without a list, before the old meters are stopped.
    // OnRequest and the other handlers that check the state refuse with the state code from here
    // on.
    ReserveAllMeters();
    state_.store(kStateScanning);
    Notify(WM_SB_STATE, kStateScanning, false);
    RemoveAllMeters();

    // Meter numbers restart from 1 on each scan because LaunchMeter pre-increments. The counters
    // restart from zero for the tick's comparison of launched and answered meters.
    numberCounter_ = 0;
    counters_ = ScanCounters{};
    // First-generation probing runs only when second-generation mode is off. In second-generation
    // mode every port is probed for that generation after the USB manager starts, whether or not
    // includeSerial is set.
    if (includeSerial.load() && !secondGeneration.load())
        counters_.serialProbed = ProbeSerialPorts(false);
    // Meters on the bus are announced by the new manager's own thread: they arrive as
    // WM_SB_USB_DEVICE messages once this handler has returned.
    if (includeUsb.load())
        StartUsbManager();
    if (secondGeneration.load())
        counters_.serialProbed += ProbeSerialPorts(true);

    // Serial probing gets kSerialCountdownTicks; otherwise kQuickCountdownTicks is used. usbFound
    // is still 0 at this point because attach notices are handled later, so a scan with no serial
    // meter launched is declared ready at once. countdown_ stays set, and the tick still runs
    // FinishScan when it reaches 0.
    countdown_ = counters_.serialProbed > 0 ? kSerialCountdownTicks : kQuickCountdownTicks;
    if (counters_.serialProbed == 0 && counters_.usbFound == 0) {
        KESTRION_LOG(LogLevel::Debug, kLogArea, "scan ended: nothing to identify");
        state_.store(kStateReady);
        Notify(WM_SB_STATE, kStateReady, true);
    }
}

// Destroys any previous manager before making a new one, so one manager watches the bus at a time.
// The libusb backend is created once and kept for later scans. The identifiers come from
// SetUsbIdentifiers, or else from the environment, and attach notices go to this thread's queue.
void CSwitchBoard::StartUsbManager() {
    usbManager_.reset();
    std::shared_ptr<IUsbBackend> backend;
    structUsbMatch ids;
    {
        std::lock_guard lock(mutex_);
        if (!usbBackend_)
            usbBackend_ = std::make_shared<CLibusbBackend>();
        backend = usbBackend_;
        ids = usbIds_ ? *usbIds_ : UsbMeterIdentifiersFromEnvironment();
    }
    usbManager_ = std::make_unique<CUsbManager>(std::move(backend));
    // A bus that cannot be watched leaves the manager unready: no USB meter appears.
    usbManager_->Start(thread_.Id(), ids);
}

// Returns how many meters were launched. A limit of 0 means every port from kFirstPort to
// kLastPort, and any other value probes only that port. Ports that RS232::Probe rejects are
// skipped.
int CSwitchBoard::ProbeSerialPorts(bool secondGen) {
    const int limit = portLimit.load();
    int created = 0;
    for (int port = CPortMap::kFirstPort; port <= CPortMap::kLastPort; ++port) {
        if (limit != 0 && port != limit)
            continue;
        if (!RS232::Probe(port)) {
            KESTRION_LOG(LogLevel::Trace, kLogArea, "probe " + PortName(port) + ": no port");
            continue;
        }
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "probe " + PortName(port) + ": port present, asking for a " +
                         (secondGen ? "second" : "first") + "-generation meter");
        structMeterInfo remembered;
        const bool hasRemembered = FindPortSettings(port, remembered);
        std::unique_ptr<CMeter> meter;
        std::int64_t connectParam = 0;
        // The first-generation meter receives the port number with WM_METER_CONNECT. A
        // second-generation meter receives 0, since its port was given to MakeSerialTq6Meter.
        if (!secondGen) {
            auto tq4 = std::make_unique<CTQ4Meter>();
            if (hasRemembered)
                tq4->SetPortSettings(remembered.baud, remembered.parity, remembered.dataBits,
                                     remembered.stopBits);
            meter = std::move(tq4);
            connectParam = port;
        } else {
            // Defaults are 9600 baud, no parity, 8 data bits and STOPBITS_20, all replaced by the
            // line settings remembered for the port.
            structMeterInfo settings;
            settings.baud = BAUD_9600;
            settings.parity = PARITY_NONE;
            settings.dataBits = DATABITS_8;
            settings.stopBits = STOPBITS_20;
            if (hasRemembered)
                CopyPortSettings(remembered, settings);
            meter = MakeSerialTq6Meter(port, settings);
            if (!meter) {
                KESTRION_LOG(LogLevel::Debug, kLogArea,
                             PortName(port) + ": no transport could be started");
                continue;
            }
        }
        if (LaunchMeter(std::move(meter), connectParam))
            ++created;
    }
    return created;
}

// Numbers the meter before its thread starts, then asks it to connect with this thread's id in
// wParam as the reply address. If the start or the post fails, the meter is stopped and not
// listed, but its number stays used, so numbers are not reused within a scan.
bool CSwitchBoard::LaunchMeter(std::unique_ptr<CMeter> meter, std::int64_t connectParam) {
    meter->SetMeterNumber(++numberCounter_);
    if (!meter->StartThread() ||
        !PostThreadMessage(meter->ThreadId(), WM_METER_CONNECT, thread_.Id(), connectParam)) {
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "meter thread could not start: " + MeterText(meter->GetInfo()));
        StopMeter(std::move(meter));
        return false;
    }
    KESTRION_LOG(LogLevel::Debug, kLogArea, "connecting " + MeterText(meter->GetInfo()));
    // The meter is listed right after the connect post. Its answer is handled on this same thread
    // only after the current handler returns, so the lookup in OnConnected finds it.
    std::lock_guard lock(mutex_);
    meters_.push_back(std::move(meter));
    return true;
}

void CSwitchBoard::OnUsbDevice(std::uint64_t kind, std::int64_t device, Payload payload) {
    if (kind == kUsbDeviceAttached) {
        std::unique_ptr<CUsbConnection> connection = payload.Take<CUsbConnection>();
        if (!connection)
            return;
        const UsbDeviceHandle handle = connection->DeviceHandle();
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "USB device " + std::to_string(handle) + " attached");
        // The meter owns the connection from here; a meter that cannot be started stops
        // and frees it with itself.
        auto meter = std::make_unique<CTQ6Meter>(std::move(connection));
        // The device is known before the meter's thread runs, so that a detach that comes
        // at once still finds the meter.
        structMeterInfo info = meter->GetInfo();
        info.transport = kMeterTransportUsb;
        info.device = handle;
        meter->SetInfo(info);
        // usbFound counts launched USB meters; OnTick compares it with usbAnswered.
        if (LaunchMeter(std::move(meter), static_cast<std::int64_t>(handle)))
            ++counters_.usbFound;
        return;
    }
    // Other kinds, and a detach of device 0, are ignored.
    if (kind != kUsbDeviceDetached || device == 0)
        return;
    std::shared_ptr<CMeter> gone;
    {
        std::lock_guard lock(mutex_);
        // The meter is matched on the device handle stored at attach time, not on its meter
        // number.
        for (const auto& meter : meters_) {
            const structMeterInfo info = meter->GetInfo();
            if (info.transport == kMeterTransportUsb &&
                info.device == static_cast<std::uint64_t>(device)) {
                gone = meter;
                break;
            }
        }
    }
    if (!gone) {
        KESTRION_LOG(LogLevel::Trace, kLogArea,
                     "USB device " + std::to_string(device) + " detached; no meter of it listed");
        return;  // a device whose meter has already been dropped
    }
    // The info is read before the removal because the owner and the number are needed for the
    // notice below.
    const structMeterInfo goneInfo = gone->GetInfo();
    KESTRION_LOG(LogLevel::Debug, kLogArea, "meter lost (unplugged): " + MeterText(goneInfo));
    RemoveMeter(gone);
    // The request the meter was serving went with it and is never answered: the window
    // that reserved the meter (a run, a container measurement) hears at once that its meter
    // is gone, as it would from a request for a meter that is no longer listed.
    const auto owner = static_cast<EndpointId>(goneInfo.owner);
    if (owner != 0 && IsWindow(owner))
        PostMessage(owner, WM_METER_RESULT, MakeResultWord(goneInfo.number, kResultNotConnected),
                    0);
    // Rebuilding the list, rather than editing it, brings the description indexes back in line
    // with meters_ after the removal.
    RebuildDescriptions();
    Notify(WM_SB_LIST, static_cast<std::uint64_t>(state_.load()), true);
}

// Finds the meter by the number it was launched with (the high 16 bits of the result word). A
// meter that was removed meanwhile is ignored.
void CSwitchBoard::OnConnected(std::uint64_t resultWord, std::int64_t outcome) {
    const std::int64_t number = ResultMeterNumber(resultWord);
    std::shared_ptr<CMeter> meter;
    {
        std::lock_guard lock(mutex_);
        meter = FindByNumberLocked(number);
    }
    if (!meter)
        return;
    const bool usb = meter->GetInfo().transport == kMeterTransportUsb;
    // On success the meter takes the number it identified itself with. The main frame gets that
    // number, the window model and the thread id as identity.
    if (meter->AnsweredConnect(outcome)) {
        const std::int64_t newNumber = meter->IdentifiedNumber();
        meter->SetMeterNumber(newNumber);
        KESTRION_LOG(
            LogLevel::Debug, kLogArea,
            "meter found: " + MeterText(meter->GetInfo()) + ", meter " + std::to_string(newNumber));
        PostMessage(mainFrame_, WM_SB_METER_FOUND, static_cast<std::uint64_t>(newNumber),
                    meter->WindowModel(), Payload::Make<structMeterRef>(meter->ThreadId()));
        // The answered counters move toward the launched counts. When both pairs match, the next
        // tick ends the countdown early.
        ++(usb ? counters_.usbAnswered : counters_.serialAnswered);
    } else {
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "no meter answered: " + MeterText(meter->GetInfo()) + " (last error " +
                         std::to_string(meter->LastError()) + ")");
        // A meter that did not answer lowers the launched count instead, clamped at 0, so it no
        // longer holds the scan open. For example, with 3 probed, 1 failed and 2 answered, the
        // counts are 2 and 2 and the next tick finishes the scan.
        int& count = usb ? counters_.usbFound : counters_.serialProbed;
        count = std::max(0, count - 1);
        RemoveMeter(meter);
    }
    // meter still holds the pointer after RemoveMeter, so this can be asked either way. The list
    // is announced only when no scan countdown is running.
    if (meter->ListedWhenConnected()) {
        RebuildDescriptions();
        if (countdown_ == 0)
            Notify(WM_SB_LIST, kStateReady, true);
    }
}

void CSwitchBoard::OnTick() {
    std::function<void()> keepAwake;
    {
        std::lock_guard lock(mutex_);
        keepAwake = keepAwake_;
    }
    if (keepAwake)
        keepAwake();
    // During a scan's countdown the tick does not poll. It ends the countdown once every launched
    // meter has answered, otherwise counts one tick down, and finishes the scan at 0.
    if (countdown_ > 0) {
        if (counters_.serialProbed == counters_.serialAnswered &&
            counters_.usbFound == counters_.usbAnswered)
            countdown_ = 0;
        else
            --countdown_;
        if (countdown_ == 0)
            FinishScan();
        return;
    }
    // Outside a scan, each ready meter is asked for its status, with this thread's id in wParam as
    // the reply address.
    std::lock_guard lock(mutex_);
    for (const auto& meter : meters_)
        if (meter->IsReady())
            PostThreadMessage(meter->ThreadId(), WM_METER_STATUS, thread_.Id(), 0);
}

// Drops every meter that StaysListedAfterScan rejects. It walks a snapshot because RemoveMeter
// takes the lock and waits for the meter's thread. Then it announces ready twice, the state and
// the list, both with the list attached.
void CSwitchBoard::FinishScan() {
    for (const auto& meter : MetersSnapshot()) {
        if (meter->StaysListedAfterScan())
            continue;
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "meter dropped at the scan's end: " + MeterText(meter->GetInfo()));
        RemoveMeter(meter);
    }
    RebuildDescriptions();
    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 "scan ended: " + std::to_string(MeterCount()) + " meter(s) listed");
    state_.store(kStateReady);
    Notify(WM_SB_STATE, kStateReady, true);
    Notify(WM_SB_LIST, kStateReady, true);
}

void CSwitchBoard::OnStatusInfo(std::int64_t code, Payload payload) {
    const std::unique_ptr<structMeterInfo> info = payload.Take<structMeterInfo>();
    if (!info)
        return;
    // A meter that reports standby together with a code other than no-error or busy gets that code
    // as its state. For example, standby with kErrorTransmission is described with that code as
    // its state.
    if (info->state == kMeterStateStandby && code != kConnectionNoError && code != kErrorBusy)
        info->state = code;

    bool changed = false;
    // What became of the meter's description, for the trace.
    const char* becameOf = nullptr;
    int lastError = kConnectionNoError;
    {
        std::lock_guard lock(mutex_);
        // A late answer of a meter that has been removed (unplugged) must not bring its
        // description back: the list describes the meters that are there.
        const std::shared_ptr<CMeter> meter = FindByNumberLocked(info->number);
        if (!meter)
            return;
        lastError = meter->LastError();
        const bool lost = IsLostMeterError(lastError);
        const auto described =
            std::find_if(descriptions_.begin(), descriptions_.end(),
                         [&](const structMeterInfo& d) { return d.number == info->number; });
        // A listed description whose state changed is replaced. One with the same state is removed
        // if the meter's last error counts as lost. An unlisted meter whose last error does not
        // count as lost is inserted again below.
        if (described != descriptions_.end()) {
            if (described->state != info->state) {
                *described = *info;
                changed = true;
            } else if (lost) {
                descriptions_.erase(described);
                changed = true;
                becameOf = "meter lost";
            }
        } else if (!lost) {
            // Back in its place in list order, so that a description's position stays the
            // meter's index for the windows that address meters by index.
            const std::ptrdiff_t position = PositionLocked(meter);
            // The new description goes before the first one whose meter sits later in meters_. For
            // example, with meters A, B and C and descriptions of A and C only, B (position 1)
            // goes before C (position 2). A description whose meter is gone gives -1 and never
            // counts as later.
            auto at = std::find_if(
                descriptions_.begin(), descriptions_.end(), [&](const structMeterInfo& d) {
                    return PositionLocked(FindByNumberLocked(d.number)) > position;
                });
            descriptions_.insert(at, *info);
            changed = true;
            becameOf = "meter back";
        }
    }
    if (becameOf != nullptr)
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     std::string(becameOf) + ": " + MeterText(*info) + " (last error " +
                         std::to_string(lastError) + ")");

    // When ready, the list goes out on the first status answer ever and afterwards only on a
    // change. Before any scan, the first answer that arrives with no countdown running makes the
    // switchboard ready.
    switch (state_.load()) {
        case kStateReady:
            if (!statusAnnounced_ || changed)
                Notify(WM_SB_LIST, kStateReady, true);
            statusAnnounced_ = true;
            break;
        case kStateNeverScanned:
            if (countdown_ == 0) {
                state_.store(kStateReady);
                Notify(WM_SB_STATE, kStateReady, true);
            }
            break;
        default:
            break;  // scanning: the scan's end announces the list
    }
}

// index is a position in meters_, not a meter number.
void CSwitchBoard::OnRequest(std::uint32_t id, std::uint64_t index, Payload payload) {
    std::unique_ptr<structMeterRequest> request = payload.Take<structMeterRequest>();
    if (!request)
        return;
    const EndpointId window = request->window;
    const int state = state_.load();

    std::unique_lock lock(mutex_);
    // Outside ready, the refusal carries the bare state as its code, with no meter number. An
    // index past the end while ready gets kResultNotConnected. In both cases the request is freed
    // here.
    if (state != kStateReady || index >= meters_.size()) {
        lock.unlock();
        // While ready, an index outside the list names a meter that is gone.
        const std::uint64_t code = state != kStateReady
                                       ? static_cast<std::uint64_t>(state)
                                       : static_cast<std::uint64_t>(kResultNotConnected);
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "request for meter index " + std::to_string(index) + " refused, answer " +
                         std::to_string(code));
        PostMessage(window, WM_METER_RESULT, code, 0);
        return;
    }
    // The info and the thread id are copied while the lock is held, and the reference to the meter
    // is not used after the unlock.
    CMeter& meter = *meters_[index];
    const structMeterInfo info = meter.GetInfo();
    const EndpointId meterThread = meter.ThreadId();
    lock.unlock();

    // A meter whose thread has ended answers nothing: the requester hears "meter lost".
    const auto forward = [&](std::uint32_t meterMessage) {
        // The request is moved into whichever message goes, so exactly one message carries it
        // away.
        if (!IsThreadQueue(meterThread)) {
            PostMessage(window, WM_METER_RESULT, MakeResultWord(info.number, kResultNotConnected),
                        0, Payload::Owned(std::move(request)));
            return;
        }
        PostThreadMessage(meterThread, meterMessage, 0, 0, Payload::Owned(std::move(request)));
    };

    // A delay skips the ownership check, so it is forwarded to a meter that another window holds.
    if (id == WM_METER_DELAY) {
        forward(WM_METER_DELAY);
        return;
    }
    // A meter held by another window refuses with kResultReserved as the bare code. An owner of 0
    // means no window holds the meter.
    if (info.owner != 0 && info.owner != window) {
        KESTRION_LOG(LogLevel::Debug, kLogArea,
                     "measure refused: " + MeterText(info) + " is reserved by another window");
        PostMessage(window, WM_METER_RESULT, kResultReserved, 0,
                    Payload::Owned(std::move(request)));
    } else {
        forward(WM_METER_MEASURE);
    }
    // This is reached only for measurements. A requester that does not own the meter, whether
    // refused or forwarded, also gets a copy of the meter's info.
    if (info.owner != window)
        PostMessage(window, WM_SB_METER_COPY, 0, 0,
                    Payload::Owned(std::make_unique<structMeterInfo>(info)));
}

// Only a meter with no owner is asked to reserve. Reserving a meter that is already held is
// dropped without an answer, as is an index past the end.
void CSwitchBoard::OnReserve(std::uint64_t index, EndpointId window) {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return;
    if (meters_[index]->GetInfo().owner == 0)
        PostThreadMessage(meters_[index]->ThreadId(), WM_METER_RESERVE, 0,
                          static_cast<std::int64_t>(window));
}

// Only the owning window can release, and a window of 0 never does.
void CSwitchBoard::OnRelease(std::uint64_t index, EndpointId window) {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return;
    if (window != 0 && meters_[index]->GetInfo().owner == window)
        PostThreadMessage(meters_[index]->ThreadId(), WM_METER_RELEASE, 0, 0);
}

void CSwitchBoard::OnSetMeterWindow(EndpointId window, std::int64_t number,
                                    std::uint64_t identity) {
    structMeterInfo info;
    {
        std::lock_guard lock(mutex_);
        // The identity names one meter; a bare number names the first meter that has it.
        const std::shared_ptr<CMeter> meter =
            identity != 0 ? FindByThreadLocked(identity) : FindByNumberLocked(number);
        if (!meter)
            return;
        // Attaching a window also posts a release to the meter, whatever it held.
        meter->SetMeterWindow(window);
        PostThreadMessage(meter->ThreadId(), WM_METER_RELEASE, 0, 0);
        info = meter->GetInfo();
    }
    // Only a serial meter that gets a window receives a title. A window of 0 detaches the meter
    // and ends here.
    if (window == 0 || info.transport != kMeterTransportSerial)
        return;
    std::u16string title = GetMeterPortText(info.model, info.port, info.number);
    if (!title.empty())
        PostMessage(window, WM_SB_METER_WINDOW_TITLE, static_cast<std::uint64_t>(number), 0,
                    Payload::Make<std::u16string>(std::move(title)));
}

void CSwitchBoard::OnShowMeter(std::uint64_t index) {
    if (state_.load() != kStateReady)
        return;
    structMeterInfo info;
    std::optional<structPortSetting> portSetting;
    {
        std::lock_guard lock(mutex_);
        if (index >= meters_.size())
            return;
        info = meters_[index]->GetInfo();
        // The info and the port setting are read in one lock hold. A meter without a port setting
        // to show gets only WM_SB_METER_INFO.
        portSetting = meters_[index]->PortSettingToShow();
    }
    // Sent without the lock: the main frame may call into the switchboard meanwhile.
    const auto number = static_cast<std::uint64_t>(info.number);
    const auto identity = static_cast<std::int64_t>(info.identity);
    SendMessage(mainFrame_, WM_SB_METER_INFO, number, identity,
                Payload::Make<structMeterInfo>(info));
    if (portSetting)
        SendMessage(mainFrame_, WM_SB_METER_UART, number, identity,
                    Payload::Make<structPortSetting>(*portSetting));
}

// number is a meter number, unlike OnRequest's index. The meter is chosen by the asking window
// through FindMeterWindowLocked.
void CSwitchBoard::OnMeterMeasure(std::int64_t number, Payload payload) {
    std::unique_ptr<structMeterRequest> request = payload.Take<structMeterRequest>();
    if (!request)
        return;
    const EndpointId window = request->window;
    // The refused request is freed here; the window only hears the code.
    const auto refuse = [&](std::uint64_t code) {
        TraceRefusal("meter window measure", number, code);
        PostMessage(window, WM_METER_IDLE, code, 0);
    };
    const int state = state_.load();
    // The order of the checks decides the code: the state, then no meter with a window, then a
    // meter that is not ready, then a state other than standby, then ownership.
    if (state != kStateReady) {
        refuse(MakeResultWord(number, state));
        return;
    }
    EndpointId meterThread = 0;
    {
        std::lock_guard lock(mutex_);
        const std::shared_ptr<CMeter> meter = FindMeterWindowLocked(number, window);
        if (!meter) {
            refuse(MakeResultWord(number, kRefusalNoMeterWindow));
            return;
        }
        const structMeterInfo info = meter->GetInfo();
        if (!meter->IsReady()) {
            // This code and the state-offset code go out without the meter number in the high 16
            // bits.
            refuse(static_cast<std::uint64_t>(kRefusalMeterBusy));
            return;
        }
        if (info.state != kMeterStateStandby) {
            refuse(static_cast<std::uint64_t>(info.state + kRefusalStateOffset));
            return;
        }
        // A first-generation meter stays ready while a report view holds it: the meter
        // window must not slip its readings into the view's run.
        if (info.owner != 0 && info.owner != meter->MeterWindow()) {
            // An owner that is the meter's own window does not block, so a meter window can
            // measure on a meter it reserved.
            refuse(MakeResultWord(number, kRefusalReserved));
            return;
        }
        meterThread = meter->ThreadId();
    }
    // A meter whose thread queue is gone is refused like one that has no window.
    if (!IsThreadQueue(meterThread)) {
        refuse(MakeResultWord(number, kRefusalNoMeterWindow));
        return;
    }
    PostThreadMessage(meterThread, WM_METER_MEASURE, 0, 0, Payload::Owned(std::move(request)));
}

// Unlike a measure refusal, a refusal here hands the settings back to the window with
// WM_METER_CONFIG_WRITTEN.
void CSwitchBoard::OnWriteConfig(std::int64_t number, Payload payload) {
    std::unique_ptr<structDeviceSettings> settings = payload.Take<structDeviceSettings>();
    if (!settings)
        return;
    const auto refuse = [&](std::int64_t code) {
        const std::uint64_t answer = MakeResultWord(number, code);
        TraceRefusal("device texts write", number, answer);
        const EndpointId window = settings->window;
        PostMessage(window, WM_METER_CONFIG_WRITTEN, answer, 0,
                    Payload::Owned(std::move(settings)));
    };
    const int state = state_.load();
    if (state != kStateReady) {
        refuse(state);
        return;
    }
    EndpointId meterThread = 0;
    {
        std::lock_guard lock(mutex_);
        const std::shared_ptr<CMeter> meter = FindMeterWindowLocked(number, settings->window);
        if (!meter) {
            refuse(kRefusalNoMeterWindow);
            return;
        }
        if (!meter->IsReady()) {
            refuse(kRefusalConfigNotReady);
            return;
        }
        meterThread = meter->ThreadId();
    }
    // wParam carries this thread as the reply address. OnConfigResult passes any
    // WM_METER_CONFIG_RESULT that arrives here on to the main frame.
    PostThreadMessage(meterThread, WM_METER_WRITE_CONFIG, thread_.Id(), 0,
                      Payload::Owned(std::move(settings)));
}

void CSwitchBoard::OnUart(std::uint32_t id, std::uint64_t wParam, EndpointId window) {
    const bool read = id == WM_METER_GET_UART;
    // A read carries the bare meter number in wParam. A write has the number in the high 16 bits
    // and the port-setting letter in the low 16, so 0x00030041 writes 0x41 to meter 3.
    const std::int64_t number = read ? static_cast<std::int64_t>(wParam)
                                     : static_cast<std::int64_t>((wParam >> 16) & 0xFFFF);
    const std::uint32_t refusalId = read ? WM_METER_UART : WM_METER_UART_SET;
    const auto refuse = [&](std::int64_t code) {
        const std::uint64_t answer = MakeResultWord(number, code);
        TraceRefusal(read ? "port letter read" : "port letter write", number, answer);
        PostMessage(window, refusalId, answer, 0);
    };
    const int state = state_.load();
    if (state != kStateReady) {
        refuse(state);
        return;
    }
    EndpointId meterThread = 0;
    {
        std::lock_guard lock(mutex_);
        const std::shared_ptr<CMeter> meter = FindByNumberLocked(number);
        // An unknown number gets no answer.
        if (!meter)
            return;
        if (!meter->IsReady()) {
            refuse(kRefusalUartNotReady);
            return;
        }
        meterThread = meter->ThreadId();
    }
    // Reserved for the asking window (no status polls in between); released when the
    // answer comes back through the main frame.
    PostThreadMessage(meterThread, WM_METER_RESERVE, 0, static_cast<std::int64_t>(window));
    clock_->SleepMs(kUartReservePauseMs);
    if (read)
        PostThreadMessage(meterThread, WM_METER_GET_UART, thread_.Id(),
                          static_cast<std::int64_t>(window));
    else
        PostThreadMessage(meterThread, WM_METER_SET_UART, wParam & 0xFFFF,
                          static_cast<std::int64_t>(window));
}

// Only the meter number of the result word goes on, in wParam. The code in lParam is passed as it
// came.
void CSwitchBoard::OnConfigResult(std::uint64_t resultWord, std::int64_t code) {
    PostMessage(mainFrame_, WM_METER_CONFIG_RESULT, ResultMeterNumber(resultWord), code);
}

// Releases the meter whose number equals wParam exactly. It is called for both answers and
// refusals of a port-letter exchange.
void CSwitchBoard::OnUartDone(std::int64_t number) {
    std::lock_guard lock(mutex_);
    if (const std::shared_ptr<CMeter> meter = FindByNumberLocked(number))
        PostThreadMessage(meter->ThreadId(), WM_METER_RELEASE, 0, 0);
}

// --- serial settings and the port test ----------------------------------------------------

void CSwitchBoard::OnApplyPort(std::uint64_t entry, Payload payload) {
    // entry is a meter thread id (an identity), not an index.
    const std::unique_ptr<structMeterInfo> record = payload.Take<structMeterInfo>();
    if (!record)
        return;
    const std::int64_t port = record->port;

    std::optional<structMeterInfo> info;
    // The meter whose port settings change in place; others are found again by a rescan.
    std::shared_ptr<CMeter> inPlace;
    {
        std::lock_guard lock(mutex_);
        if (const std::shared_ptr<CMeter> meter = FindByThreadLocked(entry)) {
            // Only a meter with a configurable serial port is changed in place; otherwise the
            // record remembered for the port is used.
            if (meter->HasConfigurableSerialPort()) {
                inPlace = meter;
                info = meter->GetInfo();
            }
        }
    }
    if (!info) {
        structMeterInfo remembered;
        if (FindPortSettings(port, remembered))
            info = remembered;
    }

    // A known record for the same port takes the new line settings and is remembered. A known
    // meter is then reopened and identified at once, and success ends here without a rescan.
    if (info && info->port == port) {
        CopyPortSettings(*record, *info);
        RememberPortSettings(*info);
        if (inPlace) {
            KESTRION_LOG(LogLevel::Debug, kLogArea,
                         "apply port settings: " + PortName(port) + " reopened in place");
            inPlace->SetPortSettings(record->baud, record->parity, record->dataBits,
                                     record->stopBits);
            // Subscribers hear scanning, and WaitMeterReady on other threads returns false, until
            // Identify returns.
            state_.store(kStateScanning);
            Notify(WM_SB_STATE, kStateScanning, false);
            // The port is reopened with the new settings.
            inPlace->Disconnect();
            if (inPlace->Identify(static_cast<int>(port))) {
                RebuildDescriptions();
                state_.store(kStateReady);
                Notify(WM_SB_STATE, kStateReady, true);
                return;
            }
            KESTRION_LOG(LogLevel::Debug, kLogArea,
                         "apply port settings: no answer on " + PortName(port) + ", rescanning");
        }
    } else if (!info) {
        // Nothing was known of this port: the new settings are remembered all the same, so
        // that the rescan probes the port with them rather than with the defaults.
        structMeterInfo fresh;
        fresh.model = record->model;
        fresh.transport = kMeterTransportSerial;
        fresh.port = port;
        CopyPortSettings(*record, fresh);
        RememberPortSettings(fresh);
        info = fresh;
    }

    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 "apply port settings: rescanning with the new settings of " + PortName(port));
    // Every path that did not return above rescans, which stops all meters. OnScan(0) subscribes
    // no window.
    OnScan(0);
    // Setting the state affects only the fallback record remembered below.
    if (info)
        info->state = kMeterStateNotIdentified;
    std::optional<structMeterInfo> now;
    {
        std::lock_guard lock(mutex_);
        // Meters are listed as soon as they are launched, so a meter probed on the port shows up
        // here before it has answered.
        for (const auto& meter : meters_) {
            const structMeterInfo candidate = meter->GetInfo();
            if (meter->HasConfigurableSerialPort() && candidate.port == port) {
                now = candidate;
                break;
            }
        }
    }
    if (now)
        RememberPortSettings(*now);
    else if (info && info->port == port)
        RememberPortSettings(*info);
}

void CSwitchBoard::OnTestPort(Payload payload) {
    const std::unique_ptr<structMeterInfo> record = payload.Take<structMeterInfo>();
    if (!record)
        return;
    // The port must be free for the test; the main frame rescans afterwards.
    ClearMeters();
    // The asking window travels in the record's owner field. A window that no longer exists gets
    // no result.
    const bool answered = TestPort(*record);
    KESTRION_LOG(LogLevel::Debug, kLogArea,
                 "port test of " + PortName(record->port) + ": " +
                     (answered ? "a meter answered" : "no meter answered"));
    const auto window = static_cast<EndpointId>(record->owner);
    if (window != 0 && IsWindow(window))
        PostMessage(window, WM_SB_TEST_RESULT, answered ? 1 : 0, 0);
}

// Runs on the switchboard thread without a meter thread. A second-generation meter is connected
// and then disconnected directly, and a first-generation one is identified on the port.
bool CSwitchBoard::TestPort(const structMeterInfo& record) {
    const auto port = static_cast<int>(record.port);
    if (secondGeneration.load()) {
        // The second-generation meter cannot work with 7 data bits on a serial port; the
        // settings dialog refuses that choice before it asks, and a request that still
        // carries it is answered "no meter" without opening the port.
        if (record.dataBits == DATABITS_7)
            return false;
        const std::unique_ptr<CTQ6Meter> meter = MakeSerialTq6Meter(port, record);
        if (!meter)
            return false;
        const bool connected = meter->Connect();
        meter->Disconnect();
        return connected;
    }
    CTQ4Meter meter;
    meter.SetPortSettings(record.baud, record.parity, record.dataBits, record.stopBits);
    const bool found = meter.Identify(port);
    // Only a first-generation meter that was found is disconnected.
    if (found)
        meter.Disconnect();
    return found;
}

// --- on the caller's thread ---------------------------------------------------------------

bool CSwitchBoard::WaitMeterReady(std::int64_t index) {
    // Runs on the caller's thread. It polls up to kReadyPolls times, kReadyPollPauseMs apart, and
    // gives up as soon as the meter leaves the list.
    if (state_.load() != kStateReady || index < 0)
        return false;
    std::shared_ptr<CMeter> meter;
    {
        std::lock_guard lock(mutex_);
        if (static_cast<std::size_t>(index) >= meters_.size())
            return false;
        meter = meters_[static_cast<std::size_t>(index)];
    }
    const auto stillListed = [&] {
        std::lock_guard lock(mutex_);
        return PositionLocked(meter) >= 0;
    };
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        // The meter reads its status whoever is told the answer; without a meter window the
        // switchboard takes it, as it takes the tick's polls.
        const EndpointId window = meter->MeterWindow();
        if (window != 0)
            PostThreadMessage(meter->ThreadId(), WM_METER_STATUS, 0,
                              static_cast<std::int64_t>(window));
        else
            PostThreadMessage(meter->ThreadId(), WM_METER_STATUS, thread_.Id(), 0);
        clock_->SleepMs(kReadyPollPauseMs);
        if (!stillListed())
            return false;
        // The loop stops early once the busy bit is clear. The final check still needs exact
        // standby, so a meter whose state is an error code with the busy bit clear returns false.
        if ((meter->GetInfo().state & kStateBusyBit) == 0)
            break;
    }
    return stillListed() && meter->GetInfo().state == kMeterStateStandby;
}

}  // namespace kestrion
