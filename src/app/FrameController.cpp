/*
 * Runs the main frame's side of meter discovery and connection settings on the user-interface
 * thread. It owns the switchboard, reaches the board's thread only through PostToBoard, and hears
 * back through messages to its own window that OnWindowMessage routes. A scan goes FindMeters,
 * StartScan (a worker thread that removes the meters and probes serial ports), OnProbeDone, then
 * the board's state and list messages, with scanning_ and scanStartSeen_ deciding when it has
 * ended. Meter windows are made by the host, kept by identity in windows_ and in creation order in
 * windowOrder_, and dropped before every new scan. The RS232 dialog's test and apply steps use two
 * timers and the record kept in rs232Record_.
 */
#include "app/FrameController.h"

#include <algorithm>
#include <set>
#include <utility>

#include "meters/DeviceSettings.h"
#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/RS232.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

constexpr char16_t kNoTransportText[] =
    u"Device search options are not set!. Select 'Meters->Search Options...' from the main "
    u"menu and make sure that at least one of 'Include RS232' or USB is selected.";
constexpr char16_t kNoTransportCaption[] = u"WARNING!";
constexpr char16_t kCloseWhileScanningText[] =
    u"Please wait while scanning is in progress. Would you like to close the application when "
    u"the scanning process ends?";
constexpr char16_t kCloseWhileScanningCaption[] = u"SCANNING IN PROGRESS...";
constexpr char16_t kTq6SevenBitsText[] = u"RS232 data size for TQ6 device can not be 7 bits!";
constexpr char16_t kConfigUpdated[] = u" Device updated, click OK to refresh...";
constexpr char16_t kConfigFailed[] =
    u" There was an error, while trying to set the device configuration! ";
constexpr char16_t kConfigCaption[] = u"USB DEVICE CONFIG.";

// After a device configuration, the meters are reserved and the scan follows this pause
// (a timer, so that the user-interface thread never sleeps).
constexpr int kFrameConfigPauseTimer = 5;
// One-shot: OnTimer kills it on its first firing, then drops the meter windows and scans.
constexpr std::int64_t kFrameConfigPauseMs = 100;

// Port 3 gives "COM3...".
std::u16string PortLabel(std::int64_t port) {
    return Sprintf("COM%u...", static_cast<unsigned>(port));
}

// The indicator of a scan result: red without meters, green when every meter is ready,
// red when none is ready and the chosen state says the meter cannot be reached, else
// yellow.
int IndicatorCode(const MeterDescriptions& list) {
    // The kept non-ready state is the first one met, replaced by a later state with a 0x3 bit when
    // the kept one has a 0xC bit. States {0, 0x4, 0x1} keep 0x1 with one meter ready, giving 3;
    // {0x1, 0x1} have none ready, giving 2; all zero gives 4.
    if (list.empty())
        return 2;
    std::size_t ready = 0;
    std::int64_t chosen = 0;
    for (const structMeterInfo& info : list) {
        if (info.state == 0) {
            ++ready;
            continue;
        }
        if (chosen == 0 || ((chosen & 0xC) != 0 && (info.state & 0x3) != 0))
            chosen = info.state;
    }
    if (chosen == 0)
        return 4;
    if (ready == 0 && (chosen & 0x3) != 0)
        return 2;
    return 3;
}

}  // namespace

// Tries each port from kFirstPort to kLastPort in turn, which is why StartScan runs it on the
// probe thread.
std::vector<std::u16string> ProbeSerialPortLabels() {
    std::vector<std::u16string> labels;
    for (int port = CPortMap::kFirstPort; port <= CPortMap::kLastPort; ++port) {
        if (RS232::Probe(port))
            labels.push_back(PortLabel(port));
    }
    return labels;
}

// The frame's window is opened on the dispatcher with this object as its handler, and the
// switchboard is given that window to answer to.
CFrameController::CFrameController(CWindowDispatcher& dispatcher, IFrameHost& host,
                                   std::shared_ptr<IClock> clock)
    : dispatcher_(dispatcher),
      host_(host),
      window_(dispatcher.Open(*this)),
      board_(std::make_unique<CSwitchBoard>(window_, std::move(clock))) {}

