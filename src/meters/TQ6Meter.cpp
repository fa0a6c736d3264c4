/*
 * Drives a second-generation meter over an IConnection from its own message thread; the meter is
 * USB by default, or serial when built by MakeSerialTq6Meter. Every exchange is a transaction.
 * Transact builds a command packet, marks it as transaction_ and submits it. It then either waits
 * for the packet's done event or, when given a completion thread, returns and leaves the finish to
 * OnPacketDone via WM_METER_PACKET_DONE, which is how measurements run. ParseReply turns a
 * finished packet into state, last error, texts, readings or port-letter messages. mutex_ guards
 * connection_, transaction_ and portSetting_.
 */
#include "meters/TQ6Meter.h"

#include <utility>

#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/Rs232Connection.h"

namespace kestrion {

namespace {

// No connection error: none at all, or a condition the meter flagged.
bool IsGoodSecondGenError(int error) {
    return error == kConnectionNoError || error == kStatusMeterFlagged;
}

}  // namespace

std::unique_ptr<CTQ6Meter> MakeSerialTq6Meter(int port, const structMeterInfo& settings) {
    // The connection is started before any meter exists; if it will not start, it is stopped again
    // and no meter is returned.
    auto connection = std::make_unique<CRs232Connection>();
    connection->SetPortSettings(port, settings.baud, settings.parity, settings.dataBits,
                                settings.stopBits);
    if (connection->Start() != kConnectionSuccess) {
        connection->Stop();
        return nullptr;
    }
    auto meter = std::make_unique<CTQ6Meter>(std::move(connection));
    // The constructor marks a meter as USB, so the info is rewritten with the serial port and its
    // settings; SetInfo keeps the meter number.
    structMeterInfo info = meter->GetInfo();
    info.model = kMeterModelTQ6;
    info.transport = kMeterTransportSerial;
    info.port = port;
    info.baud = settings.baud;
    info.dataBits = settings.dataBits;
    info.parity = settings.parity;
    info.stopBits = settings.stopBits;
    meter->SetInfo(info);
    return meter;
}

CTQ6Meter::CTQ6Meter(std::unique_ptr<IConnection> connection, std::shared_ptr<IClock> clock)
    : CMeter(std::move(clock), "TQ6Meter"), connection_(std::move(connection)) {
    EditInfo([](structMeterInfo& info) {
        info.model = kMeterModelTQ6;
        info.transport = kMeterTransportUsb;
        info.state = kMeterStateNotIdentified;
        info.port = -1;
        info.owner = 0;
    });
}

CTQ6Meter::~CTQ6Meter() {
    EndThread();  // cuts a transaction wait short; the thread is gone afterwards
    // The connection is taken out under the lock but stopped outside it, so no other thread waits
    // on mutex_ while Stop runs.
    std::shared_ptr<IConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
    }
    if (connection)
        connection->Stop();
}

std::shared_ptr<IConnection> CTQ6Meter::Connection() const {
    // Returns a shared copy, so the caller's connection stays alive even if Disconnect or the
    // destructor resets connection_ meanwhile.
    std::lock_guard lock(mutex_);
    return connection_;
}

bool CTQ6Meter::IsSerial() const {
    return GetInfo().transport == kMeterTransportSerial;
}

bool CTQ6Meter::AnsweredConnect(std::int64_t outcome) const {
    // An outcome of 1 is the lParam OnConnect posts when Connect succeeded; a condition the meter
    // flagged still counts as answered.
    return outcome == 1 && IsGoodSecondGenError(LastError());
}

bool CTQ6Meter::StaysListedAfterScan() const {
    return IsGoodSecondGenError(LastError());
}

std::int64_t CTQ6Meter::IdentifiedNumber() const {
    const std::u16string text = GetInfo().texts[kMeterTextSerialNumber];
    // Reads the serial-number text as a meter number: leading spaces and tabs, an optional sign,
    // then digits up to the first other character. " 42A" gives 42; "70000" passes 0xFFFF at its
    // fifth digit and, like an empty text, "0" or "-5", is not numeric. The check inside the loop
    // also keeps value from overflowing on long digit runs.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0xFFFF)
            return kMeterNumberNotNumeric;
    }
    if (negative || value < 1)
        return kMeterNumberNotNumeric;
    return value;
}

