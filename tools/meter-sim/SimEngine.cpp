/*
 * Runs the simulated meter under one mutex. Host bytes go through Write to the protocol object,
 * which calls back through the private context methods to start commands, take faults and queue
 * answers as timed producers in pending_. AdvanceLocked runs every producer whose time has come
 * and appends its bytes to ready_; it is called from Write, Read, HangUp and IsUnplugged. Read
 * hands out at most the requested number of bytes from ready_. Unplugging drops everything queued
 * or ready and resets the protocol, and a disconnect armed by a command count waits until the last
 * answer has been read.
 */
#include "meter-sim/SimEngine.h"

#include <algorithm>

#include "meter-sim/SimTq4Protocol.h"
#include "meter-sim/SimTq6Protocol.h"

namespace kestrion::metersim {

namespace {

// Only the configured texts, port letter and TQ4 switches are copied; every other field keeps its
// default, so the counters start at zero.
SimDeviceState InitialState(const SimConfig& config) {
    SimDeviceState state;
    state.texts = config.texts;
    state.portLetter = config.portLetter;
    state.tq4PeriodMs = config.tq4PeriodMs;
    state.tq4Cgs = config.tq4Cgs;
    return state;
}

// Any model other than TQ4 gets the TQ6 protocol.
std::unique_ptr<ISimProtocol> MakeProtocol(SimMeterModel model) {
    if (model == SimMeterModel::TQ4) {
        return std::make_unique<CSimTq4Protocol>();
    }
    return std::make_unique<CSimTq6Protocol>();
}

}  // namespace

// reading_ is seeded with clock_() in its initialiser. That works because members are initialised
// in declaration order, and clock_ is declared before reading_.
CSimEngine::CSimEngine(const SimConfig& config, SimClock clock)
    : model_(config.model),
      clock_(clock ? std::move(clock) : SteadyClock()),
      timing_(config.timing),
      state_(InitialState(config)),
      reading_(config.reading, clock_()),
      protocol_(MakeProtocol(config.model)) {}

CSimEngine::~CSimEngine() = default;

std::uint64_t CSimEngine::NowMs() const {
    return clock_();
}

void CSimEngine::Write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    // Bytes that arrive while the meter is unplugged are dropped; the flag is checked before each
    // byte.
    for (const std::uint8_t byte : bytes) {
        if (unplugged_) {
            return;
        }
        protocol_->OnByte(byte, *this);
    }
}

std::vector<std::uint8_t> CSimEngine::Read(std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    // Bytes come from the front of ready_, and the rest wait for the next call. Example: with 10
    // bytes ready and maxBytes 4, the first 4 are returned and 6 stay.
    const std::size_t count = std::min(maxBytes, ready_.size());
    std::vector<std::uint8_t> out(ready_.begin(),
                                  ready_.begin() + static_cast<std::ptrdiff_t>(count));
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(count));
    AdvanceLocked();  // the last bytes of a farewell answer may complete an unplug
    return out;
}

// Nothing is advanced here. Ready bytes mean "now", otherwise the earliest key of the sorted
// multimap is returned, and that time may already be past. After an unplug both queues are empty,
// so the result is nullopt.
std::optional<std::uint64_t> CSimEngine::NextOutputDueMs() const {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
        return clock_();
    }
    if (pending_.empty()) {
        return std::nullopt;
    }
    return pending_.begin()->first;
}

void CSimEngine::HangUp() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    ready_.clear();
    protocol_->Reset();
    // With both queues now empty, an unplug already armed by SetDisconnectAfter completes here.
    AdvanceLocked();
}

void CSimEngine::AdvanceLocked() {
    if (unplugged_) {
        return;
    }
    const std::uint64_t now = clock_();
    while (!pending_.empty() && pending_.begin()->first <= now) {
        // The node is taken out before its producer runs, so a producer that calls Send can add to
        // pending_ safely. Producers that come due at or before `now` run in the same pass, and
        // equal times run in insertion order.
        auto node = pending_.extract(pending_.begin());
        const std::vector<std::uint8_t> bytes = node.mapped()(node.key(), *this);
        ready_.insert(ready_.end(), bytes.begin(), bytes.end());
    }
    // An armed unplug waits until nothing is queued and nothing is left unread, so the last answer
    // is delivered in full.
    if (unplugPending_ && pending_.empty() && ready_.empty()) {
        UnplugLocked();
    }
}

void CSimEngine::UnplugLocked() {
    // Only the change from plugged to unplugged is logged. The countdown is disarmed so that it
    // cannot fire again after a later Plug.
    if (!unplugged_) {
        Log("unplugged");
    }
    unplugged_ = true;
    unplugPending_ = false;
    commandsBeforeUnplug_ = -1;
    pending_.clear();
    ready_.clear();
    protocol_->Reset();
}

void CSimEngine::Send(std::uint64_t dueMs, SimProducer producer) {
    pending_.emplace(dueMs, std::move(producer));
}

void CSimEngine::CancelPending() {
    pending_.clear();
}

bool CSimEngine::BeginCommand(const std::string& description) {
    // A false return tells the protocol not to answer. Once an unplug is armed, no further command
    // is taken.
    if (unplugged_ || unplugPending_) {
        return false;
    }
    // Commands are counted before the silence check, so silenced commands still show in
    // CommandsReceived. Example: after SetDisconnectAfter(2), the first command leaves 1, the
    // second reaches 0 and arms the unplug but is still answered, and a third is refused.
    ++commands_;
    if (commandsBeforeUnplug_ > 0 && --commandsBeforeUnplug_ == 0) {
        // This command is still answered; the meter goes once its answers are out.
        unplugPending_ = true;
    }
    if (TakeFault(SimFault::Silence)) {
        Log(description + ": not answered (silence)");
        return false;
    }
    Log(description);
    return true;
}