CFrameController::~CFrameController() {
    // Exit joins the probe and stops the board while the frame's window is still open; it does
    // nothing when it has run before.
    Exit();
    dispatcher_.Close(window_);
}

bool CFrameController::Start(bool firstScan) {
    // A second call does nothing; when the board fails to start, started_ stays false and Start
    // may be tried again.
    if (started_)
        return true;
    if (!board_->Start())
        return false;
    started_ = true;
    // The search dialog's model is filled from the board's options and the port names known so
    // far, before any scan refreshes them.
    portSearch_.Open(BoardSearchOptions(), portNames_);
    if (firstScan)
        FindMeters();
    host_.SetTimer(kFrameTickTimer, kFrameTickMs);
    return true;
}

void CFrameController::Exit() {
    if (exited_)
        return;
    exited_ = true;
    // The probe thread uses the board, so it is joined before the board stops.
    JoinProbe();
    host_.KillTimer(kFrameTickTimer);
    // The windows go first: a window that counts a delay down ends it, so no meter thread
    // waits on a window that is gone when the switchboard stops it.
    DropMeterWindows();
    board_->Exit();
}

void CFrameController::JoinProbe() {
    if (probe_.joinable())
        probe_.join();
}

// --- scans --------------------------------------------------------------------------------

void CFrameController::FindMeters() {
    // The transport warning comes first, even during a scan or a run, since with neither transport
    // no scan could find anything.
    if (!board_->includeSerial.load() && !board_->includeUsb.load()) {
        host_.Messages().ShowMessage(kNoTransportText, kNoTransportCaption, MessageIcon::Warning,
                                     MessageButtons::OkCancel);
        return;
    }
    // A scan already running is not restarted; the request is simply dropped.
    if (scanning_ || exited_ || RefusedDuringRun())
        return;
    StartScan();
}

// Shared guard: true, with the operator told the meters are busy, while the host reports a run in
// progress.
bool CFrameController::RefusedDuringRun() {
    if (!host_.RunInProgress())
        return false;
    host_.Messages().ShowMessage(kMetersBusyText, kMetersBusyCaption, MessageIcon::Warning,
                                 MessageButtons::Ok);
    return true;
}

void CFrameController::StartScan() {
    // scanStartSeen_ stays false until the board reports kStateScanning, so a Ready list that
    // arrives first does not end this scan.
    scanning_ = true;
    scanStartSeen_ = false;
    host_.MetersChanged(0, 0);
    // Removing the meters joins their threads, and the probe opens up to fifteen ports:
    // both run off the user-interface thread, which hears of the end by a message.
    JoinProbe();
    CSwitchBoard* board = board_.get();
    const EndpointId frame = window_;
    // Exit joins this thread before the board stops; the raw board pointer it holds relies on
    // that.
    probe_ = std::thread([board, frame] {
        board->RemoveAllMeters();
        PostMessage(frame, WM_FRAME_PROBE_DONE, 0, 0,
                    Payload::Make<std::vector<std::u16string>>(ProbeSerialPortLabels()));
    });
}

void CFrameController::OnProbeDone(std::vector<std::u16string> ports) {
    // The thread has posted its last message, so this join returns promptly.
    JoinProbe();
    portNames_ = std::move(ports);
    // The new port names reach the search dialog, and the old meters' windows go before the board
    // is asked to scan, replying to the frame's window.
    portSearch_.Open(BoardSearchOptions(), portNames_);
    meterNames_.clear();
    DropMeterWindows();
    PostToBoard(WM_SB_SCAN, 0, static_cast<std::int64_t>(window_));
}

void CFrameController::OnScanState(std::uint64_t state) {
    switch (state) {
        case CSwitchBoard::kStateScanning:
            scanning_ = true;
            scanStartSeen_ = true;
            statusBar_.Show(1, 0);
            host_.MetersChanged(0, 0);
            break;
        // A board that has never scanned is asked again at once; the list stays empty until it
        // answers.
        case CSwitchBoard::kStateNeverScanned:
            scanning_ = false;
            meterNames_.clear();
            host_.MetersChanged(0, 0);
            PostToBoard(WM_SB_SCAN, 0, static_cast<std::int64_t>(window_));
            break;
        default:
            // "Ready" may come at once while the scan still counts down for late answers;
            // the scan has ended when the list its finish sends arrives.
            break;
    }
}

