#include "CliCommands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "AcquireCommand.h"
#include "CliOperator.h"
#include "MeterCommands.h"
#include "ReportJson.h"
#include "acquisition/TextExport.h"
#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "core/Notation.h"
#include "core/TextFormat.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/Statistics.h"

namespace kestrion {

namespace {

constexpr const char* kUsage =
    "usage: kestrion-cli COMMAND ...\n"
    "  info REPORT.ksr [--json]          summary of a report (--json: every setting and record)\n"
    "  export REPORT.ksr OUT.txt [--comma]  text export (UTF-16LE, TAB-separated)\n"
    "  csv REPORT.ksr OUT.csv [--comma]     CSV export (UTF-8; ';'-separated with --comma)\n"
    "  stats REPORT.ksr [--selected-none]   report statistics, one 'caption: value' line each\n"
    "  convert IN.ksr OUT.ksr               re-save any readable report in the current format\n"
    "  pdf REPORT.ksr OUT.pdf               the report's printed pages as a PDF (A4 landscape)\n"
    "  meters [--json] [SEARCH]             scan for meters and list them (--json: one document)\n"
    "  read --meter INDEX [--zero] [--period MS] [--count N] [SEARCH]\n"
    "                                       take readings (or zero readings) as a meter window "
    "does\n"
    "  acquire REPORT.ksr --meter INDEX --answers FILE [--out OUT.ksr] [SEARCH]\n"
    "                                       run the report's protocol, prompts answered from FILE\n"
    "SEARCH options of meters, read and acquire:\n"
    "  --port COMn=PATH   search only the named ports (repeatable; default: KESTRION_PORTS)\n"
    "  --no-usb           leave the USB bus out\n"
    "  --no-serial        leave the serial ports out\n"
    "  --tq6-serial       search TQ6 instead of TQ4 meters on the serial ports\n"
    "  --only-port N      probe only COMN\n";

// No meter is attached to a report opened from the command line.
constexpr std::int64_t kNoMeter = -1;

struct structCommandLine {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> options;

    bool Has(std::string_view option) const {
        for (const auto& o : options) {
            if (o == option)
                return true;
        }
        return false;
    }
};

// An opened report, with what the reader made of it.
struct structOpenedReport {
    std::unique_ptr<CKestrionDoc> document;
    structReportVerdict verdict;
    OpenResult result = OpenResult::Failed;
};

class CCli {
public:
    CCli(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    int Run(const std::vector<std::string>& args);

private:
    int Info(const structCommandLine& line);
    int Export(const structCommandLine& line, bool csv);
    int Stats(const structCommandLine& line);
    int Convert(const structCommandLine& line);
    int Pdf(const structCommandLine& line);

    // Opens a report; on failure prints one line and returns nullopt. With `requireContent`
    // a report whose version this program does not know is refused too.
    std::optional<structOpenedReport> Open(const std::string& path, bool requireContent);
    int Fail(const std::string& message) {
        std::fprintf(err_, "kestrion-cli: %s\n", message.c_str());
        return kExitFailure;
    }
    int Usage(const std::string& message) {
        std::fprintf(err_, "kestrion-cli: %s\n%s", message.c_str(), kUsage);
        return kExitUsage;
    }
    void Line(std::string_view label, std::u16string_view value) {
        std::fprintf(out_, "%.*s %s\n", static_cast<int>(label.size()), label.data(),
                     ToUtf8(value).c_str());
    }

    std::FILE* out_;
    std::FILE* err_;
};

bool ParseCommandLine(const std::vector<std::string>& args, structCommandLine& line) {
    if (args.empty())
        return false;
    line.command = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].size() > 2 && args[i].rfind("--", 0) == 0) {
            line.options.push_back(args[i]);
        } else {
            line.positional.push_back(args[i]);
        }
    }
    return true;
}

// The order in which the report view lists the records when the report is opened: the
// stored sort key and direction (key 0 is acquisition time, ascending).
CMeasurementStore::RecordIdList DisplayOrder(CKestrionDoc& document) {
    CMeasurementStore::RecordIdList ids;
    document.GetSortedMeasurements(document.store.SortKey(), ids, /*toggle=*/false);
    return ids;
}

std::string VersionText(const CKestrionDoc& document) {
    if (document.fileVersion == -1 && document.filePlatform == -1)
        return "no header (early version)";
    const char* platform = document.filePlatform == 1   ? "PC"
                           : document.filePlatform == 2 ? "CE"
                                                        : "unknown platform";
    return "version " + std::to_string(document.fileVersion) + ", " + platform;
}

}  // namespace