structPortSetting CTQ6Meter::GetPortSetting() const {
    std::lock_guard lock(mutex_);
    return portSetting_;
}

void CTQ6Meter::SetTransaction(std::shared_ptr<structMeterPacket> packet) {
    std::lock_guard lock(mutex_);
    transaction_ = std::move(packet);
}

void CTQ6Meter::ClearTransaction(const std::shared_ptr<structMeterPacket>& packet) {
    std::lock_guard lock(mutex_);
    // Only the packet still marked is cleared, so a late clear for a transaction given up on
    // cannot drop a newer one.
    if (transaction_ == packet)
        transaction_.reset();
}

int CTQ6Meter::StopThread() {
    SetStopping();
    if (IsConnected())
        Disconnect();
    // Does not wait for the thread to end; the result is only QuitThread's.
    return QuitThread() ? 1 : 0;
}

void CTQ6Meter::SetInfo(const structMeterInfo& info) {
    const std::int64_t number = MeterNumber();
    EditInfo([&](structMeterInfo& own) {
        own = info;
        // The meter number stays this meter's own, whatever the given info holds.
        own.number = number;
    });
}

bool CTQ6Meter::IsConnected() const {
    const auto connection = Connection();
    return connection && connection->IsConnected();
}

bool CTQ6Meter::RequestStatus() {
    const auto connection = Connection();
    // Fails without any transaction unless the connection's WaitIdle(false) returns 0.
    if (!connection || connection->WaitIdle(false) != 0)
        return false;
    return Transact(static_cast<int>(Tq6Transaction::ReadStatus), 0, {});
}

bool CTQ6Meter::Connect() {
    if (IsConnected())
        Disconnect();
    connected_.store(false);
    // Texts and port letter from an earlier connection are cleared before anything is asked of the
    // meter.
    EditInfo([](structMeterInfo& info) {
        for (auto& text : info.texts) text.clear();
    });
    {
        std::lock_guard lock(mutex_);
        portSetting_ = structPortSetting{};
    }
    const auto connection = Connection();
    if (!connection)
        return false;
    if (connection->Connect() < 0) {
        // The reason goes back with WM_METER_CONNECTED.
        const int code = connection->GetErrorCode();
        // A connection that reports no error code leaves the previous last error in place.
        if (code != kConnectionNoError)
            lastError_.store(code);
        return false;
    }
    // A failed ping does not end the attempt: the texts are still read, but connected_ stays
    // false, so Connect returns false even when the texts arrive.
    if (Transact(static_cast<int>(Tq6Transaction::Ping), 0, {})) {
        connected_.store(true);
        Pause(kConnectPauseMs);
    }
    structDeviceSettings texts;
    if (!Transact(static_cast<int>(Tq6Transaction::ReadTexts), 0, {nullptr, &texts})) {
        ready_.store(false);
        return false;
    }
    Pause(kConnectPauseMs);
    identified_.store(true);
    ready_.store(true);
    // The outcome is ignored; a reply is posted by ParseReply to the window in portSetting_, which
    // was just reset to its default.
    Transact(static_cast<int>(Tq6Transaction::ReadPortLetter), 0, {});
    return connected_.load() && ready_.load();
}

