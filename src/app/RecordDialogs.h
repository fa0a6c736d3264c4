// The two dialogs of the report window that work on one record, without widgets: the
// measurement information (`CMeasurementDlg`, "Measurement Info"), which shows everything
// stored about a record, and the position details (`CMeasurementPositionDlg`), which edit its
// X and Y position and its depth. The Qt dialogs show these models' texts and hand the
// operator's input back to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Notation.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"

namespace kestrion {

class CKestrionDoc;
class IOperatorMessages;
class IReportViewHost;

// --- measurement information --------------------------------------------------------------

inline constexpr char16_t kMeasurementInfoTitle[] = u"Measurement Info";
// What the two measured values show until the dialog is first activated.
inline constexpr char16_t kNotSetText[] = u"Not Set";
inline constexpr char16_t kRepeatedMeasurementNote[] = u"(This is a repeated measurement)";

// How the two measured values are written: the report's notation, the unit the report shows
// its displayed characteristic in, and the kind of the meter attached to the view.
struct structInfoValueFormat {
    structNotation notation;
    std::int64_t displayUnit = 0;
    std::int64_t meterKind = -1;
};

// The format from a report and the kind of its view's meter (-1 none).
structInfoValueFormat InfoValueFormat(const CKestrionDoc& document, std::int64_t meterKind);

// A measured value as the information dialog shows it: divided by 4 pi for a cgs display
// unless a first-generation meter took it, in the report's notation, then a blank and the
// unit's short name.
std::u16string InfoValueText(const CGreat& value, const structInfoValueFormat& format);

// One caption/value pair of the dialog.
struct structInfoLine {
    int captionId = 0;
    std::u16string caption;
    int valueId = 0;
    std::u16string value;
};

class CMeasurementInfoModel {
public:
    // Positions of the two measured values in Lines().
    static constexpr std::size_t kCorrectedLine = 4;
    static constexpr std::size_t kRawLine = 5;

    // A copy of the record and the format its measured values are written in. The format
    // is given here rather than set afterwards, so that there is no moment at which the
    // values could be written with settings that were never filled in.
    CMeasurementInfoModel(const CMeasurement& record, const structInfoValueFormat& format);

    // "&More Info..." for a table row: the record of that row when the row lies inside the
    // display list and the store still holds its record; nothing otherwise (a row whose
    // record went away shows no dialog rather than an empty record).
    static std::optional<CMeasurementInfoModel> ForRow(
        const CKestrionDoc& document, const CMeasurementStore::RecordIdList& displayList,
        std::int64_t row, std::int64_t meterKind);

    // The nine caption/value pairs, top to bottom.
    const std::vector<structInfoLine>& Lines() const { return lines_; }
    // The comment box: "Comment:", a line break, the comment, and the repeat note for a
    // record of a repeat group.
    const std::u16string& CommentText() const { return comment_; }
    const CMeasurement& Record() const { return record_; }

    // The dialog became active. The first time, the corrected and then the raw value are
    // written; true when the texts changed (later activations change nothing).
    bool OnActivate();
    bool Activated() const { return activated_; }

private:
    CMeasurement record_;
    structInfoValueFormat format_;
    std::vector<structInfoLine> lines_;
    std::u16string comment_;
    bool activated_ = false;
};

// --- position details ---------------------------------------------------------------------

inline constexpr char16_t kPositionDetailsTitle[] = u"Position details";
// The captions of the three boxes, each beginning with one blank.
inline constexpr char16_t kPositionXCaption[] = u" Position on X axis in meters:";
inline constexpr char16_t kPositionYCaption[] = u" Position on Y axis in meters:";
inline constexpr char16_t kPositionDepthCaption[] = u" Depth of measurement in meters:";
// The refusals of a box's text, and the caption they are shown under.
inline constexpr char16_t kEnterNumberText[] = u"Enter a number.";
inline constexpr char16_t kPositionRangeText[] = u"Enter a number between 0 and 4294967295.";
inline constexpr char16_t kDataExchangeCaption[] = u"Kestrion";
// The range each of the three values must lie in, both ends included.
inline constexpr double kPositionLowest = 0.0;
inline constexpr double kPositionHighest = 4294967295.0;

// A real as the position boxes show it: the shortest text with up to 15 significant digits
// ("2", "0.05", "1e-05"), always with a point.
std::u16string PositionFieldText(double value);
// A box's text as a real: blanks around the number are allowed, nothing else; no value
// for an empty text, a text that is not a number, or infinity and not-a-number.
std::optional<double> ParsePositionField(std::u16string_view text);

enum class PositionField { X = 0, Y = 1, Depth = 2 };

class CPositionEditModel {
public:
    // Opens with the record's position and depth as reals.
    explicit CPositionEditModel(const CMeasurement& record);

    // The boxes' texts as the dialog opens.
    const std::u16string& Text(PositionField field) const;

    // OK with the three boxes' texts. Each must be a number from 0 to 4294967295; the first
    // that is not is reported through `messages`, the dialog stays open and FailedField()
    // names the box to put the caret in. On success the record holds the new position and
    // depth.
    bool Accept(std::u16string_view x, std::u16string_view y, std::u16string_view depth,
                IOperatorMessages& messages);
    std::optional<PositionField> FailedField() const { return failed_; }

    const CMeasurement& Record() const { return record_; }

private:
    CMeasurement record_;
    std::u16string texts_[3];
    std::optional<PositionField> failed_;
};

// Whether "Edit &Position..." may open for the record: the store holds it and no running
// acquisition cycle still holds it (such a record is written again when its cycle ends, which
// would undo the edit); the latter is explained to the operator through the host's messages.
bool CanEditPosition(const CKestrionDoc& document, std::int64_t recordId, IReportViewHost& host);

// Stores the edited position and depth of the record `recordId`. The record is read from the
// store again, so that only X, Y and depth change (whatever else happened to it while the
// dialog was open), and the position and depth indexes follow. Refused (false) when the
// record has gone or a cycle in progress now holds it (the operator is told); false also
// when nothing changed. On a change the report is marked modified -- a failed update never
// clears that mark, which would let unsaved edits be closed without the save prompt.
bool ApplyPositionEdit(CKestrionDoc& document, std::int64_t recordId, const CMeasurement& edited,
                       IReportViewHost& host);

}  // namespace kestrion
