#include "report/ReportDocument.h"

#include <functional>
#include <new>

#include "core/Archive.h"
#include "core/DisplayedCharacteristic.h"
#include "core/OperatorMessages.h"
#include "core/TextFormat.h"
#include "platform/PageBuffer.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "report/DocumentJournal.h"
#include "report/ReportFile.h"

namespace kestrion {

namespace {

constexpr std::int64_t kErrorNotFound = kStoreNoRecord;
constexpr std::int64_t kErrorNoRecords = kStoreEmptyList;
constexpr std::size_t kFolderTextLength = 33;

constexpr std::u16string_view kFileTypeCaption = u"FILE TYPE ERROR!";
constexpr std::u16string_view kNotSavedText = u"The file has not been saved.";

// What the reader made of a file, and the reason when it threw.
struct structLoadOutcome {
    structReportReadResult result;
    bool failed = false;
    std::u16string error;
};

// Reads a report's bytes into the document; `release` is told how far the reader has come
// (a mapped file gives back the pages before it).
structLoadOutcome LoadBytes(CKestrionDoc& doc, std::span<const std::uint8_t> bytes,
                            const std::function<void(std::size_t)>& release) {
    structLoadOutcome outcome;
    CArchive archive(bytes);
    try {
        outcome.result = ReadReport(archive, doc, release);
    } catch (const CArchiveException& e) {
        outcome.failed = true;
        outcome.error = FromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        outcome.failed = true;
        outcome.error = u"There is not enough memory to read the file.";
    }
    return outcome;
}

// Reads the mapped report file into the document, giving back the file's pages as the
// reader passes them, so that the file and the report it holds are not both in memory.
structLoadOutcome LoadInto(CKestrionDoc& doc, CMappedFile& file) {
    return LoadBytes(doc, file.Bytes(), [&file](std::size_t position) { file.Release(position); });
}

}  // namespace

CKestrionDoc::CKestrionDoc() : journal_(std::make_unique<CDocumentJournal>(*this)) {
    ResetSettings();
    SetDisplayedCharacteristic(MEAS_SUSCEPTIBILITY);
}

CKestrionDoc::~CKestrionDoc() = default;

void CKestrionDoc::ResetSettings() {
    measurementType = MEAS_SUSCEPTIBILITY;
    meterDescription.clear();
    protocol = structMeasurementProtocol{};
    meterTransport = -1;
    author.clear();
    note.clear();
    reportFamily = 0;
    sensorIndex = 0;
    meterIndex = -1;
    fileVersion = -1;
    filePlatform = -1;
    // The members a new report leaves undefined until the wizard or the reader fills them
    // start at 0.
    correctionKind = 0;
    driftCorrection = 0;
    sameSampleValue = 0;
    containerCorrection = 0;
    frequencyDependent = 0;
    for (CGreat* value : {&correctionReference, &sharedSampleValue, &containerSusceptibility,
                          &initialDepth, &depthIncrement, &maxDepth, &gridIncrementX,
                          &gridIncrementY, &gridStartX, &gridStartY, &gridSizeX, &gridSizeY}) {
        *value = CGreat(0.0);
    }
    gridCountX = 0;
    gridCountY = 0;
    autoDepth = 0;
    autoDepthInterruption = 0;
    autoGrid = 0;
    reserved = 0;
    resolveRepeatsAtEnd = 0;
    created = CurrentUtcTime();
    modified = created;
    graphKind = 0;
    graphColours.fill(0);
    fixedExponent = 0;
    digits = 0;
    notationKind = 0;
    units = NewMeasureUnitList();
    columns = 0;
    store = CMeasurementStore();
    saveCheckFailed = false;
}

bool CKestrionDoc::OnNewDocument() {
    pathName_.clear();
    modifiedFlag_ = false;
    lastFileError_.clear();
    return true;
}

bool CKestrionDoc::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        WriteReport(archive, *this);
        return true;
    }
    const structReportReadResult result = ReadReport(archive, *this);
    if (result.versionReadable) {
        measurementType = result.measurementType;
        SetDisplayedCharacteristic(result.measurementType);
    }
    return result.accepted;
}

void CKestrionDoc::SetPathName(const std::u16string& path) {
    pathName_ = path;
    const std::size_t separator = path.find_last_of(u"/\\");
    title_ = separator == std::u16string::npos ? path : path.substr(separator + 1);
}

