// Copy, Cut and the text and CSV exports of a report window, without widgets: the
// decimal-mark question (asked once per window), what goes on the clipboard, and writing
// the export files with the operator told of the outcome. The Qt window puts the text on
// the clipboard, asks for file names and shows the progress.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "acquisition/TextExport.h"
#include "core/OperatorMessages.h"
#include "report/MeasurementStore.h"
#include "report/ReportDocument.h"

namespace kestrion {

class CReportTextCommands {
public:
    // The report's settings as a window writes them (`meterKind`: the attached meter's
    // kind, -1 none).
    CReportTextCommands(const CKestrionDoc& document, std::int64_t meterKind = -1)
        : document_(document), meterKind_(meterKind) {}

    // "Use comma as decimal separator? ...": asked at the window's first copy, cut or
    // export, and kept for the window's life.
    char16_t DecimalMark(IOperatorMessages& messages);
    std::int64_t DecimalMarkChoice() const { return choice_; }

    // Copy: the header line and every selected record of `displayList` in its order, as
    // the clipboard takes it (without the closing blank). Nothing when neither a row is
    // pointed nor a record selected (Cut copies regardless: `always`).
    std::optional<std::u16string> CopyText(const CMeasurementStore::RecordIdList& displayList,
                                           bool rowPointed, bool always,
                                           IOperatorMessages& messages);

    // "Text File..." and "CSV File...": every record of `displayList` in its order.
    // `progress` is told the records done (for a progress window). The operator is told
    // "File Saved" with the path and size, or why it failed ("SYSTEM ERROR!").
    bool ExportText(const CMeasurementStore::RecordIdList& displayList, const std::u16string& path,
                    IOperatorMessages& messages,
                    const std::function<void(std::size_t done)>& progress = {});
    bool ExportCsv(const CMeasurementStore::RecordIdList& displayList, const std::u16string& path,
                   IOperatorMessages& messages,
                   const std::function<void(std::size_t done)>& progress = {});

private:
    structExportRequest Request(const CMeasurementStore::RecordIdList& displayList,
                                char16_t mark) const;
    bool Finish(const structExportResult& result, const std::u16string& path,
                IOperatorMessages& messages);

    const CKestrionDoc& document_;
    std::int64_t meterKind_;
    std::int64_t choice_ = kDecimalMarkNotAsked;
};

}  // namespace kestrion