std::optional<structOpenedReport> CCli::Open(const std::string& path, bool requireContent) {
    structOpenedReport opened;
    opened.document = std::make_unique<CKestrionDoc>();
    opened.result = opened.document->OnOpenDocument(FromUtf8(path));
    opened.verdict.measurementType = opened.document->measurementType;
    switch (opened.result) {
        case OpenResult::Opened:
            opened.verdict.accepted = true;
            break;
        case OpenResult::OpenedWithRepairs:
            opened.verdict.loadError = opened.document->GetLastFileError();
            std::fprintf(err_, "kestrion-cli: warning: %s: %s\n", path.c_str(),
                         ToUtf8(opened.verdict.loadError).c_str());
            break;
        case OpenResult::UnknownVersion:
            opened.verdict.loadError = opened.document->GetLastFileError();
            opened.verdict.measurementType = -1;
            if (requireContent) {
                Fail(path + ": " + ToUtf8(opened.verdict.loadError));
                return std::nullopt;
            }
            break;
        case OpenResult::Failed:
            Fail(path + ": " + ToUtf8(opened.document->GetLastFileError()));
            return std::nullopt;
    }
    return opened;
}

int CCli::Run(const std::vector<std::string>& args) {
    structCommandLine line;
    if (!ParseCommandLine(args, line))
        return Usage("no command given");
    if (line.command == "--help" || line.command == "help") {
        std::fputs(kUsage, out_);
        return kExitOk;
    }
    if (IsMeterCommand(line.command))
        return RunMeterCommand(args, out_, err_, kUsage);
    if (line.command == "acquire")
        return RunAcquire(std::vector<std::string>(args.begin() + 1, args.end()), out_, err_);
    struct Spec {
        const char* name;
        size_t positional;
        std::vector<std::string_view> options;
    };
    const Spec specs[] = {
        {"info", 1, {"--json"}},           {"export", 2, {"--comma"}}, {"csv", 2, {"--comma"}},
        {"stats", 1, {"--selected-none"}}, {"convert", 2, {}},         {"pdf", 2, {}},
    };
    for (const auto& spec : specs) {
        if (line.command != spec.name)
            continue;
        if (line.positional.size() != spec.positional) {
            return Usage(line.command + " takes " + std::to_string(spec.positional) +
                         (spec.positional == 1 ? " file" : " files"));
        }
        for (const auto& option : line.options) {
            bool known = false;
            for (const auto& allowed : spec.options) known = known || option == allowed;
            if (!known)
                return Usage("unknown option " + option + " for " + line.command);
        }
        if (line.command == "info")
            return Info(line);
        if (line.command == "export")
            return Export(line, false);
        if (line.command == "csv")
            return Export(line, true);
        if (line.command == "stats")
            return Stats(line);
        if (line.command == "pdf")
            return Pdf(line);
        return Convert(line);
    }
    return Usage("unknown command " + line.command);
}

// The printed pages come from the desktop program's own printing code, run without a window
// (`kestrion --export-pdf`), so that they are the pages File > Export as PDF... writes; the
// command line itself stays free of the desktop's libraries.
static std::string DesktopProgram() {
    if (const char* chosen = std::getenv("KESTRION_DESKTOP"); chosen != nullptr && *chosen != 0)
        return chosen;
    std::error_code error;
    // Installed side by side with this program.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path sibling = self.parent_path() / "kestrion";
        if (access(sibling.c_str(), X_OK) == 0)
            return sibling.string();
    }
#ifdef KESTRION_DESKTOP_BUILD_PATH
    if (access(KESTRION_DESKTOP_BUILD_PATH, X_OK) == 0)
        return KESTRION_DESKTOP_BUILD_PATH;
#endif
    return "kestrion";  // looked up on the PATH
}