bool CTQ6Meter::Disconnect() {
    std::shared_ptr<structMeterPacket> packet;
    {
        std::lock_guard lock(mutex_);
        packet = transaction_;
    }
    if (packet) {
        // Cancels the transaction in flight and gives it kDisconnectWaitMs to end before the
        // connection is shut.
        packet->cancelEvent.Set();
        if (packet->doneEvent.Wait(kDisconnectWaitMs)) {
            // The meter thread may be waiting for the same end: leave it visible.
            packet->doneEvent.Set();
        } else {
            // It did not end: the mark is dropped only if nothing replaced it, and in that case a
            // further kDisconnectWaitMs passes before the connection is shut.
            bool cleared = false;
            {
                std::lock_guard lock(mutex_);
                if (transaction_ == packet) {
                    transaction_.reset();
                    cleared = true;
                }
            }
            if (cleared)
                Clock().SleepMs(kDisconnectWaitMs);
        }
    }
    const auto connection = Connection();
    if (connection) {
        // connection_ stays set only when both Disconnect and Stop fail; otherwise the connection
        // is stopped, and it is dropped if connection_ still holds it.
        if (connection->Disconnect() < 0 && connection->Stop() < 0) {
            connected_.store(false);
            ready_.store(false);
            return false;
        }
        // Stopped here, freed when the last user lets go (the meter thread may still hold
        // it for a moment while its own wait ends).
        connection->Stop();
        std::lock_guard lock(mutex_);
        if (connection_ == connection)
            connection_.reset();
    }
    connected_.store(false);
    ready_.store(false);
    // Both paths return false.
    return false;
}

bool CTQ6Meter::WaitDone(structMeterPacket& packet, std::int64_t ms) {
    // True only when the done event ended the wait; the stop event or the time-out give false.
    return CEvent::WaitAny({&packet.doneEvent, &StopEvent()}, ms) == 0;
}

bool CTQ6Meter::Transact(int type, EndpointId completionThread,
                         const structTransactionTarget& target) {
    const auto connection = Connection();
    if (!connection || !connection->IsConnected())
        return false;
    // One transaction at a time: a connection still busy fails this one with kErrorBusy instead of
    // queueing it.
    if (!connection->IsIdle()) {
        lastError_.store(kErrorBusy);
        return false;
    }
    auto packet = std::make_shared<structMeterPacket>();
    // The stored port letter goes into the command, which is why OnSetPortLetter stores it before
    // transacting.
    const structPortSetting letter = GetPortSetting();
    if (!BuildTq6Command(type, target.request, target.settings, &letter, *packet))
        return false;
    packet->completionThread = completionThread;
    packet->doneEvent.Reset();
    packet->cancelEvent.Reset();
    // Marked before Submit so Disconnect can cancel it, and OnPacketDone can match it, from the
    // moment the transport holds it.
    SetTransaction(packet);
    if (connection->Submit(packet) < 0) {
        const int code = connection->GetErrorCode();
        lastError_.store(code == kConnectionNoError ? kErrorBusy : code);
        ClearTransaction(packet);
        return false;
    }
    if (completionThread != 0)
        return true;  // the mark stays until WM_METER_PACKET_DONE

    const bool serial = IsSerial();
    // The first wait is the packet's own duration plus kReplyMarginMs; a 2000 ms packet waits 2000
    // + kReplyMarginMs.
    bool ended = WaitDone(*packet, static_cast<std::int64_t>(packet->duration) + kReplyMarginMs);
    // After a time-out, a connection that turns idle gets one more check of the done event without
    // waiting. A still-busy one gets a further wait, then a cancel and a last wait, each with
    // separate serial and USB limits. A stop skips all of this.
    if (!ended && !Stopping()) {
        connection->WaitIdle(true);
        if (connection->IsIdle()) {
            ended = packet->doneEvent.Wait(0);  // it ended just after the wait gave up
        } else {
            ended = WaitDone(*packet, serial ? kSerialBusyWaitMs : kUsbBusyWaitMs);
            if (!ended && !Stopping()) {
                packet->cancelEvent.Set();
                ended = WaitDone(*packet, serial ? kSerialCancelWaitMs : kUsbCancelWaitMs);
            }
        }
    }
    // After a stop the result is false and no error of its own is recorded.
    bool result = false;
    if (ended) {
        connection->WaitIdle(true);
        result = ParseReply(*packet, target);
    } else if (!Stopping()) {
        // The transport never finished the packet: nothing came back to parse, and the
        // packet is left to the transport, which still holds it.
        lastError_.store(kErrorNotResponding);
    }
    ClearTransaction(packet);
    return result;
}

