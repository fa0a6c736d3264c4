#include "AcquireCommand.h"

#include "CliFrame.h"
#include "MeterSearch.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "CliCommands.h"
#include "ScriptOperator.h"
#include "acquisition/Sequencer.h"
#include "acquisition/SwitchBoardLink.h"
#include "meters/MeterMessages.h"
#include "meters/MeterStatusText.h"
#include "meters/SwitchBoard.h"
#include "platform/CommandLine.h"
#include "platform/Messages.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"

namespace kestrion {

const char* const kAcquireUsage =
    "usage: kestrion-cli acquire REPORT.ksr --meter INDEX --answers FILE [--out OUT.ksr]\n"
    "                            [--port COMn=PATH]... [--no-usb] [--no-serial]\n"
    "                            [--tq6-serial] [--only-port N]\n"
    "  runs the report's protocol against the meter at INDEX of a scan (0: the first found),\n"
    "  answering every prompt from FILE, one answer a line: next, cancel, repeat, name TEXT,\n"
    "  value NUMBER, select N (1: first in the list, 0: cancel), yes, no ('#' comments);\n"
    "  saves to OUT.ksr, or back to REPORT.ksr; Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT, a closed\n"
    "  output pipe) stops the run and saves the records taken\n";

namespace {

// A run that waits with no timer running and no answer coming has lost its request; the
// watchdog normally prevents that, this only keeps the command from waiting for ever.
constexpr std::int64_t kStallMs = 60000;

// Ctrl-C, a termination request, a closed terminal (SIGHUP, a dropped SSH session), SIGQUIT
// and a closed output pipe (SIGPIPE, `acquire ... | head`) during a command all stop the run
// as the Stop button does, and the records taken are saved; so does a second Ctrl-C, which
// would otherwise end the program and lose them. The handler only raises a flag, which the
// event loop looks at on every turn (at most a switchboard tick apart). A signal that the
// program was started to ignore (a background job's SIGINT) stays ignored.
// The signal may be handled on any of the program's threads: a lock-free atomic, not a
// volatile flag, makes the main loop see it.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterruptSignal(int) {
    gInterrupted.store(true);
}

bool Interrupted() {
    return gInterrupted.load();
}

class CInterruptGuard {
public:
    CInterruptGuard() {
        gInterrupted.store(false);
        struct sigaction action {};
        action.sa_handler = OnInterruptSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            installed_[i] = sigaction(kSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN &&
                            sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    ~CInterruptGuard() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (installed_[i])
                sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    CInterruptGuard(const CInterruptGuard&) = delete;
    CInterruptGuard& operator=(const CInterruptGuard&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    struct sigaction previous_[std::size(kSignals)]{};
    bool installed_[std::size(kSignals)] = {};
};

// The messages with which the sequencer tells the operator that a run could not go on.
constexpr const char16_t* kRunFailureCaptions[] = {
    u"HARDWARE ERROR",
    u"ACQUISITION ERROR!",
    u"MEASUREMENT PROTOCOL ERROR:",
};

constexpr char16_t kReportExtension[] = u".ksr";
constexpr char16_t kManualEntry[] = u"Manual Entry";
constexpr char16_t kStartCaption[] = u"Start Measurement";

struct structAcquireOptions {
    std::string report;
    std::string answers;
    std::string out;
    std::optional<std::int64_t> meterIndex;
    structSearchOptions search;
};

// Reads the command line; on a mistake fills `error` and returns false.
bool ParseOptions(const std::vector<std::string>& args, structAcquireOptions& options,
                  std::string& error) {
    COptionParser parser("acquire");
    parser
        .Value("--meter", "INDEX",
               ReadWhole(options.meterIndex, 0, 0xFFFF,
                         "--meter needs a meter index (0 for the first meter found)"))
        .Value("--answers", "FILE", ReadText(options.answers, "--answers needs the answers file"))
        .Value("--out", "OUT.ksr", ReadText(options.out, "--out needs the report file to write"));
    AddSearchOptions(parser, options.search);
    std::vector<std::string> positional;
    if (!parser.Parse(args, positional, error))
        return false;
    if (positional.size() != 1) {
        error =
            positional.empty() ? "acquire needs the report file" : "acquire takes one report file";
        return false;
    }
    options.report = positional.front();
    if (!options.meterIndex) {
        error = "acquire needs --meter INDEX";
        return false;
    }
    if (options.answers.empty()) {
        error = "acquire needs --answers FILE";
        return false;
    }
    if (!CheckSearchOptions(options.search, error))
        return false;
    // Found out after the run, this would lose every reading taken: the report saves only
    // to a name with the report extension.
    const std::string& target = options.out.empty() ? options.report : options.out;
    if (FromUtf8(target).find(kReportExtension) == std::u16string::npos) {
        error = "the report is saved to " + target + ", which needs the .ksr extension" +
                (options.out.empty() ? " (or give --out OUT.ksr)" : "");
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// The main frame and the report view of the command line, around one sequencer, for one
// run. The view's window hears the switchboard's notices and the meter's answers; its
// timers (watchdog, progress) run on the frame's loop.
class CAcquireSession final : public IWindowHandler {
public:
    CAcquireSession(const structAcquireOptions& options, CKestrionDoc& document,
                    CScriptOperator& operatorUi, std::FILE* err)
        : document_(document),
          frame_(options.search, err),
          link_(frame_.Board()),
          view_(frame_.Loop(), *this),
          sequencer_(document, operatorUi, link_, view_) {
        view_.OnTimer([this](int id) {
            lastRunEventMs_ = CHeadlessLoop::NowMs();
            sequencer_.OnTimer(id);
        });
        sequencer_.ResumeGridWalk();
    }
    ~CAcquireSession() override {
        // Every thread ends before the windows it answers go.
        frame_.End();
    }
    CAcquireSession(const CAcquireSession&) = delete;
    CAcquireSession& operator=(const CAcquireSession&) = delete;

    CAcquisitionSequencer& Sequencer() { return sequencer_; }
    CSwitchBoard& Board() { return frame_.Board(); }

    // Whether the run is being stopped: a stop signal came, the run stalled, or the
    // sequencer stops it (a meter fault, or the end of a run an answer cut short). The
    // prompts raised from then on are no prompts the answers file was written for.
    bool StopAsked() const {
        return Interrupted() || stalled_ || sequencer_.RunState().stopRequested;
    }

    bool Start() { return frame_.Start(); }

    // Runs one scan to its end; the view, subscribed before it, hears its state messages
    // and the sequencer binds the report's meter. False when it did not end in time.
    bool Scan() {
        view_.Subscribe(frame_.Board());
        return frame_.Scan(Interrupted).has_value();
    }

    // Waits until the meter at `index` has no owner, or a while has passed.
    void AwaitRelease(std::int64_t index) { frame_.AwaitOwner(index, 0); }

    // Starts the run and serves it until it is idle again.
    void Run(std::FILE* out, std::FILE* err) {
        lastRunEventMs_ = CHeadlessLoop::NowMs();
        sequencer_.StartCommand();
        bool stopAsked = false;
        while (sequencer_.RunState().acquiring) {
            // Back at least every tick, so that an interrupt is seen.
            frame_.Loop().PumpOnce(CHeadlessLoop::NowMs() + kFrameTickMs);
            if (Interrupted() && !stopAsked && sequencer_.RunState().acquiring) {
                // As the Stop button: a reading on its way is waited for and kept.
                std::fprintf(err, "kestrion-cli: interrupted: stopping the run\n");
                std::fflush(err);
                sequencer_.StopRun();
                stopAsked = true;
            }
            if (sequencer_.RunState().acquiring && !view_.TimersRunning() &&
                CHeadlessLoop::NowMs() - lastRunEventMs_ > kStallMs) {
                std::fprintf(err, "kestrion-cli: the run waited %lld s for nothing; stopping it\n",
                             static_cast<long long>(kStallMs / 1000));
                stalled_ = true;
                sequencer_.StopNow();
            }
        }
        // A run ended by an answer in mid-cycle keeps its samples under temporary names,
        // waiting for the operator to resume it; this session ends here and cannot resume,
        // so they are finished as a stopped run finishes them.
        bool unfinished = false;
        for (const CMeasurement& record : sequencer_.RunState().pendingGroup)
            unfinished = unfinished || IsSampleKind(record.kind);
        if (unfinished) {
            std::fprintf(out,
                         "The run ended within a cycle: its records are processed as for "
                         "a stop\n");
            sequencer_.StopNow();
        }
    }

    // The view's window.
    void OnWindowMessage(EndpointId, Message& message) override {
        if (message.id == WM_SB_STATE)
            NameTheMeter(message);
        else if (message.id == WM_METER_RESULT)
            lastRunEventMs_ = CHeadlessLoop::NowMs();
        sequencer_.HandleMessage(message);
    }

private:
    // A report that names no meter yet takes the description of the one chosen on the
    // command line, as a report made with that meter would; without one the view would not
    // bind to any meter.
    void NameTheMeter(const Message& message) {
        if (!document_.meterDescription.empty() || message.wParam != CSwitchBoard::kStateReady)
            return;
        const auto* list = message.payload.Get<MeterDescriptions>();
        const std::int64_t index = document_.meterIndex;
        if (list == nullptr || index < 0 || index >= static_cast<std::int64_t>(list->size()))
            return;
        const structMeterInfo& info = (*list)[static_cast<std::size_t>(index)];
        document_.meterDescription = FormatMeterDescription(info);
        document_.meterTransport = info.transport;
        document_.SetModifiedFlag();
    }

    CKestrionDoc& document_;
    CCliFrame frame_;
    CSwitchBoardLink link_;
    CLoopReportView view_;
    CAcquisitionSequencer sequencer_;
    std::int64_t lastRunEventMs_ = 0;
    bool stalled_ = false;
};

std::string StatusText(std::int64_t state) {
    const std::u16string text = state >= 0 && state <= 0xFF
                                    ? Trim(GetMeterStatusText(static_cast<std::uint8_t>(state)))
                                    : std::u16string();
    return text.empty() ? "state " + std::to_string(state) : ToUtf8(text);
}

bool RunFailed(const std::vector<std::u16string>& captions, std::size_t from) {
    for (std::size_t i = from; i < captions.size(); ++i) {
        for (const char16_t* failure : kRunFailureCaptions) {
            if (captions[i] == failure)
                return true;
        }
    }
    return false;
}

class CAcquire {
public:
    CAcquire(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    int Run(const std::vector<std::string>& args);

private:
    int Fail(const std::string& message) {
        std::fprintf(err_, "kestrion-cli: %s\n", message.c_str());
        return kExitFailure;
    }
    int Usage(const std::string& message) {
        std::fprintf(err_, "kestrion-cli: %s\n%s", message.c_str(), kAcquireUsage);
        return kExitUsage;
    }
    void PrintAdded(const CKestrionDoc& document, const std::set<std::int64_t>& before,
                    std::int64_t meterModel);

    std::FILE* out_;
    std::FILE* err_;
};

void CAcquire::PrintAdded(const CKestrionDoc& document, const std::set<std::int64_t>& before,
                          std::int64_t meterModel) {
    const structReportTextSettings settings = ReportTextSettings(document, meterModel);
    std::vector<const CMeasurement*> added;
    for (const auto& [id, record] : document.store.Records()) {
        if (before.count(id) == 0)
            added.push_back(&record);
    }
    std::fprintf(out_, "Records added: %zu\n", added.size());
    for (const CMeasurement* record : added) {
        std::fprintf(out_, "  %s  %s\n", ToUtf8(record->name).c_str(),
                     ToUtf8(FormatMeasurement(record->correctedValue, record->unitCode, u'.',
                                              settings.display))
                         .c_str());
    }
}

int CAcquire::Run(const std::vector<std::string>& args) {
    structAcquireOptions options;
    std::string error;
    if (!ParseOptions(args, options, error))
        return Usage(error);

    std::string scriptText;
    if (!ReadWholeFile(options.answers, scriptText))
        return Fail(options.answers + ": the answers file cannot be read");
    structScriptParse script = ParseAnswerScript(scriptText);
    if (!script.Ok()) {
        return Usage(options.answers + ":" + std::to_string(script.errorLine) + ": " +
                     script.error);
    }

    CKestrionDoc document;
    switch (document.OnOpenDocument(FromUtf8(options.report))) {
        case OpenResult::Opened:
            break;
        case OpenResult::OpenedWithRepairs:
            std::fprintf(err_, "kestrion-cli: warning: %s: %s\n", options.report.c_str(),
                         ToUtf8(document.GetLastFileError()).c_str());
            break;
        case OpenResult::UnknownVersion:
        case OpenResult::Failed:
            return Fail(options.report + ": " + ToUtf8(document.GetLastFileError()));
    }
    if (document.meterDescription == kManualEntry)
        return Fail(options.report + ": the report is made for manual entry, not for a meter");
    if (document.protocol.commands.empty())
        return Fail(options.report + ": the report has no measurement protocol");
    const std::string target = options.out.empty() ? options.report : options.out;
    // Found out after the run, a folder that is missing or cannot be written would lose every
    // reading: a scratch file is made there first (and leaves nothing behind).
    {
        CSafeFile probe;
        std::string reason;
        if (!probe.Open(target, reason))
            return Fail(target +
                        ": the report cannot be saved there, so nothing was measured: " + reason);
    }

    // The meter selection: the report's meter becomes the one chosen here.
    const std::int64_t index = *options.meterIndex;
    if (document.meterIndex != index) {
        document.meterIndex = index;
        document.SetModifiedFlag();
    }

    CInterruptGuard interrupts;
    CScriptOperator operatorUi(std::move(script.answers), out_, err_);
    CAcquireSession session(options, document, operatorUi, err_);
    operatorUi.SetStopping([&session] { return session.StopAsked(); });
    if (!session.Start())
        return Fail("the switchboard did not start");
    const bool scanned = session.Scan();
    if (Interrupted())
        return Fail("interrupted before the run started; nothing was measured or saved");
    if (!scanned)
        return Fail("the meter scan did not end");

    CAcquisitionSequencer& sequencer = session.Sequencer();
    if (sequencer.RunState().selectedMeterIndex != index) {
        const std::int64_t count = session.Board().MeterCount();
        return Fail("no meter at index " + std::to_string(index) + " (the scan found " +
                    std::to_string(count) + (count == 1 ? " meter)" : " meters)"));
    }
    session.AwaitRelease(index);
    if (Interrupted())
        return Fail("interrupted before the run started; nothing was measured or saved");
    const structMeterInfo meter = sequencer.RunState().meterDescription;
    std::fprintf(out_, "Meter %lld: %s\n", static_cast<long long>(index),
                 ToUtf8(FormatMeterDescription(meter)).c_str());
    std::fflush(out_);
    if (sequencer.RunState().controls.startCaption.find(kStartCaption) == std::u16string::npos)
        return Fail("meter " + std::to_string(index) + " is not ready: " + StatusText(meter.state));

    // Every record reaches the disk in the run journal (TARGET.journal) before the run goes
    // on: a killed run is recovered with `recover`. Written to another file, the report's
    // base is the report as it stands, not the file it was opened from.
    if (target != options.report)
        document.SetModifiedFlag();
    if (std::string reason; !document.Journal().Begin(reason, JournalPathFor(FromUtf8(target))))
        return Fail(target + ": nothing was measured: " + reason);

    std::set<std::int64_t> before;
    for (const auto& entry : document.store.Records()) before.insert(entry.first);
    const std::size_t captionsBefore = operatorUi.Captions().size();
    session.Run(out_, err_);
    const bool failed = RunFailed(operatorUi.Captions(), captionsBefore);
    if (!document.Journal().Settle()) {
        std::fprintf(err_, "kestrion-cli: %s\n",
                     ToUtf8(JournalFailureText(document.Journal().Error())).c_str());
    }

    if (!document.OnSaveDocument(FromUtf8(target), operatorUi)) {
        // The records stay in the journal; `recover` writes them where they can be saved.
        const std::string journal = document.Journal().Path().string();
        document.Journal().Keep();
        return Fail(target +
                    ": the report could not be saved: " + ToUtf8(document.GetLastFileError()) +
                    (journal.empty() ? std::string()
                                     : "; the records taken are kept in " + journal +
                                           ": recover them with 'kestrion-cli recover " + target +
                                           " --out OTHER.ksr'"));
    }
    document.Journal().Discard();
    PrintAdded(document, before, meter.model);
    std::fprintf(out_, "Saved to %s\n", target.c_str());
    if (operatorUi.Remaining() > 0) {
        std::fprintf(err_, "kestrion-cli: warning: %zu answers were not used\n",
                     operatorUi.Remaining());
    }
    if (Interrupted())
        return Fail("the run was interrupted; the records taken are saved");
    if (failed)
        return Fail("the run ended with an error; the records taken are saved");
    return kExitOk;
}

}  // namespace

int RunAcquire(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return CAcquire(out, err).Run(args);
}

}  // namespace kestrion
