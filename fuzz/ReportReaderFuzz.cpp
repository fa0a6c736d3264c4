// Feeds arbitrary bytes to the report reader. Any input must end in an accepted,
// repaired, refused or cleanly failed read: never a crash, a hang, an overread or an
// allocation sized by an unchecked count. The report files under tests/data/reports make
// a good seed corpus: report_reader_fuzz -max_total_time=300 CORPUS_DIR tests/data/reports
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Archive.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrion::CKestrionDoc document;
    kestrion::CArchive archive(std::span<const std::uint8_t>(data, size));
    try {
        const kestrion::structReportReadResult result = kestrion::ReadReport(archive, document);
        if (result.accepted) {
            // An accepted report must survive the writer and read back accepted.
            kestrion::CArchive out;
            kestrion::WriteReport(out, document);
            kestrion::CKestrionDoc again;
            kestrion::CArchive in(out.Buffer());
            if (!kestrion::ReadReport(in, again).accepted)
                __builtin_trap();
        }
    } catch (const kestrion::CArchiveException&) {
        // A damaged or truncated file: the expected, clean refusal.
    }
    return 0;
}
