// The switchboard thread: serial discovery, the meter list and dispatch by meter index.
#include "meters/SwitchBoard.h"

#include <algorithm>
#include <utility>

#include "core/Catalogues.h"
#include "meters/MeterMessages.h"
#include "meters/MeterRequest.h"
#include "meters/ResultWord.h"
#include "meters/TQ4Meter.h"
#include "meters/TQ6Meter.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/RS232.h"
#include "meters/transport/Rs232Connection.h"
#include "meters/transport/SerialSettings.h"
#include "platform/Clock.h"

namespace kestrion {

namespace {

// A second-generation meter's number is its serial number text read as a decimal number;
// anything that is not a number from 1 to 65535 (the result word keeps 16 bits of it)
// gives the number reserved for that case.
std::int64_t NumberFromSerialText(const std::u16string& text) {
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

bool IsGoodSecondGenError(int error) {
    return error == -1 || error == 50;
}

}  // namespace

std::u16string FormatMeterDescription(const structMeterInfo& info) {
    return GetMeterKindName(info.model) + u" Via " + GetConnectionName(info.transport) + u" " +
           GetMeterPortText(info.model, info.port, info.number);
}

CSwitchBoard::CSwitchBoard(EndpointId mainFrame) : mainFrame_(mainFrame) {}

CSwitchBoard::~CSwitchBoard() {
    Exit();
}

bool CSwitchBoard::Start() {
    return thread_.Start([this](Message& message) { Handle(message); }, "SwitchBoard");
}

void CSwitchBoard::Exit() {
    // The switchboard thread ends first, so that no meter is created behind our back; the
    // meters' late answers to it are then dropped by the message registry.
    thread_.Quit();
    thread_.Join();
    RemoveAllMeters();
}

// --- lists --------------------------------------------------------------------------------

void CSwitchBoard::StopMeter(std::unique_ptr<CMeter> meter) {
    if (!meter)
        return;
    const std::int64_t model = meter->GetInfo().model;
    if ((model == kMeterModelTQ4 || model == kMeterModelTQ6) && meter->IsConnected()) {
        meter->Disconnect();
        CurrentClock()->SleepMs(kDisconnectPauseMs);
    }
    meter->StopThread();
    // The destructor joins a thread that is still winding down.
    meter.reset();
}

void CSwitchBoard::RemoveAllMeters() {
    std::vector<std::unique_ptr<CMeter>> removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(meters_);
        descriptions_.clear();
    }
    // Stopped outside the lock: a stop waits for the meter's thread, which must not wait
    // for anyone holding the list.
    for (auto& meter : removed) StopMeter(std::move(meter));
}

void CSwitchBoard::RemoveMeterAt(std::size_t index) {
    std::unique_ptr<CMeter> meter;
    {
        std::lock_guard lock(mutex_);
        if (index >= meters_.size())
            return;
        meter = std::move(meters_[index]);
        meters_.erase(meters_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    StopMeter(std::move(meter));
}

void CSwitchBoard::ReserveAllMeters() {
    std::lock_guard lock(mutex_);
    for (const auto& meter : meters_) PostThreadMessage(meter->ThreadId(), WM_METER_RESERVE, 0, 0);
}

void CSwitchBoard::RebuildDescriptions() {
    std::lock_guard lock(mutex_);
    descriptions_.clear();
    for (const auto& meter : meters_) descriptions_.push_back(meter->GetInfo());
}

MeterDescriptions CSwitchBoard::Descriptions() const {
    std::lock_guard lock(mutex_);
    return descriptions_;
}

std::optional<structMeterInfo> CSwitchBoard::MeterInfoAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return std::nullopt;
    return meters_[index]->GetInfo();
}

Payload CSwitchBoard::DescriptionsCopy() const {
    return Payload::Owned(std::make_unique<MeterDescriptions>(Descriptions()));
}

// --- subscribers --------------------------------------------------------------------------

bool CSwitchBoard::Subscribe(EndpointId window) {
    if (window == 0 || !IsWindow(window))
        return false;
    if (std::find(subscribers_.begin(), subscribers_.end(), window) != subscribers_.end())
        return false;
    subscribers_.push_back(window);
    return true;
}

void CSwitchBoard::Notify(std::uint32_t id, std::uint64_t wParam, bool withList) {
    std::erase_if(subscribers_, [&](EndpointId window) {
        if (!IsWindow(window))
            return true;
        return !PostMessage(window, id, wParam, 0, withList ? DescriptionsCopy() : Payload{});
    });
}

// --- messages -----------------------------------------------------------------------------

void CSwitchBoard::Handle(Message& message) {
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
        case WM_SB_SET_METER_WINDOW:
            OnSetMeterWindow(static_cast<EndpointId>(message.wParam), message.lParam);
            break;
        default:
            break;
    }
}

void CSwitchBoard::OnSubscribe(EndpointId window) {
    Subscribe(window);
    if (IsWindow(window))
        PostMessage(window, WM_SB_LIST, static_cast<std::uint64_t>(state_.load()), 0,
                    DescriptionsCopy());
}

void CSwitchBoard::OnRegister(EndpointId window) {
    if (Subscribe(window))
        PostMessage(window, WM_SB_STATE, static_cast<std::uint64_t>(state_.load()), 0,
                    DescriptionsCopy());
}

void CSwitchBoard::OnScan(EndpointId window) {
    Subscribe(window);
    ReserveAllMeters();
    state_.store(kStateScanning);
    Notify(WM_SB_STATE, kStateScanning, false);
    RemoveAllMeters();

    numberCounter_ = 0;
    counters_ = ScanCounters{};
    if (includeSerial.load() && !secondGeneration.load())
        counters_.serialProbed = ProbeSerialPorts(false);
    if (secondGeneration.load())
        counters_.serialProbed += ProbeSerialPorts(true);

    countdown_ = counters_.serialProbed > 0 ? kSerialCountdownTicks : kQuickCountdownTicks;
    if (counters_.serialProbed == 0 && counters_.usbFound == 0) {
        state_.store(kStateReady);
        Notify(WM_SB_STATE, kStateReady, true);
    }
}

int CSwitchBoard::ProbeSerialPorts(bool secondGen) {
    const int limit = portLimit.load();
    int created = 0;
    for (int port = CPortMap::kFirstPort; port <= CPortMap::kLastPort; ++port) {
        if (limit != 0 && port != limit)
            continue;
        if (!RS232::Probe(port))
            continue;
        std::unique_ptr<CMeter> meter;
        std::int64_t connectParam = 0;
        if (!secondGen) {
            meter = std::make_unique<CTQ4Meter>();
            connectParam = port;
        } else {
            auto connection = std::make_unique<CRs232Connection>();
            connection->SetPortSettings(port, BAUD_9600, PARITY_NONE, DATABITS_8, STOPBITS_20);
            if (connection->Start() != 0)
                continue;
            auto tq6 = std::make_unique<CTQ6Meter>(std::move(connection));
            structMeterInfo info = tq6->GetInfo();
            info.model = kMeterModelTQ6;
            info.transport = kMeterTransportSerial;
            info.port = port;
            info.baud = BAUD_9600;
            info.parity = PARITY_NONE;
            info.dataBits = DATABITS_8;
            info.stopBits = STOPBITS_20;
            tq6->SetInfo(info);
            meter = std::move(tq6);
        }
        if (LaunchMeter(std::move(meter), connectParam))
            ++created;
    }
    return created;
}

bool CSwitchBoard::LaunchMeter(std::unique_ptr<CMeter> meter, std::int64_t connectParam) {
    meter->SetMeterNumber(++numberCounter_);
    if (!meter->StartThread() ||
        !PostThreadMessage(meter->ThreadId(), WM_METER_CONNECT, thread_.Id(), connectParam)) {
        StopMeter(std::move(meter));
        return false;
    }
    std::lock_guard lock(mutex_);
    meters_.push_back(std::move(meter));
    return true;
}

void CSwitchBoard::OnConnected(std::uint64_t resultWord, std::int64_t outcome) {
    const std::int64_t number = ResultMeterNumber(resultWord);
    std::size_t index = 0;
    structMeterInfo info;
    int lastError = -1;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(meters_.begin(), meters_.end(), [&](const auto& meter) {
            return meter->MeterNumber() == number;
        });
        if (found == meters_.end())
            return;
        index = static_cast<std::size_t>(found - meters_.begin());
        info = (*found)->GetInfo();
        lastError = (*found)->LastError();
    }