void CFrameController::OnScanList(const MeterDescriptions* list, std::uint64_t state) {
    const MeterDescriptions empty;
    const MeterDescriptions& meters = list != nullptr ? *list : empty;
    // Only a Ready list after the board was seen scanning ends the scan; any other list just
    // refreshes names and windows.
    const bool scanEnds = scanning_ && scanStartSeen_ && state == CSwitchBoard::kStateReady;
    if (scanEnds)
        scanning_ = false;

    lastList_ = meters;
    meterNames_.clear();
    std::set<std::uint64_t> present;
    for (const structMeterInfo& info : meters) {
        meterNames_.push_back(FormatMeterDescription(info));
        present.insert(info.identity);
        // An open window of a listed meter is sent its fresh description.
        if (CMeterWindowModel* window = FindMeterWindow(info.identity))
            PostMessage(window->Window(), WM_FRAME_METER_INFO, 0, 0,
                        Payload::Make<structMeterInfo>(info));
    }
    // A meter that left the list between scans (unplugged) keeps its window, greyed, until
    // the next scan.
    if (!scanning_ && state == CSwitchBoard::kStateReady) {
        for (const auto& [identity, window] : windows_) {
            if (present.count(identity) == 0)
                window->MarkLost();
        }
    }
    // Show tells whether the indicator change should beep; with no beep the host gets zero
    // frequency and duration.
    const bool beep = statusBar_.Show(IndicatorCode(meters), meters.size());
    host_.MetersChanged(beep ? statusBar_.Display().beepHz : 0,
                        beep ? statusBar_.Display().beepMs : 0);
}

// --- meter windows ------------------------------------------------------------------------

std::vector<CMeterWindowModel*> CFrameController::MeterWindows() const {
    // Windows come back in creation order, skipping identities without a window.
    std::vector<CMeterWindowModel*> list;
    for (const std::uint64_t identity : windowOrder_) {
        if (CMeterWindowModel* window = FindMeterWindow(identity))
            list.push_back(window);
    }
    return list;
}

CMeterWindowModel* CFrameController::FindMeterWindow(std::uint64_t identity) const {
    const auto found = windows_.find(identity);
    return found == windows_.end() ? nullptr : found->second;
}

// The first window in creation order whose meter number matches wins.
CMeterWindowModel* CFrameController::WindowOfNumber(std::int64_t number) const {
    for (const std::uint64_t identity : windowOrder_) {
        CMeterWindowModel* window = FindMeterWindow(identity);
        if (window != nullptr && window->Number() == number)
            return window;
    }
    return nullptr;
}

void CFrameController::OnMeterFound(std::int64_t number, std::int64_t model,
                                    std::uint64_t identity) {
    // Numbers outside 1 to 65534 are ignored, the range each handler here accepts.
    if (number <= 0 || number >= 65535)
        return;
    // A meter found again gets a new window; the old one for the same identity is destroyed first.
    DropMeterWindow(identity);
    CMeterWindowModel* window = host_.CreateMeterWindow(model, number, identity);
    if (window != nullptr) {
        windows_[identity] = window;
        windowOrder_.push_back(identity);
    }
    // The board is told even when the host made no window, with window 0, so it still hears an
    // answer for this meter.
    PostToBoard(WM_SB_SET_METER_WINDOW, window != nullptr ? window->Window() : 0, number,
                Payload::Make<structMeterRef>(identity));
}

void CFrameController::DropMeterWindow(std::uint64_t identity) {
    const auto found = windows_.find(identity);
    if (found == windows_.end())
        return;
    CMeterWindowModel* window = found->second;
    // The window leaves both map and order before the host destroys it, so no lookup can return it
    // afterwards.
    windows_.erase(found);
    windowOrder_.erase(std::remove(windowOrder_.begin(), windowOrder_.end(), identity),
                       windowOrder_.end());
    host_.DestroyMeterWindow(*window);
}

