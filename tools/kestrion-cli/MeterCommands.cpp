/*
 * Runs the `meters` and `read` commands: options are parsed into structMeterOptions, then a
 * CMeterSession starts the main frame and a requester window on the command's loop and scans for
 * meters. `meters` prints the scan as a listing or as JSON. `read` reserves one meter for the
 * requester window, posts one request per reading to the switchboard thread, and pumps the loop
 * until each answer arrives or its deadline passes. It then releases the meter. The first answer
 * without readings ends the command with a failure exit and its code's text on `err`.
 */
#include "MeterCommands.h"

#include "CliFrame.h"
#include "MeterSearch.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "CliCommands.h"
#include "JsonWriter.h"
#include "app/MeterWindowModel.h"
#include "meters/MeterInfo.h"
#include "meters/MeterMessages.h"
#include "meters/MeterStatusText.h"
#include "meters/ResultWord.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// The period and count limits of `read`: the longest period a meter window offers, and
// enough readings for any session at the keyboard.
constexpr std::int64_t kMaxPeriodMs = 300000;
constexpr std::int64_t kMaxCount = 100000;

// The word values a meter window puts in its requests.
constexpr std::int64_t kWindowWord4 = -1;
// TakeReadings uses 26 only for a TQ6 model, and 0 for every other model, unknown ones included.
constexpr std::int64_t kWindowWord5Tq4 = 0;
constexpr std::int64_t kWindowWord5Tq6 = 26;

// The kind of a measurement taken from a meter window.
constexpr std::int64_t kWindowMeasureKind = 1;

// Once ParseMeterOptions succeeds for `read`, meterIndex is set and count is 1 unless --count gave
// a value from 1 to kMaxCount.
struct structMeterOptions {
    bool read = false;
    bool json = false;
    structSearchOptions search;
    std::optional<std::int64_t> meterIndex;
    bool zero = false;
    std::optional<std::int64_t> period;
    std::int64_t count = 1;
};

// Reads the options of `meters` or `read`; on a mistake fills `error` and returns false.
bool ParseMeterOptions(const std::vector<std::string>& args, structMeterOptions& options,
                       std::string& error) {
    // One parser serves both commands: the --meter, --zero, --period and --count options are
    // registered only for `read`, and --json only for `meters`.
    options.read = args[0] == "read";
    COptionParser parser(args[0]);
    AddSearchOptions(parser, options.search);
    std::optional<std::int64_t> count;
    if (options.read) {
        // The meter index is only range-checked here; an index that names no meter is answered by
        // the switchboard.
        parser
            .Value("--meter", "INDEX",
                   ReadWhole(options.meterIndex, 0, 0xFFFF,
                             "--meter needs a meter index (0 for the first meter listed)"))
            .Flag("--zero", options.zero)
            .Value(
                "--period", "MS",
                ReadWhole(options.period, 1, kMaxPeriodMs,
                          "--period needs milliseconds from 1 to " + std::to_string(kMaxPeriodMs)))
            .Value("--count", "N",
                   ReadWhole(count, 1, kMaxCount,
                             "--count needs a number from 1 to " + std::to_string(kMaxCount)));
    } else {
        parser.Flag("--json", options.json);
    }
    std::vector<std::string> positional;
    if (!parser.Parse(args, positional, error, 1))
        return false;
    if (!positional.empty()) {
        // Neither command takes a file or a name.
        error = "unknown option " + positional.front() + " for " + args[0];
        return false;
    }
    options.count = count.value_or(1);
    if (!CheckSearchOptions(options.search, error))
        return false;
    // --meter has no default, so `read` without it is a usage error rather than a read of meter 0.
    if (options.read && !options.meterIndex) {
        error = "read needs --meter INDEX";
        return false;
    }
    return true;
}

// The result of Measure: answered stays false on a failed post or a timeout. request is the
// payload handed back with the result, and it is null when the switchboard gave none, which
// TakeReadings treats as a refusal.
struct structMeterAnswer {
    bool answered = false;
    std::uint64_t wParam = 0;
    std::unique_ptr<structMeterRequest> request;
};

// The command's own window: it reserves the meter it reads and receives the answers to its
// requests, which wait here until the command takes them.
class CRequesterWindow final : public IWindowHandler {
public:
    // The window is opened at construction and closed in the destructor, so its id is valid for
    // this object's lifetime; copying is deleted so it is closed once.
    explicit CRequesterWindow(CWindowDispatcher& dispatcher)
        : dispatcher_(dispatcher), window_(dispatcher.Open(*this)) {}
    ~CRequesterWindow() override { dispatcher_.Close(window_); }
    CRequesterWindow(const CRequesterWindow&) = delete;
    CRequesterWindow& operator=(const CRequesterWindow&) = delete;