bool CTQ6Meter::ParseReply(const structMeterPacket& packet, const structTransactionTarget& target) {
    const std::uint8_t code = packet.command[0];
    if (code == kTq6CodeMeasure && packet.checksumFailed.load()) {
        // The reading arrived damaged: it is no reading, and the flags the packet carries are
        // the host's verdict rather than the meter's state.
        lastError_.store(kErrorReceivedBuffer);
        return false;
    }
    // A ping's reply leaves state and last error as they were; any other reply sets the state from
    // its acknowledgement flags and the last error from its status.
    if (code != kTq6CodePing) {
        SetState(packet.ackFlags.load());
        lastError_.store(packet.status.load());
    }
    const int error = lastError_.load();
    if (error != kConnectionNoError && error != kStatusMeterFlagged)
        return false;
    switch (code) {
        case kTq6CodeReadTexts: {
            structMeterInfo info;
            // The texts are replaced inside the info edit and copied out, so the settings below
            // are filled without holding it.
            EditInfo([&](structMeterInfo& own) {
                for (auto& text : own.texts) text.clear();
                ApplyTq6DeviceTexts(packet.replyData.data(), own.texts);
                info.texts = own.texts;
            });
            if (target.settings != nullptr) {
                target.settings->model = info.texts[kMeterTextModel];
                target.settings->serialNumber = info.texts[kMeterTextSerialNumber];
                target.settings->hardwareVersion = info.texts[kMeterTextHardwareVersion];
                target.settings->softwareVersion = info.texts[kMeterTextSoftwareVersion];
                target.settings->technicianName = info.texts[kMeterTextTechnician];
                target.settings->loaderVersion = info.texts[kMeterTextLoaderVersion];
            }
            break;
        }
        case kTq6CodeMeasure:
            if (target.request != nullptr) {
                target.request->meterFlags = packet.ackFlags.load();
                const CGreat reading = Tq6ReadingFromReply(packet.replyData.data());
                // A reading the meter marks invalid adds no result, yet the transaction still
                // succeeds, with the flagged status as last error.
                if (reading.IsValid())
                    target.request->results.push_back(MakeReading(reading, target.request->kind));
                else
                    lastError_.store(kStatusMeterFlagged);
            }
            break;
        case kTq6CodeReadPortLetter: {
            structPortSetting record;
            {
                std::lock_guard lock(mutex_);
                // The letter is decoded from the first reply byte and posted, together with the
                // asking window's record, to that window.
                portSetting_.letter = Tq6PortLetter(packet.replyData[0]);
                record = portSetting_;
            }
            PostMessage(record.window, WM_METER_UART, CodeParam(MeterNumber()), 0,
                        Payload::Make<structPortSetting>(record));
            break;
        }
        case kTq6CodeWritePortLetter: {
            const structPortSetting record = GetPortSetting();
            PostMessage(record.window, WM_METER_UART_SET, CodeParam(MeterNumber()), 0,
                        Payload::Make<structPortSetting>(record));
            break;
        }
        default:
            break;
    }
    return true;
}

void CTQ6Meter::OnMeasure(std::unique_ptr<structMeterRequest> request) {
    if (!request)
        return;
    request->status = kConnectionNoError;
    // Without a connection the request goes straight back with kResultNotConnected, and the meter
    // window hears of the failure.
    if (!IsConnected()) {
        const EndpointId requester = request->window;
        PostMessage(requester, WM_METER_RESULT, static_cast<std::uint64_t>(kResultNotConnected), 0,
                    Payload::Owned(std::move(request)));
        PostToMeterWindow(WM_METER_IDLE, kIdleFailed, kErrorNotOpened);
        return;
    }
    PostToMeterWindow(WM_METER_BUSY, 0, 0);
    // The request is the target of the transaction until WM_METER_PACKET_DONE comes back
    // (on this thread, so never before this call returns). A request refused here leaves
    // the one in progress alone.
    const auto type = static_cast<int>(Tq6Transaction::Measure);
    // Completion is posted to this thread, so the request is parked in pendingRequest_ until
    // OnPacketDone takes it.
    if (Transact(type, ThreadId(), {request.get(), nullptr})) {
        pendingRequest_ = std::move(request);
        return;
    }
    auto failed = std::move(request);
    const int code = lastError_.load();
    // The refused request carries the error both in its status and in the result word posted to
    // its requester.
    failed->status = code;
    PostToMeterWindow(WM_METER_IDLE, kIdleFailed, code);
    const EndpointId requester = failed->window;
    PostMessage(requester, WM_METER_RESULT, MakeResultWord(MeterNumber(), code), 0,
                Payload::Owned(std::move(failed)));
    if (code == kErrorBusy) {
        // A busy connection is waited for; a nonzero result from that wait is passed on to restart
        // its workers.
        if (const auto connection = Connection()) {
            const int busy = connection->WaitIdle(true);
            if (busy != 0)
                connection->RestartWorkers(busy);
        }
    }
}