void CFrameController::DropMeterWindows() {
    while (!windowOrder_.empty()) DropMeterWindow(windowOrder_.front());
    // UART askers are forgotten too, so a later reply finds no stale window to go to.
    uartAskers_.clear();
}

void CFrameController::OpenMeter(std::size_t i) {
    // The index must name a listed meter and fit the menu's meter id range; otherwise nothing is
    // sent.
    if (i < meterNames_.size() && static_cast<int>(i) <= kIdLastMeter - kIdFirstMeter)
        PostToBoard(WM_SB_OPEN_METER, i, static_cast<std::int64_t>(window_));
}

void CFrameController::OnMeterInfo(std::int64_t number, std::uint64_t identity, Payload payload) {
    const auto* info = payload.Get<structMeterInfo>();
    if (number <= 0 || number >= 65535 || info == nullptr)
        return;
    // Identity 0 falls back to finding the window by meter number.
    CMeterWindowModel* window = identity != 0 ? FindMeterWindow(identity) : WindowOfNumber(number);
    if (window == nullptr)
        return;
    PostMessage(window->Window(), WM_FRAME_METER_INFO, 0, 0, Payload::Make<structMeterInfo>(*info));
    host_.ShowMeterWindow(*window);
}

void CFrameController::OnPortSetting(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam,
                                     Payload payload) {
    if (wParam > 0xFFFF) {
        // The switchboard refused (the meter's number in the high word, its code in the low
        // one): the meter was not reserved for us, so nothing is released -- a release
        // would take the meter from a report window that holds it. The asking window hears
        // "no letter" and can ask again.
        const auto number = static_cast<std::int64_t>(wParam >> 16);
        // wParam 0x00030005 names meter 3; its waiting asker gets an empty setting and is
        // forgotten, and a refusal for a meter nobody asked about is dropped.
        const auto asker = uartAskers_.find(number);
        if (asker != uartAskers_.end()) {
            PostMessage(asker->second, WM_FRAME_PORT_SETTING, 0, 0,
                        Payload::Make<structPortSetting>());
            uartAskers_.erase(asker);
        }
        return;
    }
    const auto number = static_cast<std::int64_t>(wParam);
    if (number > 0 && number < 65535 && payload) {
        EndpointId target = 0;
        // A non-zero lParam carries a meter's identity and its window is preferred; then the
        // window that asked, then the first window with that number.
        if (lParam != 0) {
            if (CMeterWindowModel* window = FindMeterWindow(static_cast<std::uint64_t>(lParam)))
                target = window->Window();
        }
        if (target == 0) {
            const auto asker = uartAskers_.find(number);
            if (asker != uartAskers_.end())
                target = asker->second;
            else if (CMeterWindowModel* window = WindowOfNumber(number))
                target = window->Window();
        }
        if (target != 0)
            PostMessage(target, WM_FRAME_PORT_SETTING, 0, 0, std::move(payload));
    }
    // The asker is forgotten whether or not the answer could be delivered, and the message goes
    // back to the board with the same wParam.
    uartAskers_.erase(number);
    PostToBoard(id, wParam);
    // After a letter was written, the meter is asked for it again, so the window shows
    // what the meter now holds.
    if (id == WM_METER_UART_SET)
        PostToBoard(WM_METER_GET_UART, wParam, static_cast<std::int64_t>(window_));
}

void CFrameController::OnConfigResult(std::int64_t code) {
    host_.Messages().ShowMessage(code == kConfigWritten ? kConfigUpdated : kConfigFailed,
                                 kConfigCaption, MessageIcon::None, MessageButtons::Ok);
    // Every meter is reserved while the pause timer runs; the timer's handler then drops the
    // windows and scans.
    board_->ReserveAllMeters();
    host_.SetTimer(kFrameConfigPauseTimer, kFrameConfigPauseMs);
}

// --- closing ------------------------------------------------------------------------------