    EndpointId Window() const { return window_; }

    // Only meter results are kept, in arrival order; any other message to this window is dropped.
    void OnWindowMessage(EndpointId, Message& message) override {
        if (message.id == WM_METER_RESULT)
            results_.push_back(std::move(message));
    }
    // Measure posts one request at a time and takes the oldest result as its answer.
    std::optional<Message> TakeResult() {
        if (results_.empty())
            return std::nullopt;
        Message result = std::move(results_.front());
        results_.pop_front();
        return result;
    }

private:
    CWindowDispatcher& dispatcher_;
    const EndpointId window_;
    std::deque<Message> results_;
};

// The main frame and the requester window, for the life of one command.
class CMeterSession {
public:
    // requester_ is declared after frame_, so it is built once the frame's loop exists and is
    // destroyed before the frame.
    CMeterSession(const structMeterOptions& options, std::FILE* err)
        : frame_(options.search, err), requester_(frame_.Loop().Dispatcher()) {}
    ~CMeterSession() {
        // Every thread ends before the windows it answers go.
        frame_.End();
    }
    CMeterSession(const CMeterSession&) = delete;
    CMeterSession& operator=(const CMeterSession&) = delete;

    bool Start() { return frame_.Start(); }
    std::optional<MeterDescriptions> Scan() { return frame_.Scan(); }

    // Reserves the meter at `index` for our window, as a report view does for its run:
    // the switchboard then stops polling its status, so nothing comes between it and our
    // requests. A first-generation meter is held for its meter window until that is
    // attached, so the reservation waits for the release first.
    void Reserve(std::int64_t index) {
        frame_.AwaitOwner(index, 0);
        PostThreadMessage(frame_.Board().ThreadId(), WM_SB_RESERVE,
                          static_cast<std::uint64_t>(index),
                          static_cast<std::int64_t>(requester_.Window()));
        // Returns once the switchboard reports our window as the owner, so the first measure
        // request comes after the reservation.
        frame_.AwaitOwner(index, requester_.Window());
    }
    // Posted without waiting; Read calls it after TakeReadings whether the readings succeeded or
    // not.
    void Release(std::int64_t index) {
        PostThreadMessage(frame_.Board().ThreadId(), WM_SB_RELEASE,
                          static_cast<std::uint64_t>(index),
                          static_cast<std::int64_t>(requester_.Window()));
    }

    // Posts one request by meter index and waits for its answer.
    structMeterAnswer Measure(std::int64_t index, std::unique_ptr<structMeterRequest> request) {
        // Read before `request` is moved into the payload; for a duration of 1000 ms the wait is 2
        // × (1000 + 500 + 1000) = 5000 ms.
        const std::int64_t timeout = MeterAnswerTimeoutMs(request->duration);
        // Makes the switchboard answer to our window, where OnWindowMessage queues the result.
        request->window = requester_.Window();
        structMeterAnswer answer;
        // When the post fails, answered stays false and the caller reports no answer.
        if (!PostThreadMessage(frame_.Board().ThreadId(), WM_METER_MEASURE,
                               static_cast<std::uint64_t>(index), 0,
                               Payload::Owned(std::move(request))))
            return answer;
        const std::int64_t deadline = CHeadlessLoop::NowMs() + timeout;
        while (true) {
            if (auto result = requester_.TakeResult()) {
                answer.answered = true;
                answer.wParam = result->wParam;
                answer.request = result->payload.Take<structMeterRequest>();
                return answer;
            }
            if (CHeadlessLoop::NowMs() >= deadline)
                return answer;
            // Pumping the loop delivers messages to OnWindowMessage, and the next pass takes the
            // queued result.
            frame_.Loop().PumpOnce(deadline);
        }
    }

private:
    CCliFrame frame_;
    CRequesterWindow requester_;
};

// A state outside 0 to 255 skips the status lookup. An empty or blank status text falls back to
// the number, so state 300 shows as "state 300".
std::u16string StateText(const structMeterInfo& info) {
    const std::u16string text =
        info.state >= 0 && info.state <= 0xFF
            ? Trim(GetMeterStatusText(static_cast<std::uint8_t>(info.state)))
            : std::u16string();
    return text.empty() ? Sprintf("state %lld", static_cast<long long>(info.state)) : text;
}

struct structTextLabel {
    std::size_t index;
    const char* plain;  // the listing's label
    const char* json;   // the JSON key
};
constexpr structTextLabel kTextLabels[] = {
    {kMeterTextModel, "model", "model"},
    {kMeterTextSerialNumber, "serial number", "serialNumber"},
    {kMeterTextHardwareVersion, "hardware", "hardwareVersion"},
    {kMeterTextSoftwareVersion, "software", "softwareVersion"},
    {kMeterTextLoaderVersion, "loader", "loaderVersion"},
    {kMeterTextTechnician, "technician", "technician"},
};

