/*
 * Runs the report window's Copy, Cut, text export and CSV export through the operator message
 * interface. Every command first calls DecimalMark, which asks its question only while choice_
 * still holds kDecimalMarkNotAsked and reuses the stored answer after that. Request then bundles
 * the document's report settings, that mark and the display list's records. ClipboardText or one
 * of the export writers turns that bundle into output. Each export ends in Finish, which turns the
 * writer's result into a message for the operator and into the return value.
 */
#include "app/ReportTextCommands.h"

#include <filesystem>

#include "platform/Text.h"
#include "report/ColumnText.h"

namespace kestrion {

namespace {

constexpr char16_t kDecimalQuestion[] =
    u"Use comma as decimal separator? to choose dot (.) select 'No'";
constexpr char16_t kDecimalCaption[] = u"CHOOSE DECIMAL SEPARATOR";
constexpr char16_t kSavedCaption[] = u"File Saved";
constexpr char16_t kSystemErrorCaption[] = u"SYSTEM ERROR!";
constexpr char16_t kStatusUnknown[] = u"Error! Unable to check the file status!";

}  // namespace

char16_t CReportTextCommands::DecimalMark(IOperatorMessages& messages) {
    // After the first answer choice_ holds the comma or point value, so later calls on this object
    // skip the dialog.
    if (choice_ == kDecimalMarkNotAsked) {
        // Only a Yes answer picks the comma; No, or any other answer the message box returns,
        // picks the point.
        choice_ = messages.ShowMessage(kDecimalQuestion, kDecimalCaption, MessageIcon::Question,
                                       MessageButtons::YesNo) == MessageAnswer::Yes
                      ? kDecimalMarkComma
                      : kDecimalMarkPoint;
    }
    return DecimalMarkFromChoice(choice_);
}

structExportRequest CReportTextCommands::Request(const CMeasurementStore::RecordIdList& displayList,
                                                 char16_t mark) const {
    structExportRequest request;
    // The settings are rebuilt from the referenced document on every request, so each command sees
    // the document as it is at that moment.
    request.settings = ReportTextSettings(document_, meterKind_);
    request.decimalMark = mark;
    request.count = displayList.size();
    request.source = RecordsFromStore(document_.store, displayList);
    return request;
}

std::optional<std::u16string> CReportTextCommands::CopyText(
    const CMeasurementStore::RecordIdList& displayList, bool rowPointed, bool always,
    IOperatorMessages& messages) {
    const char16_t mark = DecimalMark(messages);
    const structExportRequest request = Request(displayList, mark);
    structClipboardText text = ClipboardText(request);
    // With Copy (`always` false), no pointed row and no selected records, nothing is returned and
    // the clipboard is left alone. Cut passes `always` and gets the text even when no record is
    // selected.
    if (!always && !rowPointed && text.records == 0)
        return std::nullopt;
    // The closing blank is not part of what is copied.
    if (!text.text.empty() && text.text.back() == u' ')
        text.text.pop_back();
    return text.text;
}

bool CReportTextCommands::ExportText(const CMeasurementStore::RecordIdList& displayList,
                                     const std::u16string& path, IOperatorMessages& messages,
                                     const std::function<void(std::size_t)>& progress) {
    // DecimalMark can show its dialog here, before any file is written.
    structExportRequest request = Request(displayList, DecimalMark(messages));
    request.progress = progress;
    return Finish(WriteTextExport(std::filesystem::path(path), request), path, messages);
}

bool CReportTextCommands::ExportCsv(const CMeasurementStore::RecordIdList& displayList,
                                    const std::u16string& path, IOperatorMessages& messages,
                                    const std::function<void(std::size_t)>& progress) {
    structExportRequest request = Request(displayList, DecimalMark(messages));
    request.progress = progress;
    return Finish(WriteCsvExport(std::filesystem::path(path), request), path, messages);
}

bool CReportTextCommands::Finish(const structExportResult& result, const std::u16string& path,
                                 IOperatorMessages& messages) {
    // On a failed write the writer's own error text is shown and the command reports failure.
    if (!result.ok) {
        messages.ShowMessage(result.error, kSystemErrorCaption, MessageIcon::Warning,
                             MessageButtons::Ok);
        return false;
    }
    // The file was written but its size could not be read, so the operator is warned and the
    // command still counts as a success.
    if (!result.sizeKnown) {
        messages.ShowMessage(kStatusUnknown, kSystemErrorCaption, MessageIcon::Warning,
                             MessageButtons::Ok);
        return true;
    }
    // The size is cast to unsigned long long so that it matches the %llu in the format.
    messages.ShowMessage(Sprintf("File saved as: '%s' size: '%llu' ", ToUtf8(path).c_str(),
                                 static_cast<unsigned long long>(result.size)),
                         kSavedCaption, MessageIcon::None, MessageButtons::Ok);
    return true;
}

}  // namespace kestrion