bool CFrameController::RequestClose() {
    // While scanning this always returns false; the first Yes arms a timer that closes the frame
    // once the scan ends, and later requests do not ask again.
    if (scanning_) {
        if (!closePending_ &&
            host_.Messages().ShowMessage(kCloseWhileScanningText, kCloseWhileScanningCaption,
                                         MessageIcon::Question,
                                         MessageButtons::YesNo) == MessageAnswer::Yes) {
            closePending_ = true;
            host_.SetTimer(kFrameClosePendingTimer, kFrameClosePendingMs);
        }
        return false;
    }
    // Closing after the scan has ended, the armed timer is no longer needed.
    if (closePending_) {
        host_.KillTimer(kFrameClosePendingTimer);
        closePending_ = false;
    }
    return true;
}

void CFrameController::OnTimer(int id) {
    switch (id) {
        case kFrameTickTimer:
            PostToBoard(WM_SB_TICK);
            break;
        // The test got no answer in time: both test timers stop and the dialog shows message index
        // 2.
        case kFrameTestTimeoutTimer:
            host_.KillTimer(kFrameTestTimeoutTimer);
            host_.KillTimer(kFrameTestProgressTimer);
            rs232_.SetMessageIndex(2);
            rs232_.HideProgress();
            host_.RefreshRs232Dialog();
            break;
        case kFrameTestProgressTimer:
            rs232_.AnimateProgress();
            host_.RefreshRs232Dialog();
            break;
        case kFrameClosePendingTimer:
            // Keeps firing while the scan runs; only the first tick after it ends closes the
            // frame.
            if (!scanning_) {
                host_.KillTimer(kFrameClosePendingTimer);
                closePending_ = false;
                host_.CloseNow();
            }
            break;
        case kFrameConfigPauseTimer:
            host_.KillTimer(kFrameConfigPauseTimer);
            DropMeterWindows();
            PostToBoard(WM_SB_SCAN, 0, static_cast<std::int64_t>(window_));
            break;
        default:
            break;
    }
}

// --- search options and RS232 -------------------------------------------------------------

structSearchChoice CFrameController::BoardSearchOptions() const {
    // Braced in the field order of structSearchChoice: includeUsb, includeSerial,
    // secondGeneration, portLimit; reordering either side swaps the options.
    return structSearchChoice{board_->includeUsb.load(), board_->includeSerial.load(),
                              board_->secondGeneration.load(), board_->portLimit.load()};
}

void CFrameController::CopySearchOptions(const structSearchChoice& choice) {
    board_->secondGeneration.store(choice.secondGeneration);
    board_->includeUsb.store(choice.includeUsb);
    board_->includeSerial.store(choice.includeSerial);
    board_->portLimit.store(choice.portLimit);
}

void CFrameController::OpenSearchOptions() {
    portSearch_.Open(BoardSearchOptions(), portNames_);
    host_.ShowPortSearchDialog(true);
}

void CFrameController::CloseSearchOptions(bool ok) {
    // Cancel leaves the board's options as they were.
    if (ok)
        CopySearchOptions(portSearch_.Choice());
    host_.ShowPortSearchDialog(false);
}

void CFrameController::OpenPortSettings(int port) {
    if (port <= 0)
        return;
    // The search dialog's current choice is copied to the board first, so its second-generation
    // flag decides the defaults below even without OK.
    host_.ShowPortSearchDialog(false);
    CopySearchOptions(portSearch_.Choice());

    structMeterInfo record;
    record.port = port;
    record.transport = kMeterTransportSerial;
    std::u16string text = PortLabel(port);
    // A second-generation port starts from a fixed TQ6 line setting; a first-generation one takes
    // the settings the board holds for the port and, when the board reports some, the caption
    // describes them.
    if (portSearch_.Choice().secondGeneration) {
        record.model = kMeterModelTQ6;
        record.baud = BAUD_9600;
        record.dataBits = DATABITS_8;
        record.parity = PARITY_NONE;
        record.stopBits = STOPBITS_20;
    } else {
        record.model = kMeterModelTQ4;
        if (board_->GetPortSettings(port, record, false) != 0)
            text = FormatMeterDescription(record);
    }
    rs232_.Fill(text, record);
    rs232Record_ = record;
    // A new dialog starts with no successful test, so Apply will not remember settings that were
    // not tested.
    testSucceeded_ = false;
    rs232_.SetMessageIndex(0);
    rs232_.HideProgress();
    host_.ShowRs232Dialog(true);
}

