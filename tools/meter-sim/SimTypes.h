// Shared vocabulary of the meter simulator: which meter it plays, its clock, its settings
// and the faults it can be told to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrion::metersim {

enum class SimMeterModel { TQ4, TQ6 };

// The sensor's operating frequency: a switch on the meter that the operator sets.
enum class SimFrequency { LF, HF };

// Milliseconds on a monotonic clock. Tests install a hand-driven clock so that long
// measurements cost no real time.
using SimClock = std::function<std::uint64_t()>;

// A monotonic clock in milliseconds from the steady system clock.
SimClock SteadyClock();

// The six texts a second-generation meter reports about itself.
struct SimDeviceTexts {
    std::string model = "TQ6 Meter (simulated)";
    std::string serialNumber = "0042";
    std::string hardwareVersion = "2.1.0.0";
    std::string softwareVersion = "3.0.2.0";
    std::string technicianName = "Kestrion simulator";
    std::string loaderVersion = "4.2.1.1";
};

// The reading model: the air reading, its slow drift, noise, and the sample the operator
// places in the sensor.
struct SimReadingConfig {
    double baseline = 2.0e-6;        // air reading at start-up, SI
    double driftPerMinute = 5.0e-7;  // linear drift of the air reading, SI per minute
    double noise = 1.0e-7;           // standard deviation of a 1 s reading, SI
    double fdPercent = 4.0;          // drop of a placed sample's reading from LF to HF
    double lfPeriodMs = 1.2;         // oscillator period of the empty sensor at LF
    double hfPeriodMs = 0.12;        // and at HF
    std::uint64_t seed = 1;
    // When set, a measure request of kind 201 selects LF and 202 selects HF, so that a
    // user need not flip the switch by hand; otherwise only the switch counts.
    bool autoFrequency = false;
};

// Device-side delays. The host's time-outs leave room for all of them.
struct SimTiming {
    std::uint32_t ackDelayMs = 5;            // command received -> acknowledgement sent
    std::uint32_t replyDelayMs = 40;         // acknowledgement -> data packet (non-measure)
    std::uint32_t interByteTimeoutMs = 500;  // a packet left unfinished this long is dropped
};

struct SimConfig {
    SimMeterModel model = SimMeterModel::TQ6;
    SimDeviceTexts texts;
    char portLetter = 'C';             // 'A', 'B' or 'C'
    std::uint32_t tq4PeriodMs = 1000;  // first generation's period switch: 1000 or 10000
    bool tq4Cgs = false;               // first generation's unit switch: SI or cgs
    SimTiming timing;
    SimReadingConfig reading;
};

// Faults that can be switched on. Each has a count: 0 off, -1 every time, n > 0 the next
// n times the fault can take effect.
enum class SimFault {
    Silence,      // a command is taken in but not answered
    WrongAck,     // TQ6: acknowledgement echoes the code; TQ4: reply with a non-numeric character
    BadChecksum,  // TQ6: data packet checksum off by one (TQ4: no checksum, no effect)
    ShortReply,   // the last byte of a reply is left out
    BadReading,   // a reading that is not a usable number
};
inline constexpr int kSimFaultCount = 5;

// Name used by the command language and the command line ("silence", "wrong-ack", ...).
const char* SimFaultName(SimFault fault);
bool ParseSimFaultName(const std::string& name, SimFault& fault);

}  // namespace kestrion::metersim