    if (info.model == kMeterModelTQ4) {
        if (info.state != kMeterStateStandby) {
            counters_.serialProbed = std::max(0, counters_.serialProbed - 1);
            RemoveMeterAt(index);
        } else {
            PostMessage(mainFrame_, WM_SB_METER_FOUND, static_cast<std::uint64_t>(number),
                        kMeterModelTQ4);
            ++counters_.serialAnswered;
        }
    } else if (info.model == kMeterModelTQ6) {
        const bool usb = info.transport == kMeterTransportUsb;
        if (outcome == 1 && IsGoodSecondGenError(lastError)) {
            const std::int64_t newNumber = NumberFromSerialText(info.texts[kMeterTextSerialNumber]);
            {
                std::lock_guard lock(mutex_);
                meters_[index]->SetMeterNumber(newNumber);
            }
            PostMessage(mainFrame_, WM_SB_METER_FOUND, static_cast<std::uint64_t>(newNumber),
                        kMeterModelTQ6);
            ++(usb ? counters_.usbAnswered : counters_.serialAnswered);
        } else {
            int& count = usb ? counters_.usbFound : counters_.serialProbed;
            count = std::max(0, count - 1);
            RemoveMeterAt(index);
        }
        RebuildDescriptions();
        if (countdown_ == 0)
            Notify(WM_SB_LIST, kStateReady, true);
    } else {
        RemoveMeterAt(index);
    }
}