void CFrameController::TestConnection() {
    if (rs232_.ProgressVisible())
        return;  // a test runs: its result or its time-out comes first
    if (RefusedDuringRun())
        return;
    // The check uses the data bits chosen in the dialog, not the stored record.
    if (rs232Record_.model == kMeterModelTQ6 && rs232_.DataBitsCode() == DATABITS_7) {
        host_.Messages().ShowMessage(kTq6SevenBitsText, u"ERROR", MessageIcon::Error,
                                     MessageButtons::Ok);
        return;
    }
    // Line settings come from the dialog, model, transport and port from the stored record; the
    // frame's window owns the test so its result comes back here.
    auto record = std::make_unique<structMeterInfo>();
    rs232_.ApplyTo(*record);
    record->model = rs232Record_.model;
    record->transport = rs232Record_.transport;
    record->port = rs232Record_.port;
    record->owner = window_;
    host_.SetTimer(kFrameTestProgressTimer, kFrameTestProgressMs);
    host_.SetTimer(kFrameTestTimeoutTimer, kFrameTestTimeoutMs);
    rs232_.StartProgress();
    PostToBoard(WM_SB_TEST_PORT, 0, 0, Payload::Owned(std::move(record)));
    rs232_.SetMessageIndex(1);
    // The test holds the port, so the list is emptied and a rescan is owed until Apply or Cancel
    // settles it.
    meterNames_.clear();
    rescanPending_ = true;
    host_.RefreshRs232Dialog();
    host_.MetersChanged(0, 0);
}

void CFrameController::OnTestResult(bool success) {
    // Both timers stop before they can show a time-out for a test that has answered.
    testSucceeded_ = success;
    host_.KillTimer(kFrameTestTimeoutTimer);
    host_.KillTimer(kFrameTestProgressTimer);
    rs232_.SetCaption(success ? FormatMeterDescription(rs232Record_)
                              : PortLabel(rs232Record_.port));
    rs232_.SetMessageIndex(success ? 3 : 4);
    rs232_.HideProgress();
    host_.RefreshRs232Dialog();
}

void CFrameController::CloseRs232(bool ok) {
    if (ok && RefusedDuringRun())
        return;  // the dialog stays open: its settings can be applied after the run
    host_.ShowRs232Dialog(false);
    // OK applies the settings; Cancel pays the rescan a test left owed. Either way the search
    // dialog shows again.
    if (ok) {
        ApplyRs232();
    } else {
        if (rescanPending_)
            FindMeters();
        rescanPending_ = false;
    }
    host_.ShowPortSearchDialog(true);
}

void CFrameController::ApplyRs232() {
    auto record = std::make_unique<structMeterInfo>();
    record->port = rs232Record_.port;
    record->transport = kMeterTransportSerial;
    // State 0 marks a tested port and -1 an untested one; the record is then filled from the
    // board's settings for the port.
    record->state = testSucceeded_ ? 0 : -1;
    const std::uint64_t entry = board_->GetPortSettings(record->port, *record, false);
    structMeterInfo remembered;
    const bool hasRemembered = board_->FindPortSettings(record->port, remembered);
    // Nothing changed in the dialog: nothing is sent, only an owed rescan runs.
    if (!rs232_.Changed()) {
        if (rescanPending_)
            FindMeters();
        rescanPending_ = false;
        return;
    }
    rs232_.ApplyTo(*record);
    // Settings are remembered only for a port with none remembered yet, and only after a
    // successful test.
    if (!hasRemembered && testSucceeded_)
        board_->RememberPortSettings(*record);
    PostToBoard(WM_SB_APPLY_PORT, entry, 0, Payload::Owned(std::move(record)));
    // Applying reconnects the port's meter; a rescan asked for by the test is not owed any
    // more (it would otherwise start at the next Cancel of this dialog).
    rescanPending_ = false;
}