int CCli::Pdf(const structCommandLine& line) {
    // A report that cannot be read is reported here, in the command line's words.
    if (!Open(line.positional[0], /*requireContent=*/true))
        return kExitFailure;
    const std::string program = DesktopProgram();
    std::fflush(out_);
    std::fflush(err_);
    const pid_t child = fork();
    if (child < 0)
        return Fail("the PDF writer could not be started");
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const char* argv[] = {program.c_str(), "--export-pdf", line.positional[0].c_str(),
                              line.positional[1].c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Fail("the PDF writer was lost");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return Fail("the desktop program (" + program +
                    "), which writes the PDF, could not be started; install it or name it in "
                    "KESTRION_DESKTOP");
    if (!WIFEXITED(status))
        return Fail("the PDF writer ended abnormally");
    return WEXITSTATUS(status) == 0 ? kExitOk : kExitFailure;
}

int CCli::Info(const structCommandLine& line) {
    auto opened = Open(line.positional[0], /*requireContent=*/false);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    if (line.Has("--json")) {
        WriteReportJson(out_, d, opened->verdict);
        return kExitOk;
    }
    Line("File:", FromUtf8(line.positional[0]));
    Line("Format:", FromUtf8(VersionText(d) + (opened->verdict.accepted ? "" : " (not accepted)")));
    if (!opened->verdict.loadError.empty())
        Line("Problem:", opened->verdict.loadError);
    Line("Report type:", GetFamilyName(d.reportFamily));
    Line("Measurement type:", GetCommandName(opened->verdict.measurementType));
    Line("Sensor used:", GetSensorDescription(d.sensorIndex));
    Line("Meter:", d.meterDescription);
    Line("Specific correction:", GetCorrectionName(d.correctionKind));
    Line("Drift correction:", GetYesNo(d.driftCorrection));
    if (d.correctionKind != 0) {
        Line(ToUtf8(GetReferenceLabel(d.correctionKind) + u":"),
             FormatValue(d.correctionReference, d.notationKind, d.fixedExponent, d.digits));
    }
    Line("Report author:", d.author);
    Line("Note:", d.note);
    Line("Report creation:", d.GetCreatedText());
    Line("Report last modification:", d.GetModifiedText());
    Line("Protocol:", Sprintf("%zu command(s), %" PRId64 " cycle(s)", d.protocol.commands.size(),
                              d.protocol.cycles));
    for (const auto& command : d.protocol.commands) {
        Line("  -",
             GetCommandName(command.kind) + Sprintf(" x%" PRId64 ", %.0f ms", command.iterations,
                                                    static_cast<double>(command.period)));
    }
    std::u16string columns;
    const structReportTextSettings settings = ReportTextSettings(d, kNoMeter);
    for (const std::int64_t bit : VisibleColumns(d.columns)) {
        if (!columns.empty())
            columns += u", ";
        columns += Trim(ColumnHeader(bit, 0, settings.display));
    }
    Line("Columns:", columns);
    Line("Records:", FormatInteger(d.store.Count()));
    return kExitOk;
}

int CCli::Export(const structCommandLine& line, bool csv) {
    auto opened = Open(line.positional[0], /*requireContent=*/true);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    const CMeasurementStore::RecordIdList ids = DisplayOrder(d);
    structExportRequest request;
    request.settings = ReportTextSettings(d, kNoMeter);
    request.decimalMark = line.Has("--comma") ? u',' : u'.';
    request.count = ids.size();
    request.source = RecordsFromStore(d.store, ids);
    const std::filesystem::path target(line.positional[1]);
    const structExportResult result =
        csv ? WriteCsvExport(target, request) : WriteTextExport(target, request);
    if (!result.ok)
        return Fail(line.positional[1] + ": " + ToUtf8(result.error));
    std::fprintf(out_, "%zu record(s) written to %s\n", result.records, line.positional[1].c_str());
    return kExitOk;
}

int CCli::Stats(const structCommandLine& line) {
    auto opened = Open(line.positional[0], /*requireContent=*/true);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    const structReportTextSettings settings = ReportTextSettings(d, kNoMeter);
    // The store's own records, not copies: a full report holds 65,534 of them.
    std::vector<const CMeasurement*> records;
    std::u16string title;
    double intervalX = 0.0;
    double intervalY = 0.0;
    if (line.Has("--selected-none")) {
        // Selection statistics of a freshly opened report: nothing is selected yet.
        title = kSelectionStatisticsTitle;
    } else {
        title = kFullStatisticsTitle;
        for (const auto& [id, record] : d.store.Records()) records.push_back(&record);
        // The intervals are the grid graph's; a report with a grid lays it out on opening.
        if (d.graphKind == 2) {
            d.store.DistinctValues(StoreAxis::X);
            d.store.DistinctValues(StoreAxis::Y);
            intervalX = d.store.xStep;
            intervalY = d.store.yStep;
        }
    }
    const structStatisticsTexts texts =
        ComputeStatistics(records, StatisticsInputs(settings.display, intervalX, intervalY));
    std::fprintf(out_, "%s\n", ToUtf8(title).c_str());
    Line("Number of Measurements:", texts.count);
    Line("Overall Testing Period:", texts.period);
    Line("Maximum Value Measured:", texts.maximum);
    Line("Minimum Value Measured:", texts.minimum);
    Line("Average of all Values:", texts.average);
    Line("Values Total Deviation:", texts.deviation);
    Line("Depth Minimum Measured:", texts.depthMinimum);
    Line("Depth Maximum Measured:", texts.depthMaximum);
    Line("Position Minimum Measured:",
         u"X: " + texts.positionMinimumX + u" Y: " + texts.positionMinimumY);
    Line("Position Maximum Measured:",
         u"X: " + texts.positionMaximumX + u" Y: " + texts.positionMaximumY);
    Line("Position Minimum Interval:", u"X: " + texts.intervalX + u" Y: " + texts.intervalY);
    return kExitOk;
}

int CCli::Convert(const structCommandLine& line) {
    auto opened = Open(line.positional[0], /*requireContent=*/true);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    CCliOperator messages(err_);
    if (!d.OnSaveDocument(FromUtf8(line.positional[1]), messages)) {
        const std::u16string& why = d.GetLastFileError();
        return Fail(line.positional[1] + ": " +
                    (why.empty() ? std::string("not saved") : ToUtf8(why)));
    }
    if (d.saveCheckFailed) {
        std::fprintf(err_, "kestrion-cli: warning: the saved file did not read back cleanly\n");
    }
    std::fprintf(out_, "saved %s (version 5, PC) with %" PRId64 " record(s)\n",
                 line.positional[1].c_str(), d.store.Count());
    return kExitOk;
}

int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return CCli(out, err).Run(args);
}

}  // namespace kestrion