// The status bar's summary of a scan's outcome.
std::string DetectedText(std::size_t count) {
    // 0 gives "No Meter Detected", 1 gives "1 Meter Detected", and 3 gives "3 Meters Detected".
    if (count == 0)
        return "No Meter Detected";
    return std::to_string(count) + (count == 1 ? " Meter " : " Meters ") + "Detected";
}

void PrintMeterList(const MeterDescriptions& meters, std::FILE* out) {
    std::fprintf(out, "%s\n", DetectedText(meters.size()).c_str());
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const structMeterInfo& info = meters[i];
        // The leading number is the meter's position in the scan, which is what --meter takes; "#"
        // precedes the meter's own number, and two spaces separate the parts.
        std::u16string line = Sprintf("%zu  #%lld  ", i, static_cast<long long>(info.number)) +
                              FormatMeterDescription(info) + u"  " + StateText(info);
        std::u16string texts;
        for (const auto& label : kTextLabels) {
            const std::u16string& text = info.texts[label.index];
            // Empty texts are left out of the listing, whereas the JSON writes every text key.
            if (text.empty())
                continue;
            texts += (texts.empty() ? u"" : u", ") + FromUtf8(label.plain) + u" \"" + text + u"\"";
        }
        if (!texts.empty())
            line += u"  " + texts;
        std::fprintf(out, "%s\n", ToUtf8(line).c_str());
    }
}

// A pretty-printed object with the count and one object per meter in scan order; each meter's
// texts object always has all six keys, even when empty.
std::string MeterListJson(const MeterDescriptions& meters) {
    JsonWriter json;
    json.BeginObject();
    json.Key("count").Int(static_cast<std::int64_t>(meters.size()));
    json.Key("meters").BeginArray();
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const structMeterInfo& info = meters[i];
        json.BeginObject();
        json.Key("index").Int(static_cast<std::int64_t>(i));
        json.Key("number").Int(info.number);
        json.Key("model").Int(info.model);
        json.Key("transport").Int(info.transport);
        json.Key("port").Int(info.port);
        json.Key("state").Int(info.state);
        json.Key("stateText").String(StateText(info));
        json.Key("description").String(FormatMeterDescription(info));
        json.Key("texts").BeginObject();
        for (const auto& label : kTextLabels) json.Key(label.json).String(info.texts[label.index]);
        json.EndObject();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text() + "\n";
}

int Meters(CMeterSession& session, const structMeterOptions& options, std::FILE* out,
           std::FILE* err) {
    const auto meters = session.Scan();
    // No result at all means the scan did not end; an empty list still prints "No Meter Detected".
    if (!meters) {
        std::fprintf(err, "kestrion-cli: the meter scan did not end\n");
        return kExitFailure;
    }
    if (options.json)
        std::fputs(MeterListJson(*meters).c_str(), out);
    else
        PrintMeterList(*meters, out);
    return kExitOk;
}

int TakeReadings(CMeterSession& session, const structMeterOptions& options, std::int64_t model,
                 std::int64_t period, std::FILE* out, std::FILE* err);

int Read(CMeterSession& session, const structMeterOptions& options, std::FILE* out,
         std::FILE* err) {
    const auto meters = session.Scan();
    if (!meters) {
        std::fprintf(err, "kestrion-cli: the meter scan did not end\n");
        return kExitFailure;
    }
    const std::int64_t index = *options.meterIndex;
    // The switchboard itself answers for an index that names no meter; the model only
    // picks the window's defaults.
    const std::int64_t model = static_cast<std::size_t>(index) < meters->size()
                                   ? (*meters)[static_cast<std::size_t>(index)].model
                                   : kMeterModelUnknown;
    // Without --period, a TQ4 asks for 1500 ms, so a missing answer is reported after 2 × (1500 +
    // 750 + 1000) = 6500 ms.
    const std::int64_t period = options.period.value_or(DefaultMeterPeriod(model));
    // Release is posted after TakeReadings whatever it returns, so a failed reading still releases
    // the meter.
    session.Reserve(index);
    const int result = TakeReadings(session, options, model, period, out, err);
    session.Release(index);
    return result;
}