void CTQ6Meter::OnPacketDone(std::shared_ptr<structMeterPacket> packet) {
    if (const auto connection = Connection())
        connection->WaitIdle(true);  // the host acknowledgement has gone out
    {
        std::lock_guard lock(mutex_);
        if (!packet || transaction_ != packet)
            return;  // not the transaction in progress (given up on, or a stray message)
        transaction_.reset();
    }
    // A finished transaction with no parked request ends here, once its mark is cleared.
    if (!pendingRequest_)
        return;
    auto request = std::move(pendingRequest_);
    if (ParseReply(*packet, {request.get(), nullptr})) {
        request->status = lastError_.load();  // -1, or 50 when the meter flagged a condition
        ReportSuccess(std::move(request));
        return;
    }
    // The transaction failed after it was handed over: the requester and the meter window
    // hear of it now rather than by their own time-outs.
    ReportFailure(std::move(request), lastError_.load());
}

void CTQ6Meter::OnStatus(EndpointId answerThread, EndpointId answerWindow) {
    if (!IsConnected()) {
        PostToMeterWindow(WM_METER_IDLE, kIdleFailed, kErrorNotOpened);
        return;
    }
    // With no thread or window to answer, a connected meter has nothing to do.
    if (answerThread == 0 && answerWindow == 0)
        return;
    // A window gets the answer only when no thread is named; when both are named, the thread wins.
    const bool toWindow = answerWindow != 0 && answerThread == 0;
    // An error other than busy moves a standby meter into that error's state; any other state is
    // left alone.
    const auto raiseState = [this] {
        const int error = lastError_.load();
        if (error != kConnectionNoError && error != kErrorBusy)
            EditInfo([error](structMeterInfo& info) {
                if (info.state == kMeterStateStandby)
                    info.state = error;
            });
    };
    if (RequestStatus()) {
        raiseState();
        auto info = Payload::Make<structMeterInfo>(GetInfo());
        if (toWindow)
            PostMessage(answerWindow, WM_METER_STATUS_INFO, 1, 0, std::move(info));
        else
            PostThreadMessage(answerThread, WM_METER_STATUS_INFO, CodeParam(lastError_.load()), 0,
                              std::move(info));
        return;
    }
    if (toWindow) {
        // The window's failure answer always carries kErrorBusy in its result word, whatever the
        // error was.
        PostMessage(answerWindow, WM_METER_STATUS_INFO, 0,
                    MakeResultWord(GetInfo().number, kErrorBusy));
        return;
    }
    const int error = lastError_.load();
    // A thread's failure answer sets the state to the error even when the meter was not in
    // standby.
    if (error != kConnectionNoError && error != kErrorBusy)
        SetState(error);
    PostThreadMessage(answerThread, WM_METER_STATUS_INFO, CodeParam(kErrorBusy), 0,
                      Payload::Make<structMeterInfo>(GetInfo()));
}

void CTQ6Meter::OnConnect(EndpointId answerThread, std::uint64_t device) {
    // The device is recorded first, so the info holds it whether or not Connect succeeds.
    EditInfo([device](structMeterInfo& info) { info.device = device; });
    const bool connected = Connect();
    PostThreadMessage(answerThread, WM_METER_CONNECTED,
                      MakeResultWord(MeterNumber(), lastError_.load()), connected ? 1 : 0);
}

