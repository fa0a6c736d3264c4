// Generated reports for the benchmarks: a document of N varied records, and the same report
// saved as a .ksr file in a folder of this run (removed when the program ends).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {

// Answers every message box with OK and every question with Cancel.
class SilentOperator : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

// A folder of this run's report files, removed with everything in it when the program
// ends (a full report is a 44 MB file).
class CBenchDirectory {
public:
    CBenchDirectory()
        : path_(std::filesystem::temp_directory_path() /
                ("kestrion-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~CBenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CBenchDirectory(const CBenchDirectory&) = delete;
    CBenchDirectory& operator=(const CBenchDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path BenchDirectory() {
    static const CBenchDirectory dir;
    return dir.Path();
}

// A report with every column shown and `count` records of varied names, times, values,
// depths and positions (deterministic).
inline std::unique_ptr<CKestrionDoc> MakeReport(std::int64_t count) {
    auto doc = std::make_unique<CKestrionDoc>();
    doc->columns = 0x1FFF;
    doc->notationKind = 0;
    doc->digits = 4;
    doc->fixedExponent = -4;
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> value(-1e-3, 1e-2);
    std::uniform_int_distribution<int> cell(0, 99);
    structDateTime time{2024, 5, 0, 17, 8, 0, 0, 0};
    for (std::int64_t i = 0; i < count; ++i) {
        CMeasurement record;
        record.SetValue(CGreat(value(random)), 1, 0, 1);
        record.SetCorrectionOffset(CGreat(value(random) / 100));
        record.name = Sprintf("S%05lld", static_cast<long long>(random() % 50000));
        record.comment = Sprintf("c%d", cell(random));
        record.kind = 200;
        record.sensorIndex = 1;
        time.minute = static_cast<std::uint16_t>(i / 60 % 60);
        time.hour = static_cast<std::uint16_t>(8 + i / 3600 % 12);
        time.second = static_cast<std::uint16_t>(i % 60);
        time.day = static_cast<std::uint16_t>(1 + i / 43200 % 28);
        record.time = time;
        record.SetDepth(CGreat(cell(random) * 0.05));
        record.SetPosition(CGreat(cell(random) * 0.5), CGreat(cell(random) * 0.25));
        record.latitude = 50.0 + cell(random) * 1e-4;
        record.longitude = -1.0 + cell(random) * 1e-4;
        doc->AddMeasurement(record);
    }
    return doc;
}

// One report of each size per run, built on first use.
inline CKestrionDoc& CachedReport(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<CKestrionDoc>> cache;
    auto& slot = cache[count];
    if (!slot)
        slot = MakeReport(count);
    return *slot;
}

// The report of `count` records saved in the run's folder (written on first use). The
// count in the name has five digits at every size: the report view draws the name as the
// report's title, and two sizes compared should not differ in the title they paint.
inline std::filesystem::path SavedReport(std::int64_t count) {
    std::string digits = std::to_string(count);
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    const std::filesystem::path path = BenchDirectory() / ("report-" + digits + ".ksr");
    if (!std::filesystem::exists(path)) {
        SilentOperator messages;
        CachedReport(count).OnSaveDocument(FromUtf8(path.string()), messages);
    }
    return path;
}

}  // namespace kestrion