int TakeReadings(CMeterSession& session, const structMeterOptions& options, std::int64_t model,
                 std::int64_t period, std::FILE* out, std::FILE* err) {
    const std::int64_t index = *options.meterIndex;
    // As a newly opened meter window, which keeps its own zero reading.
    CTq6ReadingScale scale;
    for (std::int64_t n = 1; n <= options.count; ++n) {
        // With --zero every request in the loop is a zero request instead of a measurement, at the
        // same period.
        auto request =
            MakeMeterRequest(0, options.zero ? kRequestKindZero : kWindowMeasureKind, period);
        request->word4 = kWindowWord4;
        request->word5 = model == kMeterModelTQ6 ? kWindowWord5Tq6 : kWindowWord5Tq4;
        structMeterAnswer answer = session.Measure(index, std::move(request));
        // The prefix appears only when several readings are asked for, e.g. "reading 3: " with
        // --count 5.
        const std::string which = options.count > 1 ? "reading " + std::to_string(n) + ": " : "";
        // The first missing answer ends the command; readings already printed stay on `out`.
        if (!answer.answered) {
            std::fprintf(err, "kestrion-cli: %sno answer from meter %lld within %lld ms\n",
                         which.c_str(), static_cast<long long>(index),
                         static_cast<long long>(MeterAnswerTimeoutMs(period)));
            return kExitFailure;
        }
        // The switchboard hands no request back when it refuses, so a null payload marks a
        // refusal.
        const bool refused = !answer.request;
        // A refusal carries the switchboard's bare code; a meter's answer its result word.
        const std::int64_t code =
            refused ? static_cast<std::int64_t>(answer.wParam) : ResultCode(answer.wParam);
        // Flushed per reading so that each one shows as soon as it is answered, even when `out` is
        // a pipe or file.
        if (!refused && code == kResultSuccess && !answer.request->results.empty()) {
            for (const auto& line : MeterReadingLines(model, *answer.request, scale))
                std::fprintf(out, "%s\n", ToUtf8(line).c_str());
            std::fflush(out);
            continue;
        }
        // A success without readings means the meter recorded a condition instead.
        const std::int64_t shown =
            !refused && code == kResultSuccess ? answer.request->status : code;
        // The meter's recorded status replaces a success code that came without readings, so the
        // message names that condition instead of success.
        std::fprintf(err, "kestrion-cli: %sresult code %lld: %s\n", which.c_str(),
                     static_cast<long long>(shown),
                     ToUtf8(DescribeResultCode(shown, refused, index)).c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

bool IsMeterCommand(std::string_view command) {
    return command == "meters" || command == "read";
}

std::int64_t DefaultMeterPeriod(std::int64_t model) {
    // A TQ4 gets 1500 ms; every other model, unknown ones included, gets the TQ6 table's default
    // entry.
    return model == kMeterModelTQ4 ? 1500 : kTq6Periods[kTq6DefaultPeriod].ms;
}

std::int64_t MeterAnswerTimeoutMs(std::int64_t periodMs) {
    // For 1000 ms this gives 2 × (1000 + 500 + 1000) = 5000 ms; the halving rounds down, so 1001
    // ms gives 2 × (1001 + 500 + 1000) = 5002 ms.
    return 2 * (periodMs + periodMs / 2 + 1000);
}

std::u16string DescribeResultCode(std::int64_t code, bool refused, std::int64_t index) {
    // A refused code is the switchboard's state. kStateReady and kResultNotConnected both mean the
    // index names no meter, and any other refused code falls through to the texts shared with
    // meter answers.
    if (refused) {
        switch (code) {
            case CSwitchBoard::kStateNeverScanned:
                return u"the switchboard has not scanned for meters";
            case CSwitchBoard::kStateReady:
            case kResultNotConnected:
                return Sprintf("no meter at index %lld", static_cast<long long>(index));
            case CSwitchBoard::kStateScanning:
                return u"the switchboard is scanning for meters";
            default:
                break;
        }
    }
    switch (code) {
        case kResultNotConnected:
            return u"meter lost or not connected";
        case kResultReserved:
            return u"meter reserved by another window";
        case kStatusMeterFlagged:
            return u"the meter flagged a condition";
        default:
            return GetConnectionErrorText(static_cast<int>(code));
    }
}

int RunMeterCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                    const char* usage) {
    structMeterOptions options;
    std::string error;
    // The message from ParseMeterOptions comes first, then the usage text.
    if (args.empty() || !IsMeterCommand(args[0]) || !ParseMeterOptions(args, options, error)) {
        std::fprintf(err, "kestrion-cli: %s\n%s", error.c_str(), usage);
        return kExitUsage;
    }
    // The session lives until the command returns, so its destructor ends the frame's threads
    // after Read or Meters finishes.
    CMeterSession session(options, err);
    if (!session.Start()) {
        std::fprintf(err, "kestrion-cli: the switchboard did not start\n");
        return kExitFailure;
    }
    return options.read ? Read(session, options, out, err) : Meters(session, options, out, err);
}

}  // namespace kestrion