// --- messages -----------------------------------------------------------------------------

void CFrameController::PostToBoard(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam,
                                   Payload payload) {
    // After Exit every message to the board is dropped, since its thread has stopped.
    if (!exited_)
        PostThreadMessage(board_->ThreadId(), id, wParam, lParam, std::move(payload));
}

void CFrameController::OnWindowMessage(EndpointId, Message& message) {
    switch (message.id) {
        case WM_FRAME_PROBE_DONE: {
            // A missing payload counts as no serial ports found.
            auto ports = message.payload.Take<std::vector<std::u16string>>();
            OnProbeDone(ports ? std::move(*ports) : std::vector<std::u16string>{});
            break;
        }
        case WM_SB_SCAN:
        case WM_SB_SUBSCRIBE:
            // A dialog that needs the meter list (the wizard's hardware page).
            if (message.id == WM_SB_SCAN && RefusedDuringRun())
                break;
            // Only a scan is refused during a run; the reply window in lParam must still exist, or
            // the request is dropped.
            if (message.lParam != 0 && IsWindow(static_cast<EndpointId>(message.lParam)))
                PostToBoard(message.id, 0, message.lParam);
            break;
        case WM_SB_APPLY_PORT:
        case WM_METER_WRITE_CONFIG:
            // Both change a meter's connection under whatever runs on it.
            if (RefusedDuringRun())
                break;
            PostToBoard(message.id, message.wParam, message.lParam, std::move(message.payload));
            break;
        case WM_SB_METER_MEASURE:
            PostToBoard(message.id, message.wParam, message.lParam, std::move(message.payload));
            break;
        case WM_METER_GET_UART:
        case WM_METER_SET_UART: {
            // GET carries the meter number in wParam, SET in its high word; the asker is
            // remembered and the board answers the frame, which passes the reply on in
            // OnPortSetting.
            const std::int64_t number = message.id == WM_METER_GET_UART
                                            ? static_cast<std::int64_t>(message.wParam)
                                            : static_cast<std::int64_t>(message.wParam >> 16);
            if (message.lParam != 0)
                uartAskers_[number] = static_cast<EndpointId>(message.lParam);
            PostToBoard(message.id, message.wParam, static_cast<std::int64_t>(window_));
            break;
        }
        case WM_SB_TEST_PORT:
            TestConnection();
            break;
        case WM_SB_TEST_RESULT:
            OnTestResult(message.wParam != 0);
            break;
        case WM_FRAME_RS232_CLOSED:
            // Only wParam 1 counts as OK; any other value closes as Cancel.
            CloseRs232(message.wParam == 1);
            break;
        case WM_FRAME_PORT_SETTINGS:
            // Only the low 16 bits carry the port.
            OpenPortSettings(static_cast<int>(message.wParam & 0xFFFF));
            break;
        case WM_FRAME_SEARCH_CLOSED:
            CloseSearchOptions(message.wParam == 1);
            break;
        case WM_SB_METER_FOUND: {
            const auto* ref = message.payload.Get<structMeterRef>();
            OnMeterFound(static_cast<std::int64_t>(message.wParam), message.lParam,
                         ref != nullptr ? ref->identity : 0);
            break;
        }
        case WM_SB_STATE:
            OnScanState(message.wParam);
            break;
        case WM_SB_LIST:
            OnScanList(message.payload.Get<MeterDescriptions>(), message.wParam);
            break;
        case WM_SB_METER_INFO:
            OnMeterInfo(static_cast<std::int64_t>(message.wParam),
                        static_cast<std::uint64_t>(message.lParam), std::move(message.payload));
            break;
        case WM_METER_CONFIG_RESULT:
            OnConfigResult(message.lParam);
            break;
        case WM_SB_METER_UART:  // also WM_METER_UART and a refusal of WM_METER_GET_UART
        case WM_METER_UART_SET:
            OnPortSetting(message.id, message.wParam, message.lParam, std::move(message.payload));
            break;
        default:
            break;
    }
}

}  // namespace kestrion
