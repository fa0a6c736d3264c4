// CKestrionDoc: one open report. It holds every setting of the report, its measurement
// protocol and its measurement store, and is saved to and opened from a report file. It
// never talks to a meter; the view, the sequencer and the dialogs read the settings directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Great.h"
#include "core/MeasureUnit.h"
#include "platform/SystemTime.h"
#include "report/Command.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"

namespace kestrion {

class CArchive;
class CDocumentJournal;
class IOperatorMessages;
struct structReportReadResult;

// The positions of the five graph colours in `graphColours`.
enum GraphColour : std::size_t {
    kGraphColourBackground = 0,
    kGraphColourAxis = 1,  // axis and text
    kGraphColourPlot = 2,
    kGraphColourLowest = 3,
    kGraphColourHighest = 4,
};

// The largest file opened as a report: far above the largest report a store can hold
// (65534 records with their indexes, about 44 MB). A larger file, or anything but a regular
// file, is refused before it is read.
inline constexpr std::uintmax_t kMaxReportFileBytes = std::uintmax_t{1} << 30;

// How opening a report file ended.
enum class OpenResult {
    // The whole report was read.
    Opened,
    // Opened, but the stored records were inconsistent: the indexes and extreme records were
    // rebuilt from the records read. The caller warns the operator (GetLastFileError).
    OpenedWithRepairs,
    // The header names a version this program does not know. Nothing after the flag byte
    // was read; the document is as constructed. Opening it would show an empty report that
    // a later save would write over the file, so callers do not open it.
    UnknownVersion,
    // The file could not be read, ends early or holds impossible counts. The document was
    // reset to its constructed state; the caller discards it.
    Failed,
};

class CKestrionDoc {
public:
    // Every member as a new report has it; `created` and `modified` are now, and the
    // process-wide measurement type becomes 1.
    CKestrionDoc();
    ~CKestrionDoc();
    CKestrionDoc(const CKestrionDoc&) = delete;
    CKestrionDoc& operator=(const CKestrionDoc&) = delete;

    // The framework's new-document step: no path, not modified. The report wizard's
    // hand-over fills the settings and marks the report modified afterwards.
    bool OnNewDocument();

    // Reads or writes the whole report file. Writing always succeeds (the bytes go to the
    // archive's buffer) and sets `modified` to now; reading answers whether the file was
    // accepted, sets the process-wide measurement type when the whole file was read, and
    // lets CArchiveException through for a damaged file.
    bool Serialize(CArchive& archive);

    // Saves to `path`. A path without ".ksr" is refused with the "FILE TYPE ERROR!" box.
    // The report is written to a new scratch file next to the target, read back as a
    // check (`saveCheckFailed`), flushed and renamed over the target, so the previous file
    // survives any failure. On success the path, title and a clear modified flag follow;
    // on failure the document stays modified and GetLastFileError() says why (the caller
    // reports it as the framework reports a failed save).
    bool OnSaveDocument(const std::u16string& path, IOperatorMessages& messages);

    // Reads the report file at `path` into this freshly constructed document. On Opened and
    // OpenedWithRepairs the path and title are set and the modified flag is clear. A path
    // that names no regular file (a pipe, a device, a folder) or a file larger than
    // kMaxReportFileBytes fails at once, before anything is read, and GetLastFileError()
    // names the file and says why.
    OpenResult OnOpenDocument(const std::u16string& path);
    // Reads a whole report held in memory (a run journal's snapshot) into this freshly
    // constructed document, as OnOpenDocument reads a file; the path is left unset.
    OpenResult OpenFromBytes(std::span<const std::uint8_t> bytes);
    // The report's run journal: idle until a run or Manual Entry begins it. A save starts
    // it again on the saved file.
    CDocumentJournal& Journal() { return *journal_; }

    // Why the last save or open failed or needed repairs; empty after a clean one.
    const std::u16string& GetLastFileError() const { return lastFileError_; }

    // The framework's document state.
    bool IsModified() const { return modifiedFlag_; }
    void SetModifiedFlag(bool modified = true) { modifiedFlag_ = modified; }
    const std::u16string& GetPathName() const { return pathName_; }
    // Sets the path and makes the file name (with its extension) the title.
    void SetPathName(const std::u16string& path);
    const std::u16string& GetTitle() const { return title_; }
    void SetTitle(const std::u16string& title) { title_ = title; }

    std::u16string GetMeterDescription() const { return meterDescription; }
    std::u16string GetAuthor() const { return author; }
    std::u16string GetNote() const { return note; }
    std::u16string GetCreatedText() const;
    std::u16string GetModifiedText() const;
    // The folder of the report's path for the summary panel: "The file has not been saved."
    // without one, "..." and the last 33 characters when longer than 33.
    std::u16string GetFolderText() const;
    // The title without its four-character extension.
    std::u16string GetTitleWithoutExtension() const;

