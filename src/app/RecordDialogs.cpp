/*
 * Models the report window's two single-record dialogs: a read-only view of everything stored
 * about a record and an editor for its X, Y position and depth. CMeasurementInfoModel copies the
 * record and builds its caption/value lines at construction, but the two measured values stay at
 * the placeholder text until OnActivate writes them with the format fixed at construction.
 * CPositionEditModel keeps three box texts made by PositionFieldText, checks the operator's texts
 * with ParsePositionField in Accept, and changes only its own copy of the record. CanEditPosition
 * gates opening the editor. ApplyPositionEdit reads the record from the store again and writes
 * back only position and depth. Both refuse a record the host still lists as pending, with a
 * warning through the host's messages.
 */
#include "app/RecordDialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "app/ReportViewModel.h"
#include "core/Catalogues.h"
#include "core/OperatorMessages.h"
#include "core/Susceptibility.h"
#include "core/TextFormat.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"

namespace kestrion {

// --- measurement information --------------------------------------------------------------

namespace {

// Milliseconds since midnight, e.g. 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004; the first
// factor is widened so the whole sum is computed in 64 bits.
std::int64_t MillisecondsOfDay(const structDateTime& time) {
    return ((static_cast<std::int64_t>(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 +
           time.millisecond;
}

// A zero value leaves its line blank rather than writing a zero.
std::u16string FixedDigitsUnlessZero(const CGreat& value) {
    return value.IsNonZero() ? ToFixedDigits(value) : std::u16string();
}

// The pending list is asked for afresh on each call, so a cycle started since the last check is
// seen.
bool IsPending(std::int64_t recordId, IReportViewHost& host) {
    const std::vector<std::int64_t> pending = host.PendingRecordIds();
    return std::find(pending.begin(), pending.end(), recordId) != pending.end();
}

void RefusePending(IReportViewHost& host) {
    host.Messages().ShowMessage(kPendingEditRefused, kPendingCaption, MessageIcon::Warning,
                                MessageButtons::Ok);
}

}  // namespace

// Notation and displayed unit both come from the report's text settings for this meter kind; the
// meter kind is kept so InfoValueText can decide on the 4 pi division.
structInfoValueFormat InfoValueFormat(const CKestrionDoc& document, std::int64_t meterKind) {
    const structDisplaySettings display = ReportTextSettings(document, meterKind).display;
    structInfoValueFormat format;
    format.notation = display.notation;
    format.displayUnit = GetDisplayUnit(display.units, display.displayedCharacteristic);
    format.meterKind = meterKind;
    return format;
}

std::u16string InfoValueText(const CGreat& value, const structInfoValueFormat& format) {
    CGreat shown = value;
    // A first-generation meter's readings arrive in the unit its own switch picked.
    if (format.meterKind != kMeterTQ4 && format.displayUnit == kUnitCgs)
        shown = shown / kFourPi;
    // The notation's kind, fixed exponent and digit count are passed through unchanged, so the
    // dialog writes values exactly as the report's settings do.
    return FormatValue(shown, format.notation.kind, format.notation.fixedExponent,
                       format.notation.digits) +
           u" " + GetUnitName(format.displayUnit);
}

CMeasurementInfoModel::CMeasurementInfoModel(const CMeasurement& record,
                                             const structInfoValueFormat& format)
    : record_(record), format_(format) {
    const CMeasurement& r = record_;
    // The order of these nine entries is fixed: kCorrectedLine and kRawLine address entries 4 and
    // 5, which start as the placeholder. The time line joins the date with the time of day written
    // as a duration since midnight. X and Y go through FormatReal, depth through FormatShortReal.
    lines_ = {
        {1107, u"Measurements Identification:", 1108, r.name},
        {1109, u"Date/Time of Measurement:", 1110,
         FormatDate(r.time) + u"  -  " + FormatDuration(MillisecondsOfDay(r.time))},
        {1088, u"Position in meters (X,Y,Z):", 1089,
         u"( " + FormatReal(r.positionX.ToDouble()) + u" , " + FormatReal(r.positionY.ToDouble()) +
             u" , " + FormatShortReal(r.depth.ToDouble()) + u" )"},
        {1099, u"GPS (Logitude, Latitude):", 1102,
         u"(Long. " + FormatShortReal(r.longitude) + u" , Lat. " + FormatShortReal(r.latitude) +
             u")"},
        {1090, u"Corrected Value of Measurement:", 1091, kNotSetText},
        {1092, u"Raw Value of Measurement:", 1093, kNotSetText},
        {1094, u"Correction Applied (Factor, Offset):", 1095,
         u"( " + FormatShortReal(r.correctionFactor.ToDouble()) + u" , " +
             FormatShortReal(r.correctionOffset.ToDouble()) + u" )"},
        {1100, GetReferenceLabel(r.correctionKind), 1101,
         FixedDigitsUnlessZero(r.correctionReference)},
        {1096, GetSampleColumnTitle(r.correctionKind), 1097, FixedDigitsUnlessZero(r.sampleValue)},
    };
    // The repeat note is appended directly after the comment text when the record belongs to a
    // group (groupId above zero).
    comment_ = u"Comment:\r\n" + r.comment;
    if (r.groupId > 0)
        comment_ += kRepeatedMeasurementNote;
}

std::optional<CMeasurementInfoModel> CMeasurementInfoModel::ForRow(
    const CKestrionDoc& document, const CMeasurementStore::RecordIdList& displayList,
    std::int64_t row, std::int64_t meterKind) {
    // A negative row or one at or past the list's end yields no model.
    if (row < 0 || row >= static_cast<std::int64_t>(displayList.size()))
        return std::nullopt;
    // Filled by GetRecord; any status other than kStoreOk discards it.
    CMeasurement record;
    if (document.store.GetRecord(displayList[static_cast<std::size_t>(row)], record) != kStoreOk)
        return std::nullopt;
    return CMeasurementInfoModel(record, InfoValueFormat(document, meterKind));
}

// Later calls return false at once, so the value texts are written only on the first activation.
bool CMeasurementInfoModel::OnActivate() {
    if (activated_)
        return false;
    activated_ = true;
    // The two lines are overwritten in place; their captions and identifiers stay as built in the
    // constructor.
    lines_[kCorrectedLine].value = InfoValueText(record_.correctedValue, format_);
    lines_[kRawLine].value = InfoValueText(record_.measuredValue, format_);
    return true;
}

// --- position details ---------------------------------------------------------------------

std::u16string PositionFieldText(double value) {
    // Fifteen significant digits round-trip every value typed into the box; to_chars never
    // writes the process locale's decimal comma.
    char buffer[64];
    // General format with 15 significant digits gives e.g. "0.05" for 0.05 and "1e-05" for
    // 0.00001.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // A conversion error leaves the box empty.
    if (result.ec != std::errc())
        return {};
    return FromUtf8(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Only spaces and tabs are trimmed from the two ends; blanks inside the number make it fail later.
std::optional<double> ParsePositionField(std::u16string_view text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars takes no plus sign; one in front of the digits is still a number.
    if (text.size() > 1 && text.front() == u'+' && text[1] != u'-' && text[1] != u'+')
        text.remove_prefix(1);
    // Checked after trimming and after one leading plus is dropped: "+" alone or "+-3" keeps its
    // sign and is refused by from_chars below; more than 64 characters is refused here.
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    std::string narrow;
    // Narrowing each character to char is exact, because only ASCII digits, point, signs and
    // exponent letters pass the check.
    for (const char16_t c : text) {
        // Only the characters of a plain decimal number; this also keeps "inf" and "nan" out.
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' ||
                             c == u'e' || c == u'E';
        if (!allowed)
            return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    double value = 0.0;
    // The whole text must be consumed: "1.5e" or "1-2" parse only a prefix and are refused.
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // An out-of-range text such as "1e999" is reported by from_chars as an error; isfinite also
    // rejects any infinite result.
    if (error != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

CPositionEditModel::CPositionEditModel(const CMeasurement& record) : record_(record) {
    // The texts are indexed by the enum's values 0 to 2, the same order Accept checks them in.
    texts_[static_cast<int>(PositionField::X)] = PositionFieldText(record.positionX.ToDouble());
    texts_[static_cast<int>(PositionField::Y)] = PositionFieldText(record.positionY.ToDouble());
    texts_[static_cast<int>(PositionField::Depth)] = PositionFieldText(record.depth.ToDouble());
}

const std::u16string& CPositionEditModel::Text(PositionField field) const {
    return texts_[static_cast<int>(field)];
}

bool CPositionEditModel::Accept(std::u16string_view x, std::u16string_view y,
                                std::u16string_view depth, IOperatorMessages& messages) {
    // Cleared first, so a failure from an earlier OK does not outlive a later successful one.
    failed_.reset();
    const std::u16string_view texts[3] = {x, y, depth};
    double values[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> value = ParsePositionField(texts[i]);
        // A text that does not parse and one that parses out of range both fail; the message
        // chosen below tells the two apart.
        const bool inRange = value && *value >= kPositionLowest && *value <= kPositionHighest;
        if (!inRange) {
            failed_ = static_cast<PositionField>(i);
            // E.g. "abc" shows the enter-a-number text, "-1" the range text.
            messages.ShowMessage(value ? kPositionRangeText : kEnterNumberText,
                                 kDataExchangeCaption, MessageIcon::Warning, MessageButtons::Ok);
            return false;
        }
        values[i] = *value;
    }
    // Only the model's copy of the record changes; nothing reaches the store until
    // ApplyPositionEdit.
    record_.SetPosition(CGreat(values[0]), CGreat(values[1]));
    record_.SetDepth(CGreat(values[2]));
    // The boxes are rewritten in normalised form, e.g. " 2.50 " becomes "2.5".
    for (int i = 0; i < 3; ++i) texts_[i] = PositionFieldText(values[i]);
    return true;
}

bool CanEditPosition(const CKestrionDoc& document, std::int64_t recordId, IReportViewHost& host) {
    // A negative identifier or one the store no longer holds is refused without a message.
    if (recordId < 0 || !document.store.Contains(recordId))
        return false;
    if (IsPending(recordId, host)) {
        RefusePending(host);
        return false;
    }
    return true;
}

bool ApplyPositionEdit(CKestrionDoc& document, std::int64_t recordId, const CMeasurement& edited,
                       IReportViewHost& host) {
    CMeasurementStore& store = document.store;
    CMeasurement stored;
    // The stored record, not the dialog's copy, is the base of the update, so other fields changed
    // meanwhile are kept.
    if (recordId < 0 || store.GetRecord(recordId, stored) != kStoreOk)
        return false;
    // A cycle may have started while the dialog was open.
    if (IsPending(recordId, host)) {
        RefusePending(host);
        return false;
    }
    // Exact comparison of mantissa and exponent: an unchanged OK writes nothing and leaves the
    // modified mark as it was.
    const bool samePosition = stored.positionX.SameMantissaAndExponent(edited.positionX) &&
                              stored.positionY.SameMantissaAndExponent(edited.positionY) &&
                              stored.depth.SameMantissaAndExponent(edited.depth);
    if (samePosition)
        return false;
    stored.SetPosition(edited.positionX, edited.positionY);
    stored.SetDepth(edited.depth);
    // Position and depth are updated separately so each of their indexes follows; the second
    // update runs even when the first fails.
    const bool positionStored = store.UpdateField(kFieldPosition, stored, recordId) == kStoreOk;
    const bool depthStored = store.UpdateField(kFieldDepth, stored, recordId) == kStoreOk;
    // Only when both updates fail is the edit refused; one success already changed the store and
    // marks the report.
    if (!positionStored && !depthStored)
        return false;
    document.SetModifiedFlag(true);
    return true;
}

}  // namespace kestrion