void CTQ6Meter::OnWriteConfig(EndpointId answerThread,
                              std::unique_ptr<structDeviceSettings> settings) {
    // A connected meter given no settings reports refused. Any settings go back to the meter
    // window with the code, and the asking thread gets the code with the last error.
    std::int64_t code = kConfigRefused;
    if (!IsConnected()) {
        code = kConfigNotConnected;
    } else if (settings) {
        const auto type = static_cast<int>(Tq6Transaction::WriteTexts);
        code = Transact(type, 0, {nullptr, settings.get()}) ? kConfigWritten : kConfigRefused;
    }
    PostToMeterWindow(WM_METER_CONFIG_WRITTEN, static_cast<std::uint64_t>(code), 0,
                      Payload::Owned(std::move(settings)));
    PostThreadMessage(answerThread, WM_METER_CONFIG_RESULT,
                      MakeResultWord(MeterNumber(), lastError_.load()), code);
}

void CTQ6Meter::OnGetPortLetter(EndpointId window) {
    {
        std::lock_guard lock(mutex_);
        // The asking window and an unknown letter are recorded first; if the transaction cannot
        // start, that record is posted back at once, letter still unknown.
        portSetting_ = structPortSetting{window, kPortLetterUnknown};
    }
    if (!Transact(static_cast<int>(Tq6Transaction::ReadPortLetter), 0, {}))
        PostMessage(window, WM_METER_UART, CodeParam(MeterNumber()), 0,
                    Payload::Make<structPortSetting>(GetPortSetting()));
}

void CTQ6Meter::OnSetPortLetter(char letter, EndpointId window) {
    {
        std::lock_guard lock(mutex_);
        // Stored before the write because Transact reads the letter from portSetting_ to build the
        // command; a write that cannot start is answered with the requested letter.
        portSetting_ = structPortSetting{window, letter};
    }
    if (!Transact(static_cast<int>(Tq6Transaction::WritePortLetter), 0, {}))
        PostMessage(window, WM_METER_UART_SET, CodeParam(MeterNumber()), 0,
                    Payload::Make<structPortSetting>(GetPortSetting()));
}

void CTQ6Meter::PreTranslateMessage(Message& message) {
    switch (message.id) {
        case WM_METER_MEASURE:
            OnMeasure(message.payload.Take<structMeterRequest>());
            break;
        case WM_METER_STATUS:
            OnStatus(message.wParam, static_cast<EndpointId>(message.lParam));
            break;
        case WM_METER_CONNECT:
            OnConnect(message.wParam, static_cast<std::uint64_t>(message.lParam));
            break;
        case WM_METER_WRITE_CONFIG:
            OnWriteConfig(message.wParam, message.payload.Take<structDeviceSettings>());
            break;
        case WM_METER_GET_UART:
            OnGetPortLetter(static_cast<EndpointId>(message.lParam));
            break;
        case WM_METER_SET_UART:
            // The letter is taken from the low 16 bits of wParam, then narrowed to char.
            OnSetPortLetter(static_cast<char>(message.wParam & 0xFFFF),
                            static_cast<EndpointId>(message.lParam));
            break;
        case WM_METER_DELAY:
            OnDelay(message.payload.Take<structMeterRequest>());
            break;
        case WM_METER_PACKET_DONE:
            OnPacketDone(message.payload.TakeShared<structMeterPacket>());
            break;
        case WM_METER_DELAY_DONE:
            OnDelayDone();
            break;
        case WM_METER_RESERVE:
            ready_.store(false);  // no status polling while a report measures
            OnReserve(static_cast<std::uint64_t>(message.lParam));
            break;
        case WM_METER_RELEASE:
            // Only a meter that identified itself and is still connected becomes usable.
            ready_.store(identified_.load() && IsConnected());
            OnRelease();
            break;
        default:
            break;
    }
}

}  // namespace kestrion
