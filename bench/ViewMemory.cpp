// The desktop program's resident memory with a full report open: the resident set of this
// process with the main frame shown and no report, then with the report opened into a
// report window as File > Open does and painted, held against the report's file size
// (the growth should stay within 2.5 times the file).
//
//   kestrion_view_memory [--records N] [report.ksr]
//
// Without a file, a report of N records (65,534 by default) is generated and saved first,
// by a child process, so that building it leaves nothing resident in this one. A program
// of its own, so that no benchmark's iterations have touched the heap before.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ReportFiles.h"
#include "ViewBenchSupport.h"
#include "platform/Allocator.h"
#include "platform/Text.h"
#include "report/MeasurementStore.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/view/KestrionView.h"

namespace kestrion {
namespace {

constexpr int kFrameWidth = 1400;
constexpr int kFrameHeight = 1000;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetFactor = 2.5;

// The process's memory figures in bytes: the resident set and its parts from
// /proc/self/status, and the C library heap's use.
struct structMemory {
    double resident = 0;
    double peakResident = 0;
    double residentAnonymous = 0;
    double residentFiles = 0;
    double heapInUse = 0;
    double heapFree = 0;
};

structMemory MeasureMemory() {
    std::map<std::string, double> kb;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        double value = 0;
        if (fields >> key >> value)
            kb[key] = value;
    }
    structMemory m;
    m.resident = kb["VmRSS:"] * 1024;
    m.peakResident = kb["VmHWM:"] * 1024;
    m.residentAnonymous = kb["RssAnon:"] * 1024;
    m.residentFiles = kb["RssFile:"] * 1024;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 heap = mallinfo2();
    m.heapInUse = static_cast<double>(heap.uordblks + heap.hblkhd);
    m.heapFree = static_cast<double>(heap.fordblks);
#endif
    return m;
}

// Writes a report of `count` records to `path` from a child process; false when it failed.
bool GenerateReport(std::int64_t count, const std::filesystem::path& path) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        SilentOperator messages;
        const bool saved = MakeReport(count)->OnSaveDocument(FromUtf8(path.string()), messages);
        std::_Exit(saved ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PrintMemoryLine(const char* what, const structMemory& m) {
    std::printf("%-44s %9.1f %9.1f %9.1f %9.1f %9.1f\n", what, m.resident / kMiB,
                m.residentAnonymous / kMiB, m.residentFiles / kMiB, m.heapInUse / kMiB,
                m.heapFree / kMiB);
}

int Run(int argc, char** argv) {
    std::int64_t records = CMeasurementStore::kMaxRecords;
    std::filesystem::path file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            records = std::atoll(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            std::fprintf(stderr, "usage: kestrion_view_memory [--records N] [report.ksr]\n");
            return 2;
        }
    }
    if (file.empty()) {
        if (records < 1 || records > CMeasurementStore::kMaxRecords) {
            std::fprintf(stderr, "kestrion_view_memory: --records takes 1 to %lld\n",
                         static_cast<long long>(CMeasurementStore::kMaxRecords));
            return 2;
        }
        file = BenchDirectory() / ("report-" + std::to_string(records) + ".ksr");
        if (!GenerateReport(records, file)) {
            std::fprintf(stderr, "kestrion_view_memory: the report could not be written\n");
            return 1;
        }
    }
    std::error_code error;
    const auto fileBytes = static_cast<double>(std::filesystem::file_size(file, error));
    if (error) {
        std::fprintf(stderr, "kestrion_view_memory: %s: %s\n", file.string().c_str(),
                     error.message().c_str());
        return 1;
    }

    // The program with its main frame shown and painted, and nothing open.
    UseOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    UseBenchSettings();
    SilentOperator messages;
    CMainFrame frame;
    frame.SetMessages(&messages);
    frame.Controller().Board().includeUsb = false;
    frame.Controller().Board().includeSerial = false;
    frame.resize(kFrameWidth, kFrameHeight);
    {
        const CPaintCounter paints(frame);
        frame.show();
        if (!WaitForPaint(paints, 0)) {
            std::fprintf(stderr, "kestrion_view_memory: the main frame was not painted\n");
            return 1;
        }
    }
    SettleEvents(300);
    const structMemory empty = MeasureMemory();

    // The report opened as File > Open opens it, and its window painted.
    CChildFrame* child = frame.OpenFile(QString::fromStdString(file.string()));
    if (child == nullptr) {
        std::fprintf(stderr, "kestrion_view_memory: %s could not be opened\n",
                     file.string().c_str());
        return 1;
    }
    {
        const CPaintCounter paints(child->View());
        if (!WaitForPaint(paints, 0)) {
            std::fprintf(stderr, "kestrion_view_memory: the report window was not painted\n");
            return 1;
        }
    }
    SettleEvents(300);
    const structMemory open = MeasureMemory();

    const double openRecords = static_cast<double>(child->Document().store.Count());
    std::printf("report: %s, %.0f records, %.1f MiB (%.0f bytes a record)\n",
                file.filename().string().c_str(), openRecords, fileBytes / kMiB,
                openRecords > 0 ? fileBytes / openRecords : 0.0);
    std::printf("report window: %d x %d, %lld rows painted\n\n", child->View().width(),
                child->View().height(), static_cast<long long>(child->View().LastPaintRowCount()));
    std::printf("%-44s %9s %9s %9s %9s %9s\n", "MiB", "resident", "anonymous", "files", "heap used",
                "heap free");
    PrintMemoryLine("main frame, no report", empty);
    PrintMemoryLine("report open and painted", open);
    std::printf("%-44s %9.1f\n", "peak resident (whole run)", open.peakResident / kMiB);
    const double growth = open.resident - empty.resident;
    std::printf("%-44s %9.1f  (%.0f bytes a record; heap used +%.1f)\n",
                "growth of the resident set", growth / kMiB,
                openRecords > 0 ? growth / openRecords : 0.0,
                (open.heapInUse - empty.heapInUse) / kMiB);

    const double bound = kTargetFactor * fileBytes + empty.resident;
    std::printf("\n%-44s %11s %11s %7s %7s\n", "comparison", "measured", "against", "ratio",
                "target");
    std::printf("%-44s %9.1f M %9.1f M %7.2f %7.2f%s\n", "resident growth vs file size",
                growth / kMiB, fileBytes / kMiB, growth / fileBytes, kTargetFactor,
                growth / fileBytes <= kTargetFactor ? "" : "  <-- over the target");
    std::printf("%-44s %9.1f M %9.1f M %7.2f %7.2f%s\n", "resident vs 2.5 x file + no report",
                open.resident / kMiB, bound / kMiB, open.resident / bound, 1.0,
                open.resident <= bound ? "" : "  <-- over the target");
    return 0;
}

}  // namespace
}  // namespace kestrion

int main(int argc, char** argv) {
    // The allocator settings of the desktop program.
    kestrion::TuneAllocatorForLargeReports();
    return kestrion::Run(argc, argv);
}