void CSwitchBoard::OnTick() {
    if (countdown_ > 0) {
        if (counters_.serialProbed == counters_.serialAnswered &&
            counters_.usbFound == counters_.usbAnswered)
            countdown_ = 0;
        else
            --countdown_;
        if (countdown_ == 0)
            FinishScan();
    }
}

void CSwitchBoard::FinishScan() {
    for (std::size_t i = 0;;) {
        std::optional<structMeterInfo> info;
        int lastError = -1;
        {
            std::lock_guard lock(mutex_);
            if (i >= meters_.size())
                break;
            info = meters_[i]->GetInfo();
            lastError = meters_[i]->LastError();
        }
        const bool keep = (info->model == kMeterModelTQ4 && info->state == kMeterStateStandby) ||
                          (info->model == kMeterModelTQ6 && IsGoodSecondGenError(lastError));
        if (keep)
            ++i;
        else
            RemoveMeterAt(i);
    }
    RebuildDescriptions();
    state_.store(kStateReady);
    Notify(WM_SB_STATE, kStateReady, true);
    Notify(WM_SB_LIST, kStateReady, true);
}

void CSwitchBoard::OnRequest(std::uint32_t id, std::uint64_t index, Payload payload) {
    std::unique_ptr<structMeterRequest> request = payload.Take<structMeterRequest>();
    if (!request)
        return;
    const EndpointId window = request->window;
    const int state = state_.load();

    std::unique_lock lock(mutex_);
    if (state != kStateReady || index >= meters_.size()) {
        lock.unlock();
        // While ready, an index outside the list names a meter that is gone.
        const std::uint64_t code = state != kStateReady
                                       ? static_cast<std::uint64_t>(state)
                                       : static_cast<std::uint64_t>(kResultNotConnected);
        PostMessage(window, WM_METER_RESULT, code, 0);
        return;
    }
    CMeter& meter = *meters_[index];
    const structMeterInfo info = meter.GetInfo();
    const EndpointId meterThread = meter.ThreadId();
    lock.unlock();

    // A meter whose thread has ended answers nothing: the requester hears "meter lost".
    const auto forward = [&](std::uint32_t meterMessage) {
        if (!IsThreadQueue(meterThread)) {
            PostMessage(window, WM_METER_RESULT, MakeResultWord(info.number, kResultNotConnected),
                        0, Payload::Owned(std::move(request)));
            return;
        }
        PostThreadMessage(meterThread, meterMessage, 0, 0, Payload::Owned(std::move(request)));
    };

    if (id == WM_METER_DELAY) {
        forward(WM_METER_DELAY);
        return;
    }
    if (info.owner != 0 && info.owner != window)
        PostMessage(window, WM_METER_RESULT, kResultReserved, 0,
                    Payload::Owned(std::move(request)));
    else
        forward(WM_METER_MEASURE);
    if (info.owner != window)
        PostMessage(window, WM_SB_METER_COPY, 0, 0,
                    Payload::Owned(std::make_unique<structMeterInfo>(info)));
}

void CSwitchBoard::OnReserve(std::uint64_t index, EndpointId window) {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return;
    if (meters_[index]->GetInfo().owner == 0)
        PostThreadMessage(meters_[index]->ThreadId(), WM_METER_RESERVE, 0,
                          static_cast<std::int64_t>(window));
}

void CSwitchBoard::OnRelease(std::uint64_t index, EndpointId window) {
    std::lock_guard lock(mutex_);
    if (index >= meters_.size())
        return;
    if (window != 0 && meters_[index]->GetInfo().owner == window)
        PostThreadMessage(meters_[index]->ThreadId(), WM_METER_RELEASE, 0, 0);
}

void CSwitchBoard::OnSetMeterWindow(EndpointId window, std::int64_t number) {
    std::lock_guard lock(mutex_);
    for (const auto& meter : meters_) {
        if (meter->MeterNumber() != number)
            continue;
        meter->SetMeterWindow(window);
        PostThreadMessage(meter->ThreadId(), WM_METER_RELEASE, 0, 0);
        return;
    }
}

}  // namespace kestrion