// A count of 0 never fires. A count of -1 fires every time and is never decremented. A positive
// count fires that many times, so 2 fires twice and then reads 0.
bool CSimEngine::TakeFault(SimFault fault) {
    int& count = faults_[static_cast<int>(fault)];
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

void CSimEngine::Log(const std::string& line) {
    // The log callback runs with the lock held.
    if (log_) {
        log_(line);
    }
}

void CSimEngine::PlaceSample(double susceptibility, std::optional<double> fdPercent) {
    std::lock_guard lock(mutex_);
    reading_.Place(susceptibility, fdPercent);
}

void CSimEngine::RemoveSample() {
    std::lock_guard lock(mutex_);
    reading_.Remove();
}

void CSimEngine::SetFrequency(SimFrequency frequency) {
    std::lock_guard lock(mutex_);
    reading_.SetFrequency(frequency);
}

void CSimEngine::SetAutoFrequency(bool on) {
    std::lock_guard lock(mutex_);
    reading_.SetAutoFrequency(on);
}

void CSimEngine::SetDriftPerMinute(double drift) {
    std::lock_guard lock(mutex_);
    reading_.SetDriftPerMinute(drift, clock_());
}

void CSimEngine::SetNoise(double noise) {
    std::lock_guard lock(mutex_);
    reading_.SetNoise(noise);
}

void CSimEngine::Reseed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    reading_.Reseed(seed);
}

SimReadingConfig CSimEngine::ReadingConfig() const {
    std::lock_guard lock(mutex_);
    return reading_.Config();
}

SimFrequency CSimEngine::Frequency() const {
    std::lock_guard lock(mutex_);
    return reading_.Frequency();
}

std::optional<double> CSimEngine::Sample() const {
    std::lock_guard lock(mutex_);
    if (!reading_.HasSample()) {
        return std::nullopt;
    }
    return reading_.SampleValue();
}

SimDeviceTexts CSimEngine::DeviceTexts() const {
    std::lock_guard lock(mutex_);
    return state_.texts;
}

void CSimEngine::SetDeviceTexts(const SimDeviceTexts& texts) {
    std::lock_guard lock(mutex_);
    state_.texts = texts;
}

char CSimEngine::PortLetter() const {
    std::lock_guard lock(mutex_);
    return state_.portLetter;
}

void CSimEngine::SetPortLetter(char letter) {
    std::lock_guard lock(mutex_);
    state_.portLetter = letter;
}

void CSimEngine::SetTq4Period(std::uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    state_.tq4PeriodMs = periodMs;
}

std::uint32_t CSimEngine::Tq4Period() const {
    std::lock_guard lock(mutex_);
    return state_.tq4PeriodMs;
}

bool CSimEngine::Tq4Cgs() const {
    std::lock_guard lock(mutex_);
    return state_.tq4Cgs;
}

void CSimEngine::SetTq4Cgs(bool cgs) {
    std::lock_guard lock(mutex_);
    state_.tq4Cgs = cgs;
}

std::uint64_t CSimEngine::HostAcksGood() const {
    std::lock_guard lock(mutex_);
    return state_.hostAcksGood;
}

std::uint64_t CSimEngine::HostAcksBad() const {
    std::lock_guard lock(mutex_);
    return state_.hostAcksBad;
}

std::uint64_t CSimEngine::CommandsReceived() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void CSimEngine::SetFault(SimFault fault, int count) {
    std::lock_guard lock(mutex_);
    // Every negative count is stored as -1, meaning always.
    faults_[static_cast<int>(fault)] = count < 0 ? -1 : count;
}

int CSimEngine::FaultCount(SimFault fault) const {
    std::lock_guard lock(mutex_);
    return faults_[static_cast<int>(fault)];
}

void CSimEngine::SetStatusFlags(std::uint8_t flags) {
    std::lock_guard lock(mutex_);
    statusFlags_ = flags;
}

std::uint8_t CSimEngine::GetStatusFlags() const {
    std::lock_guard lock(mutex_);
    return statusFlags_;
}

void CSimEngine::SetDisconnectAfter(int commands) {
    std::lock_guard lock(mutex_);
    // Re-arming cancels an unplug that is already pending. A value of 0 unplugs at once, and any
    // negative value disarms.
    unplugPending_ = false;
    commandsBeforeUnplug_ = commands < 0 ? -1 : commands;
    if (commands == 0) {
        UnplugLocked();
    }
}

void CSimEngine::ClearFaults() {
    std::lock_guard lock(mutex_);
    // Faults, flags and the countdown are reset, but an unplugged meter stays unplugged.
    faults_.fill(0);
    statusFlags_ = 0;
    commandsBeforeUnplug_ = -1;
    unplugPending_ = false;
}

void CSimEngine::Unplug() {
    std::lock_guard lock(mutex_);
    UnplugLocked();
}

void CSimEngine::Plug() {
    std::lock_guard lock(mutex_);
    // Only a real change from unplugged is logged. All queued work is dropped whether or not the
    // meter was unplugged.
    if (unplugged_) {
        Log("plugged in");
    }
    unplugged_ = false;
    unplugPending_ = false;
    commandsBeforeUnplug_ = -1;
    pending_.clear();
    ready_.clear();
    protocol_->Reset();
}

bool CSimEngine::IsUnplugged() {
    std::lock_guard lock(mutex_);
    // Due answers are run first, so an unplug that became due since the last call is reported.
    AdvanceLocked();
    return unplugged_;
}

void CSimEngine::SetLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

}  // namespace kestrion::metersim
