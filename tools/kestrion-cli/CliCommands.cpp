/*
 * Dispatches the tool's command line: options before the command are read first, then the command
 * name is looked up in a table that pairs each name with its help text, its file count, its one
 * flag and the member function that runs it. RunCommand reads the files and flag of report
 * commands, while meters, read, acquire and recover get the whole argument list and read it
 * themselves. Report commands open their file through Open, which prints warnings, errors and any
 * leftover run journal, and then describe, export, re-save or recover the document. pdf hands the
 * work to the desktop program in a child process.
 */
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
#include "MeterSearch.h"
#include "ReportJson.h"
#include "acquisition/TextExport.h"
#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "core/Notation.h"
#include "core/TextFormat.h"
#include "platform/CommandLine.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"
#include "report/Statistics.h"

namespace kestrion {

namespace {

// The options of the tool itself, given before the command.
struct structGlobalOptions {
    bool verbose = false;
    bool version = false;
    bool help = false;
};

// The help lines of search options start in this column.
constexpr std::size_t kSearchHelpColumn = 21;

// The flags are bound to the fields of `options` by reference, so `options` must outlive every
// Parse call; the same parser also supplies the global part of the help text.
COptionParser GlobalOptionParser(structGlobalOptions& options) {
    COptionParser parser;
    parser
        .Flag("--verbose", options.verbose,
              "trace meter packets and switchboard decisions on standard error")
        .Flag("--version", options.version, "print the program's version")
        .Flag("--help", options.help, "print this help");
    return parser;
}

// Builds a throwaway parser only for its help text; whatever it would parse goes into `ignored`
// and is dropped.
std::string SearchOptionsHelp() {
    structSearchOptions ignored;
    COptionParser search;
    AddSearchOptions(search, ignored);
    return search.Help(kSearchHelpColumn);
}

std::string GlobalOptionsHelp() {
    structGlobalOptions ignored;
    return GlobalOptionParser(ignored).Help(kSearchHelpColumn);
}

// Reads the options before the command; `command` becomes the index of the command.
bool ParseGlobalOptions(const std::vector<std::string>& args, structGlobalOptions& options,
                        std::size_t& command, std::string& error) {
    // Counts the long options at the front; the first argument that is not one is taken as the
    // command. For example, ["--verbose", "info", "a.ksr"] gives command = 1 and a leading slice
    // of ["--verbose"].
    command = 0;
    while (command < args.size() && IsLongOption(args[command])) ++command;
    // Only the leading slice is parsed here, so the command's own options, which come later, never
    // meet the global parser.
    const std::vector<std::string> leading(args.begin(),
                                           args.begin() + static_cast<std::ptrdiff_t>(command));
    std::vector<std::string> none;
    return GlobalOptionParser(options).Parse(leading, none, error);
}

// No meter is attached to a report opened from the command line.
constexpr std::int64_t kNoMeter = -1;

// The files and the flag given to a report command.
struct structCommandLine {
    std::string command;
    std::vector<std::string> positional;
    bool flag = false;  // the command's one flag (--json, --comma, --selected-none)
};

// An opened report, with what the reader made of it.
struct structOpenedReport {
    std::unique_ptr<CKestrionDoc> document;
    structReportVerdict verdict;
    // Stays Failed until Open stores what OnOpenDocument returned.
    OpenResult result = OpenResult::Failed;
};

// The tool itself: Run picks a command from kCommands and calls it through its member pointer, and
// every command writes its results to out_ and its messages to err_.
class CCli {
public:
    CCli(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    int Run(const std::vector<std::string>& args);

private:
    // One command of the tool: its name and arguments as the help shows them, and what runs
    // it. A report command takes `files` files and at most one flag; a command with its own
    // options (files < 0) reads the whole command line itself.
    struct structCliCommand {
        const char* name;
        const char* arguments;
        const char* summary;
        // The number of files a report command needs; a negative value marks a command that reads
        // its own options, so RunCommand does no parsing for it.
        int files;
        const char* flag;
        // Called as (this->*run)(line, args); `line` is filled only for report commands, and
        // `args` still holds the command name at index 0.
        int (CCli::*run)(const structCommandLine& line, const std::vector<std::string>& args);
    };
    static const structCliCommand kCommands[];

    static std::string UsageText();
    static const structCliCommand* Find(std::string_view name);
    std::string CommandHelp(const structCliCommand& command) const;
    int RunCommand(const structCliCommand& command, const std::vector<std::string>& args);

    int Info(const structCommandLine& line, const std::vector<std::string>&);
    // text and csv share Export; the bool picks the writer.
    int Text(const structCommandLine& line, const std::vector<std::string>&) {
        return Export(line, false);
    }
    int Csv(const structCommandLine& line, const std::vector<std::string>&) {
        return Export(line, true);
    }
    int Stats(const structCommandLine& line, const std::vector<std::string>&);
    int Convert(const structCommandLine& line, const std::vector<std::string>&);
    int Pdf(const structCommandLine& line, const std::vector<std::string>&);
    // RunCommand reached this entry through Find, so Find(args[0]) names a table entry and is not
    // null here.
    int MeterCommand(const structCommandLine&, const std::vector<std::string>& args) {
        return RunMeterCommand(args, out_, err_, CommandHelp(*Find(args[0])).c_str());
    }
    int Recover(const structCommandLine&, const std::vector<std::string>& args);
    // Drops the command name, since RunAcquire expects only the arguments after "acquire".
    int Acquire(const structCommandLine&, const std::vector<std::string>& args) {
        return RunAcquire(std::vector<std::string>(args.begin() + 1, args.end()), out_, err_);
    }

    int Export(const structCommandLine& line, bool csv);

    // Opens a report; on failure prints one line and returns nullopt. With `requireContent`
    // a report whose version this program does not know is refused too.
    std::optional<structOpenedReport> Open(const std::string& path, bool requireContent);
    int Fail(const std::string& message) {
        std::fprintf(err_, "kestrion-cli: %s\n", message.c_str());
        return kExitFailure;
    }
    // A mistake on the command line: the message, then the usage of the command it was for
    // (the whole tool's when there was no command).
    int Usage(const std::string& message, const structCliCommand* command = nullptr) {
        const std::string usage = command != nullptr ? CommandHelp(*command) : UsageText();
        std::fprintf(err_, "kestrion-cli: %s\n%s", message.c_str(), usage.c_str());
        return kExitUsage;
    }
    // A string_view need not end in a null, so the label is printed with an explicit length
    // through %.*s.
    void Line(std::string_view label, std::u16string_view value) {
        std::fprintf(out_, "%.*s %s\n", static_cast<int>(label.size()), label.data(),
                     ToUtf8(value).c_str());
    }

    std::FILE* out_;
    std::FILE* err_;
};

// The order in which the report view lists the records when the report is opened: the
// stored sort key and direction (key 0 is acquisition time, ascending).
CMeasurementStore::RecordIdList DisplayOrder(CKestrionDoc& document) {
    // The list is filled in the order of the stored sort key, so exports follow the order the
    // report view shows.
    CMeasurementStore::RecordIdList ids;
    document.GetSortedMeasurements(document.store.SortKey(), ids, /*toggle=*/false);
    return ids;
}

std::string VersionText(const CKestrionDoc& document) {
    // Both fields at -1 mean the file had no header. Otherwise, for example, version 5 on platform
    // 1 reads "version 5, PC".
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
    // The document lives on the heap and its ownership passes to the caller inside the returned
    // struct.
    opened.document = std::make_unique<CKestrionDoc>();
    opened.result = opened.document->OnOpenDocument(FromUtf8(path));
    // Copied before the switch, because an unknown version overwrites it with -1 below.
    opened.verdict.measurementType = opened.document->measurementType;
    switch (opened.result) {
        case OpenResult::Opened:
            // Only a clean open marks the report as accepted here; a repaired one prints its
            // repairs as a warning and still goes on.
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
            // Without requireContent, info can still describe what was read of the file; every
            // other report command refuses it.
            if (requireContent) {
                Fail(path + ": " + ToUtf8(opened.verdict.loadError));
                return std::nullopt;
            }
            break;
        case OpenResult::Failed:
            Fail(path + ": " + ToUtf8(opened.document->GetLastFileError()));
            return std::nullopt;
    }
    // The error_code overload keeps a filesystem error from throwing; such an error counts as no
    // journal.
    std::error_code missing;
    // A leftover journal only adds a warning; the command goes on with the report as saved.
    if (std::filesystem::exists(JournalPathFor(FromUtf8(path)), missing)) {
        std::fprintf(err_,
                     "kestrion-cli: warning: %s: a run that did not end normally left records "
                     "that were never saved; 'kestrion-cli recover %s' puts them back\n",
                     path.c_str(), path.c_str());
    }
    return opened;
}

// The order of this table is the order of the help text and of the search in Find.
const CCli::structCliCommand CCli::kCommands[] = {
    {"info", "REPORT.ksr [--json]", "summary of a report (--json: every setting and record)", 1,
     "--json", &CCli::Info},
    {"export", "REPORT.ksr OUT.txt [--comma]", "text export (UTF-16LE, TAB-separated)", 2,
     "--comma", &CCli::Text},
    {"csv", "REPORT.ksr OUT.csv [--comma]", "CSV export (UTF-8; ';'-separated with --comma)", 2,
     "--comma", &CCli::Csv},
    {"stats", "REPORT.ksr [--selected-none]", "report statistics, one 'caption: value' line each",
     1, "--selected-none", &CCli::Stats},
    {"convert", "IN.ksr OUT.ksr", "re-save any readable report in the current format", 2, nullptr,
     &CCli::Convert},
    {"pdf", "REPORT.ksr OUT.pdf", "the report's printed pages as a PDF (A4 landscape)", 2, nullptr,
     &CCli::Pdf},
    {"meters", "[--json] [SEARCH]", "scan for meters and list them (--json: one document)", -1,
     nullptr, &CCli::MeterCommand},
    {"read", "--meter INDEX [--zero] [--period MS] [--count N] [SEARCH]",
     "take readings (or zero readings) as a meter window does", -1, nullptr, &CCli::MeterCommand},
    {"acquire", "REPORT.ksr --meter INDEX --answers FILE [--out OUT.ksr] [SEARCH]",
     "run the report's protocol, prompts answered from FILE", -1, nullptr, &CCli::Acquire},
    {"recover", "REPORT.ksr|JOURNAL [--out OUT.ksr]",
     "replay a run journal left by a crash onto its report, then save", -1, nullptr,
     &CCli::Recover},
};

// The summaries start in this column; a longer command line puts its summary below it.
constexpr std::size_t kSummaryColumn = 39;

std::string CCli::UsageText() {
    std::string text = "usage: kestrion-cli [--verbose] COMMAND ...\n";
    for (const structCliCommand& command : kCommands) {
        std::string line = std::string("  ") + command.name + " " + command.arguments;
        // The +1 keeps at least one space before the summary. "  info REPORT.ksr [--json]" is 26
        // characters and is padded with 13 spaces to column 39; a line of 38 characters or more
        // puts its summary on the next line at that column.
        if (line.size() + 1 > kSummaryColumn)
            line += "\n" + std::string(kSummaryColumn, ' ');
        else
            line.append(kSummaryColumn - line.size(), ' ');
        text += line + command.summary + "\n";
    }
    text += "SEARCH options of meters, read and acquire:\n" + SearchOptionsHelp();
    text += "Options before the command:\n" + GlobalOptionsHelp();
    text += "kestrion-cli COMMAND --help describes one command.\n";
    return text;
}

// A linear search by exact name; an unknown name gives nullptr, which Run reports as an unknown
// command.
const CCli::structCliCommand* CCli::Find(std::string_view name) {
    for (const structCliCommand& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::string CCli::CommandHelp(const structCliCommand& command) const {
    // acquire prints its own longer usage text, which already covers its search options.
    if (command.run == &CCli::Acquire)
        return kAcquireUsage;
    std::string text = std::string("usage: kestrion-cli ") + command.name + " " +
                       command.arguments + "\n  " + command.summary + "\n";
    // The meter commands take the search options, so their help lists them.
    if (command.run == &CCli::MeterCommand)
        text += "SEARCH options:\n" + SearchOptionsHelp();
    return text;
}

int CCli::RunCommand(const structCliCommand& command, const std::vector<std::string>& args) {
    // A --help anywhere after the command name wins over every other argument and ends with
    // success, before any parsing that could fail.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help") {
            std::fputs(CommandHelp(command).c_str(), out_);
            return kExitOk;
        }
    }
    structCommandLine line;
    line.command = command.name;
    if (command.files >= 0) {
        COptionParser parser(command.name);
        if (command.flag != nullptr)
            parser.Flag(command.flag, line.flag);
        std::string error;
        // A bad option or a wrong file count prints the message together with this command's usage
        // and gives the usage exit code.
        if (!parser.Parse(args, line.positional, error, 1))
            return Usage(error, &command);
        // For example, "export a.ksr" gives "export takes 2 files".
        if (line.positional.size() != static_cast<std::size_t>(command.files)) {
            return Usage(line.command + " takes " + std::to_string(command.files) +
                             (command.files == 1 ? " file" : " files"),
                         &command);
        }
    }
    return (this->*command.run)(line, args);
}

int CCli::Run(const std::vector<std::string>& args) {
    // Options of the tool itself come before the command.
    structGlobalOptions global;
    std::size_t first = 0;
    std::string error;
    // An unknown leading option ends the run with the whole tool's usage, because no command has
    // been chosen yet.
    if (!ParseGlobalOptions(args, global, first, error))
        return Usage(error);
    // --help is checked before --version, and both are checked before the command, so
    // "kestrion-cli --help" with no command still succeeds.
    if (global.help) {
        std::fputs(UsageText().c_str(), out_);
        return kExitOk;
    }
    if (global.version) {
        std::fprintf(out_, "kestrion-cli %s\n", KESTRION_VERSION);
        return kExitOk;
    }
    if (first >= args.size())
        return Usage("no command given");
    // Tracing is switched on only once a command will actually run.
    if (global.verbose)
        SetLogThreshold(LogLevel::Trace);
    const std::vector<std::string> commandArgs(args.begin() + static_cast<std::ptrdiff_t>(first),
                                               args.end());
    // "help" is taken as a command word as well as an option.
    if (commandArgs[0] == "help") {
        std::fputs(UsageText().c_str(), out_);
        return kExitOk;
    }
    if (const structCliCommand* command = Find(commandArgs[0]))
        return RunCommand(*command, commandArgs);
    return Usage("unknown command " + commandArgs[0]);
}

// The printed pages come from the desktop program's own printing code, run without a window
// (`kestrion --export-pdf`), so that they are the pages File > Export as PDF... writes; the
// command line itself stays free of the desktop's libraries.
static std::string DesktopProgram() {
    // An environment variable that is set but empty is ignored, so the search goes on.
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
    // Present only when the build defines the path, so that a program run from its build tree
    // finds the desktop program there.
    if (access(KESTRION_DESKTOP_BUILD_PATH, X_OK) == 0)
        return KESTRION_DESKTOP_BUILD_PATH;
#endif
    // Without a slash in the name, execvp searches the PATH for it.
    return "kestrion";  // looked up on the PATH
}

int CCli::Pdf(const structCommandLine& line, const std::vector<std::string>&) {
    // A report that cannot be read is reported here, in the command line's words.
    if (!Open(line.positional[0], /*requireContent=*/true))
        return kExitFailure;
    const std::string program = DesktopProgram();
    // Flushed before fork, so the child does not inherit buffered output and write it a second
    // time.
    std::fflush(out_);
    std::fflush(err_);
    const pid_t child = fork();
    if (child < 0)
        return Fail("the PDF writer could not be started");
    if (child == 0) {
        // The last argument 0 keeps a platform the caller already set; otherwise Qt draws
        // offscreen and needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const char* argv[] = {program.c_str(), "--export-pdf", line.positional[0].c_str(),
                              line.positional[1].c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        // _exit leaves the parent's stdio buffers and exit handlers alone; 127 is the exit code
        // the parent reads below as a desktop program that could not be started.
        _exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error means the child's status can
    // no longer be known.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Fail("the PDF writer was lost");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return Fail("the desktop program (" + program +
                    "), which writes the PDF, could not be started; install it or name it in "
                    "KESTRION_DESKTOP");
    // A child ended by a signal has no exit status, so this is checked before WEXITSTATUS is used.
    if (!WIFEXITED(status))
        return Fail("the PDF writer ended abnormally");
    return WEXITSTATUS(status) == 0 ? kExitOk : kExitFailure;
}

int CCli::Info(const structCommandLine& line, const std::vector<std::string>&) {
    // Unknown versions are let through, so that info can show what it could read of them.
    auto opened = Open(line.positional[0], /*requireContent=*/false);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    // A file of a version or platform this program does not know is described as far as it
    // could be read, and the command fails like the others do on it.
    const int status = opened->result == OpenResult::UnknownVersion ? kExitFailure : kExitOk;
    if (status == kExitFailure)
        Fail(line.positional[0] + ": " + ToUtf8(opened->verdict.loadError));
    if (line.flag) {
        WriteReportJson(out_, d, opened->verdict);
        return status;
    }
    Line("File:", FromUtf8(line.positional[0]));
    // Shows " (not accepted)" for a repaired or unknown-version file, which Open does not mark as
    // accepted.
    Line("Format:", FromUtf8(VersionText(d) + (opened->verdict.accepted ? "" : " (not accepted)")));
    if (!opened->verdict.loadError.empty())
        Line("Problem:", opened->verdict.loadError);
    Line("Report type:", GetFamilyName(d.reportFamily));
    Line("Measurement type:", GetCommandName(opened->verdict.measurementType));
    Line("Sensor used:", GetSensorDescription(d.sensorIndex));
    Line("Meter:", d.meterDescription);
    Line("Specific correction:", GetCorrectionName(d.correctionKind));
    Line("Drift correction:", GetYesNo(d.driftCorrection));
    // The reference value is printed only when a specific correction is chosen; kind 0 has none.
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
    // kNoMeter makes the column headers independent of any meter.
    const structReportTextSettings settings = ReportTextSettings(d, kNoMeter);
    for (const std::int64_t bit : VisibleColumns(d.columns)) {
        if (!columns.empty())
            columns += u", ";
        columns += Trim(ColumnHeader(bit, 0, settings.display));
    }
    Line("Columns:", columns);
    Line("Records:", FormatInteger(d.store.Count()));
    return status;
}

int CCli::Export(const structCommandLine& line, bool csv) {
    auto opened = Open(line.positional[0], /*requireContent=*/true);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    // The export follows the record order of the report view.
    const CMeasurementStore::RecordIdList ids = DisplayOrder(d);
    structExportRequest request;
    request.settings = ReportTextSettings(d, kNoMeter);
    // With --comma the decimal mark is a comma; csv then also separates with ';', as its help
    // says.
    request.decimalMark = line.flag ? u',' : u'.';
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

int CCli::Stats(const structCommandLine& line, const std::vector<std::string>&) {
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
    // With --selected-none, `records` stays empty, so the figures are those of an empty selection
    // in a report just opened.
    if (line.flag) {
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

int CCli::Convert(const structCommandLine& line, const std::vector<std::string>&) {
    auto opened = Open(line.positional[0], /*requireContent=*/true);
    if (!opened)
        return kExitFailure;
    CKestrionDoc& d = *opened->document;
    // The document refuses such a name with a box that points at the desktop's menus; here one
    // line names the file and the commands that write other formats.
    if (FromUtf8(line.positional[1]).find(kReportExtension) == std::u16string::npos) {
        return Fail(line.positional[1] +
                    ": FILE TYPE ERROR! A report is saved only with the '.ksr' extension "
                    "(export and csv write other formats)");
    }
    // Messages that the save raises go to standard error.
    CCliOperator messages(err_);
    if (!d.OnSaveDocument(FromUtf8(line.positional[1]), messages)) {
        const std::u16string& why = d.GetLastFileError();
        return Fail(line.positional[1] + ": " +
                    (why.empty() ? std::string("not saved") : ToUtf8(why)));
    }
    // The save itself succeeded, so this is only a warning and the exit code stays 0.
    if (d.saveCheckFailed) {
        std::fprintf(err_, "kestrion-cli: warning: the saved file did not read back cleanly\n");
    }
    std::fprintf(out_, "saved %s (version 5, PC) with %" PRId64 " record(s)\n",
                 line.positional[1].c_str(), d.store.Count());
    return kExitOk;
}

int CCli::Recover(const structCommandLine&, const std::vector<std::string>& args) {
    const structCliCommand& command = *Find("recover");
    std::string out;
    COptionParser parser("recover");
    parser.Value("--out", "OUT.ksr", ReadText(out, "--out needs the report file to write"));
    std::vector<std::string> positional;
    std::string error;
    // The command name is skipped; recover reads its own options.
    if (!parser.Parse(std::vector<std::string>(args.begin() + 1, args.end()), positional, error))
        return Usage(error, &command);
    if (positional.size() != 1) {
        return Usage(positional.empty() ? "recover needs the report or its journal"
                                        : "recover takes one report or journal",
                     &command);
    }
    // The report, or the journal itself (that of a report never saved has no report).
    std::string report = positional.front();
    // Given a report, its journal is taken from the report's path.
    std::filesystem::path journal = JournalPathFor(FromUtf8(report));
    constexpr std::string_view kJournalSuffix = ".journal";
    // Given a journal, the report path is its name without ".journal": "run.ksr.journal" gives
    // "run.ksr". A name starting with "unsaved-" belongs to a report that was never saved, so the
    // report is cleared and --out becomes required.
    if (report.ends_with(kJournalSuffix)) {
        journal = report;
        report.resize(report.size() - kJournalSuffix.size());
        if (report.find("/unsaved-") != std::string::npos || report.starts_with("unsaved-"))
            report.clear();
    }
    const std::string target = out.empty() ? report : out;
    if (target.empty())
        return Usage("the report of this journal was never saved: give --out OUT.ksr", &command);
    if (FromUtf8(target).find(kReportExtension) == std::u16string::npos)
        return Fail(target + ": a report is saved only with the '.ksr' extension");
    // This exists overload throws on a filesystem error instead of returning false.
    if (!std::filesystem::exists(journal))
        return Fail(positional.front() + ": there is no run journal to recover (" +
                    journal.string() + " does not exist)");

    CKestrionDoc document;
    structRecovery recovery;
    // Once some changes were applied, the message adds that nothing reached the disk, so the user
    // knows the journal can still be used.
    if (!RecoverReport(journal, FromUtf8(report), document, recovery, error)) {
        return Fail(
            journal.string() + ": " + error +
            (recovery.applied > 0 ? " Nothing was saved; the journal is left as it is." : ""));
    }
    CCliOperator messages(err_);
    // A failed save keeps the journal, so the recovery can be tried again with another --out.
    if (!document.OnSaveDocument(FromUtf8(target), messages))
        return Fail(target + ": " + ToUtf8(document.GetLastFileError()) +
                    "; the journal is left as it is");
    std::error_code ignored;
    // The journal is removed only after the save succeeded; a failed removal is ignored, and Open
    // would then warn about it next time.
    std::filesystem::remove(journal, ignored);
    std::fprintf(out_, "recovered %zu change(s) from %s%s\n", recovery.applied,
                 journal.string().c_str(),
                 recovery.tornTail ? " (a last change cut off by the crash was left out)" : "");
    std::fprintf(out_, "saved %s with %" PRId64 " record(s)\n", target.c_str(),
                 document.store.Count());
    return kExitOk;
}

// A CCli lives for one command line; the return value is the process exit code.
int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return CCli(out, err).Run(args);
}

}  // namespace kestrion