    CGreat GetCorrectionReference() const { return correctionReference; }
    CGreat GetSharedSampleValue() const { return sharedSampleValue; }
    CGreat GetContainerSusceptibility() const { return containerSusceptibility; }
    CGreat GetInitialDepth() const { return initialDepth; }
    CGreat GetDepthIncrement() const { return depthIncrement; }
    CGreat GetMaxDepth() const { return maxDepth; }
    void SetInitialDepth(const CGreat& value);
    void SetDepthIncrement(const CGreat& value);
    void SetMaxDepth(const CGreat& value);
    CGreatPoint GetGridIncrements() const { return CGreatPoint(gridIncrementX, gridIncrementY); }
    CGreatPoint GetGridStart() const { return CGreatPoint(gridStartX, gridStartY); }
    void SetGridIncrements(const CGreat& x, const CGreat& y);
    void SetGridStart(const CGreat& x, const CGreat& y);

    // Marks the report modified, then inserts the record (which receives its identifier
    // and display position); returns the new identifier (0 when the store is full).
    std::int64_t AddMeasurement(CMeasurement& record);
    // Replaces the stored record with that identifier (-1: the record's own); marks the
    // report modified whether or not the identifier existed. Always true.
    bool ReplaceMeasurement(const CMeasurement& record, std::int64_t id);
    // A copy of the stored record; status 0, or 1169 and a new record when absent.
    CMeasurement GetMeasurement(std::int64_t id, std::int64_t& status) const;
    // The record identifiers in the order of a column's index; 232 when there are none.
    std::int64_t GetSortedMeasurements(std::int64_t fieldCode,
                                       CMeasurementStore::RecordIdList& list, std::int64_t toggle);

    // The settings of the report, in the order the report keeps them.
    std::u16string meterDescription;
    structMeasurementProtocol protocol;
    // The report's meter. Until the meter layer exists the document keeps only what the
    // report file stores of it: its transport (-1 not determined, 0 serial, 1 USB).
    std::int64_t meterTransport = -1;
    std::u16string author;
    std::u16string note;
    std::int64_t reportFamily = 0;
    // The report's measurement type (1 magnetic susceptibility, 2 time period), which its
    // file stores and which picks the unit of its measurement columns. Each report keeps its
    // own: one shared value would write the type of the report opened last into every
    // report saved afterwards.
    std::int64_t measurementType = 1;
    std::int64_t sensorIndex = 0;
    // -2 manual entry, -1 none, otherwise the meter's place in the switchboard's list.
    std::int64_t meterIndex = -1;
    std::int64_t fileVersion = -1;
    std::int64_t filePlatform = -1;
    std::int64_t correctionKind = 0;
    std::int32_t driftCorrection = 0;
    std::int32_t sameSampleValue = 0;
    std::int32_t containerCorrection = 0;
    std::int32_t frequencyDependent = 0;
    CGreat correctionReference{0.0};
    CGreat sharedSampleValue{0.0};
    CGreat containerSusceptibility{0.0};
    CGreat initialDepth{0.0};
    CGreat depthIncrement{0.0};
    CGreat maxDepth{0.0};
    CGreat gridIncrementX{0.0};
    CGreat gridIncrementY{0.0};
    CGreat gridStartX{0.0};
    CGreat gridStartY{0.0};
    // Shown by the position settings only; not stored in the file.
    CGreat gridSizeX{0.0};
    CGreat gridSizeY{0.0};
    std::int32_t gridCountX = 0;
    std::int32_t gridCountY = 0;
    std::int32_t autoDepth = 0;
    std::int32_t autoDepthInterruption = 0;
    std::int32_t autoGrid = 0;
    // Always 0 from the wizard; stored and read back unchanged.
    std::int32_t reserved = 0;
    std::int32_t resolveRepeatsAtEnd = 0;
    structDateTime created;
    structDateTime modified;
    std::int64_t graphKind = 0;
    std::array<std::uint32_t, 5> graphColours{};
    std::int64_t fixedExponent = 0;
    std::int64_t digits = 0;
    std::int64_t notationKind = 0;
    std::vector<structMeasureUnit> units;
    std::int64_t columns = 0;
    CMeasurementStore store;
    bool saveCheckFailed = false;

private:
    // Back to the values of construction (the process-wide type is left as it is).
    void ResetSettings();
    // Reads one file into this document; see OnOpenDocument.
    OpenResult ReadFile(const std::u16string& path, std::int64_t& measurementType);
    // What a read made of the document: `failed` with its reason, or the reader's result.
    OpenResult FinishOpen(bool failed, const std::u16string& error,
                          const structReportReadResult& result);

    bool modifiedFlag_ = false;
    std::u16string pathName_;
    std::u16string title_;
    std::u16string lastFileError_;
    std::unique_ptr<CDocumentJournal> journal_;
};

}  // namespace kestrion
