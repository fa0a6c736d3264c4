// The manual entry dialog (`CManualEntry`, "Manual Entry") without widgets: the form of one
// hand-typed measurement, and what "Next" and "Finish" make of it -- one record, corrected as
// the report's specific correction requires, added to the report. The Qt dialog shows the
// form, hands the operator's input back into it and refreshes the view after each entry.
//
// The form's date and time are local time, as the operator reads them off a clock; records
// keep UTC like every meter reading, so that a report mixing both sorts by the real moment.
// The dialog tells the model how far its local time is ahead of UTC, so that nothing here
// depends on the process's time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Great.h"
#include "core/OperatorMessages.h"
#include "platform/SystemTime.h"
#include "report/Measurement.h"

namespace kestrion {

class CKestrionDoc;

inline constexpr char16_t kManualEntryTitle[] = u"Manual Entry";
inline constexpr char16_t kManualEntryIdentificationCaption[] = u"Sample Identification:";
inline constexpr char16_t kManualEntryTimeCaption[] = u"Time and Date:";
inline constexpr char16_t kManualEntryPositionCaption[] = u"Position (x,y,z):";
inline constexpr char16_t kManualEntryValueCaption[] = u"Measurement Value in SI:";
inline constexpr char16_t kManualEntryCommentCaption[] = u"Comments:";
// The sample value of a report without a specific correction.
inline constexpr double kManualEntryNoSampleValue = -1.0;
// The upper limit of a full container's mass asked for by the mass correction.
inline constexpr double kManualEntryMassUpperLimit = 4294967295.0;
inline constexpr char16_t kManualEntryInvalidTimeText[] =
    u"The date and time entered are not valid.";
inline constexpr char16_t kManualEntryInvalidTimeCaption[] = u"INVALID INPUT!";
inline constexpr char16_t kManualEntryFullText[] =
    u"The report is full. No further measurement can be stored in it.";
inline constexpr char16_t kManualEntryFullCaption[] = u"ACQUISITION ERROR!";

// A calendar record moved by whole minutes; none when either end lies outside the calendar.
std::optional<structDateTime> ShiftDateTime(const structDateTime& time, std::int64_t minutes);
// `utcOffsetMinutes` is how far local time is ahead of UTC (east positive: +120 in summer
// in Central Europe). Milliseconds are kept; the day of the week is filled.
std::optional<structDateTime> LocalToUtc(const structDateTime& local,
                                         std::int32_t utcOffsetMinutes);
std::optional<structDateTime> UtcToLocal(const structDateTime& utc, std::int32_t utcOffsetMinutes);

// The form's fields.
struct structManualEntryForm {
    std::u16string identification;
    // The date picker's year, month and day and the time picker's hour, minute and second,
    // in local time; milliseconds are not entered.
    structDateTime localTime;
    // How far `localTime` is ahead of UTC. The dialog sets it with the pickers (the offset
    // in force at the entered moment, which differs from today's across a daylight-saving
    // change).
    std::int32_t utcOffsetMinutes = 0;
    double positionX = 0.0;
    double positionY = 0.0;
    double depth = 0.0;
    double value = 0.0;  // always SI
    // 0 to be asked for; -1 (box disabled and empty) in a report without a specific
    // correction.
    double sampleValue = 0.0;
    std::u16string comment;
};

enum class ManualEntryResult {
    Added,
    // The sample value question was closed without a value: nothing added, form unchanged.
    NoSampleValue,
    // The form's date and time name no moment: nothing added (the operator was told).
    InvalidTime,
    // The report holds as many records as it can: nothing added (the operator was told).
    ReportFull,
};

class CManualEntryModel {
public:
    // Opens on the report with the form at its reset values: position, depth and value 0,
    // the pickers at the current local time (`utcOffsetMinutes` ahead of UTC). Both
    // references must outlive the model.
    CManualEntryModel(CKestrionDoc& document, IOperatorMessages& messages,
                      std::int32_t utcOffsetMinutes);

    structManualEntryForm& Form() { return form_; }
    const structManualEntryForm& Form() const { return form_; }
    // The sample value box takes input only in a report with a specific correction.
    bool SampleValueEnabled() const;
    // The report's sample entry label and ":".
    std::u16string SampleValueCaption() const;
    // The text the sample value box shows: empty while it is disabled.
    std::u16string SampleValueText() const;

    // The local time the pickers are reset to after an entry is the current UTC time moved
    // by this offset (the dialog keeps it current).
    void SetCurrentUtcOffset(std::int32_t minutes) { currentOffset_ = minutes; }

    // The record the form gives with `sampleValue`, before it is stored; none when the
    // form's date and time name no moment.
    std::optional<CMeasurement> BuildRecord(double sampleValue) const;

    // "Next": the form becomes a record (a missing sample value is asked for first), which
    // is added to the report; then the form is reset, keeping the position and depth just
    // entered. The caller refreshes the view after an entry was added.
    ManualEntryResult Next();
    // "Finish": the same entry; the dialog then closes when it was added.
    ManualEntryResult Finish();

    // The identifier of the record added last; 0 before the first.
    std::int64_t LastRecordId() const { return lastId_; }

private:
    ManualEntryResult AddEntry();
    // The reset values; the position and depth only when `position` is set.
    void Reset(bool position);

    CKestrionDoc& document_;
    IOperatorMessages& messages_;
    std::int32_t currentOffset_ = 0;
    structManualEntryForm form_;
    std::int64_t lastId_ = 0;
};

}  // namespace kestrion