bool CKestrionDoc::OnSaveDocument(const std::u16string& path, IOperatorMessages& messages) {
    lastFileError_.clear();
    if (path.find(kReportExtension) == std::u16string::npos) {
        messages.ShowMessage(
            Sprintf("File can only be saved with '%s' extension. To creat a file in a different "
                    "format, please try 'File->Export As' from the File menu. ",
                    ToUtf8(kReportExtension).c_str()),
            kFileTypeCaption, MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    fileVersion = kReportWriteVersion;
    filePlatform = kPlatformPC;

    CArchive archive;
    Serialize(archive);
    const std::vector<std::uint8_t> bytes = archive.TakeBuffer();

    std::string error;
    CSafeFile file;
    if (!file.Open(std::filesystem::path(path), error) || !file.Write(bytes, error)) {
        lastFileError_ = u"Failed to save document. " + FromUtf8(error);
        return false;
    }

    // The check before saving: what is on the disk must read back as an accepted report.
    // A failed check does not stop the save (the operator is warned by the view), but the
    // process-wide measurement type must not change because of it.
    const std::int64_t measurementType = GetDisplayedCharacteristic();
    bool checked = false;
    try {
        CPageBuffer written(static_cast<std::size_t>(file.Size()));
        written.Resize(static_cast<std::size_t>(file.Size()));
        std::string readError;
        if (file.ReadAt(0, std::span(written.Data(), written.Size()), readError)) {
            CKestrionDoc check;
            const structLoadOutcome outcome = LoadBytes(check, written.Bytes(), {});
            checked = !outcome.failed && outcome.result.accepted;
        }
    } catch (const std::bad_alloc&) {
        checked = false;
    }
    SetDisplayedCharacteristic(measurementType);
    saveCheckFailed = !checked;

    if (!file.Commit(error)) {
        lastFileError_ = u"Failed to save document. " + FromUtf8(error);
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    // Everything the journal kept is in the file now; a run still going goes on journalling.
    journal_->Saved();
    return true;
}

OpenResult CKestrionDoc::OnOpenDocument(const std::u16string& path) {
    lastFileError_.clear();
    // Only a regular file of a report's size is read: a pipe would keep the program
    // waiting for a writer, and a device or a huge file would be read for nothing.
    CMappedFile file;
    std::string error;
    if (!file.Open(std::filesystem::path(path), kMaxReportFileBytes, error)) {
        lastFileError_ = FromUtf8(error);
        return OpenResult::Failed;
    }
    const structLoadOutcome outcome = LoadInto(*this, file);
    const OpenResult result = FinishOpen(outcome.failed, outcome.error, outcome.result);
    if (result == OpenResult::Opened || result == OpenResult::OpenedWithRepairs) {
        SetPathName(path);
        journal_->Opened();
    }
    return result;
}

OpenResult CKestrionDoc::OpenFromBytes(std::span<const std::uint8_t> bytes) {
    lastFileError_.clear();
    const structLoadOutcome outcome = LoadBytes(*this, bytes, {});
    return FinishOpen(outcome.failed, outcome.error, outcome.result);
}

OpenResult CKestrionDoc::FinishOpen(bool failed, const std::u16string& error,
                                    const structReportReadResult& result) {
    if (failed) {
        // No half-read report: everything read so far is dropped again.
        ResetSettings();
        lastFileError_ = u"The file could not be read: " + error;
        return OpenResult::Failed;
    }
    if (!result.versionReadable) {
        lastFileError_ =
            u"The file was written by a version of the program that this version cannot read.";
        return OpenResult::UnknownVersion;
    }
    measurementType = result.measurementType;
    SetDisplayedCharacteristic(result.measurementType);
    SetModifiedFlag(false);
    if (result.storeRepaired) {
        lastFileError_ =
            u"The measurements of this report were stored inconsistently. Their order and "
            u"the lowest and highest values were rebuilt from the measurements found.";
        return OpenResult::OpenedWithRepairs;
    }
    return OpenResult::Opened;
}

std::u16string CKestrionDoc::GetCreatedText() const {
    return FormatLongDate(created);
}

std::u16string CKestrionDoc::GetModifiedText() const {
    return FormatLongDate(modified);
}

std::u16string CKestrionDoc::GetTitleWithoutExtension() const {
    if (title_.find(u'.') == std::u16string::npos)
        return title_;
    return title_.substr(0, title_.size() >= 4 ? title_.size() - 4 : 0);
}

std::u16string CKestrionDoc::GetFolderText() const {
    // The folder is everything up to the last separator. (Looking for the title in the
    // path would cut too early when a folder carries the report's own name.)
    const std::size_t separator = pathName_.find_last_of(u"/\\");
    std::u16string folder =
        separator == std::u16string::npos ? std::u16string() : pathName_.substr(0, separator + 1);
    if (folder.empty())
        return std::u16string(kNotSavedText);
    if (folder.size() > kFolderTextLength) {
        folder = u"..." + folder.substr(folder.size() - kFolderTextLength);
    }
    return folder;
}

void CKestrionDoc::SetInitialDepth(const CGreat& value) {
    initialDepth = value;
    SetModifiedFlag();
}

void CKestrionDoc::SetDepthIncrement(const CGreat& value) {
    depthIncrement = value;
    SetModifiedFlag();
}

void CKestrionDoc::SetMaxDepth(const CGreat& value) {
    maxDepth = value;
    SetModifiedFlag();
}

void CKestrionDoc::SetGridIncrements(const CGreat& x, const CGreat& y) {
    gridIncrementX = x;
    gridIncrementY = y;
    SetModifiedFlag();
}

void CKestrionDoc::SetGridStart(const CGreat& x, const CGreat& y) {
    gridStartX = x;
    gridStartY = y;
    SetModifiedFlag();
}

std::int64_t CKestrionDoc::AddMeasurement(CMeasurement& record) {
    SetModifiedFlag();
    return store.Insert(record);
}

bool CKestrionDoc::ReplaceMeasurement(const CMeasurement& record, std::int64_t id) {
    store.Replace(record, id);
    SetModifiedFlag();
    return true;
}

CMeasurement CKestrionDoc::GetMeasurement(std::int64_t id, std::int64_t& status) const {
    CMeasurement record;
    status = store.GetRecord(id, record) == kStoreOk ? 0 : kErrorNotFound;
    return record;
}

std::int64_t CKestrionDoc::GetSortedMeasurements(std::int64_t fieldCode,
                                                 CMeasurementStore::RecordIdList& list,
                                                 std::int64_t toggle) {
    list.clear();
    if (store.Count() == 0)
        return kErrorNoRecords;
    return store.GetSortedIds(static_cast<std::uint16_t>(fieldCode), list, toggle != 0);
}

}  // namespace kestrion
