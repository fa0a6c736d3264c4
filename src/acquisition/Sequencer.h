// CAcquisitionSequencer: one report view's measurement run. It executes the report's
// protocol against the view's meter one step at a time -- prompt, request, answer, record --
// and at the end of every cycle corrects, pairs, positions and names the cycle's records.
// Everything runs on the view's thread; the meter side is reached through IMeterLink and
// answers with WM_METER_RESULT, which the view hands to HandleMessage.
//
// The implementation is spread over a few files by concern: Sequencer.cpp (the run,
// binding to a meter, progress figures), Corrections.cpp (drift and specific
// corrections), FrequencyDependence.cpp (LF/HF pairs), Positions.cpp (depths and grid),
// Repeats.cpp (repeat groups), Prompts.cpp (operator prompts) and RecordNaming.cpp (names).
//
// The run state (structRunState) is a private base of the sequencer: its own code names the
// fields directly, everyone else reads them through RunState() and changes them only by the
// sequencer's calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/AcquisitionHost.h"
#include "acquisition/AcquisitionOperator.h"
#include "acquisition/MeterFaults.h"
#include "core/Great.h"
#include "meters/MeterInfo.h"
#include "meters/MeterRequest.h"
#include "report/Command.h"
#include "report/Measurement.h"

namespace kestrion {

class CKestrionDoc;
class CMeasurementStore;

// Run states.
inline constexpr std::int64_t RUN_IDLE = 0;
inline constexpr std::int64_t RUN_STOPPING = 1;
inline constexpr std::int64_t RUN_ISSUING = 2;
inline constexpr std::int64_t RUN_MEASURING = 3;
inline constexpr std::int64_t RUN_LIMIT_REACHED = 4;

// Prompt modes: normal, after one "Repeat last measurement", after a further one.
inline constexpr int kPromptModeNormal = 32;
inline constexpr int kPromptModeRepeat = 64;
inline constexpr int kPromptModeRepeatAgain = 128;

// Selected meter index values besides a list position.
inline constexpr std::int64_t kMeterIndexManualEntry = -2;
inline constexpr std::int64_t kMeterIndexNone = -1;

// Bits of Advance's result.
inline constexpr int kAdvanceCycleEnded = 1;
inline constexpr int kAdvanceRunEnded = 2;
inline constexpr int kAdvanceNextCommand = 4;

// Where a run stands. A copy is taken before each advance ("Repeat last measurement"
// restores it).
struct structRunPosition {
    CGreat zeroReference{std::int64_t{0}};  // raw reading of the latest blank
    std::int64_t stepKind = -1;             // kind of the step last issued; -1 before the first
    std::int64_t commandIndex = 0;
    std::int64_t iterationsLeft = 0;
    std::int64_t cyclesLeft = 0;
    std::int64_t progressTicks = 0;
    std::int64_t state = RUN_IDLE;
    std::int64_t elapsedMs = 0;  // milliseconds of the commands loaded so far, see Advance
    bool singleCycle = false;
    bool depthReset = false;
};

// The request a run last posted, as it was posted: a transient fault posts it once more.
struct structPostedRequest {
    std::uint32_t message = 0;  // WM_METER_MEASURE or WM_METER_DELAY
    std::int64_t kind = 0;
    std::uint32_t period = 0;  // milliseconds
};

// The view's three run buttons as the run sets them.
struct structRunControls {
    std::u16string startCaption = u"Start Measurement";
    bool startEnabled = true;
    bool stopVisible = false;
    bool stopEnabled = false;
    bool singleCycleVisible = false;
    bool singleCycleEnabled = false;
};

// Everything a run keeps from one step to the next: where it stands, the meter it is bound
// to, the records of the cycle in progress, what the operator's answers leave behind, the
// depth and grid walks and the buttons. Only the sequencer writes it; the view, the command
// line and the settings read it through CAcquisitionSequencer::RunState().
struct structRunState {
    structRunPosition position;
    structRunPosition savedPosition;
    // extraInitialBlank as it was when savedPosition was taken; restored with it.
    bool savedExtraInitialBlank = false;
    // Address of the request in flight (0: none); an answer carrying another is stale.
    std::uintptr_t requestInFlight = 0;
    // The request in flight as it was posted, and whether it repeats one that met a
    // transient fault (no answer, a damaged answer, an unusable reading): a step is tried
    // twice at most, so a second fault in a row stops the run.
    structPostedRequest postedRequest;
    bool stepRepeated = false;
    std::int64_t selectedMeterIndex = kMeterIndexNone;
    structMeterInfo meterDescription;  // copy of the selected meter's description
    bool acquiring = false;
    bool stopRequested = false;
    bool driftMessagesEnabled = true;
    bool newGroup = false;
    bool extraInitialBlank = false;
    int promptMode = kPromptModeNormal;
    bool multiSample = false;
    CMeasurement lastMeasurement;  // kind -1 before the first answer
    CMeasurement nextTemplate;
    std::vector<CMeasurement> pendingGroup;
    std::u16string recordName;
    std::map<std::int64_t, std::vector<std::int64_t>> repeatGroups;

    // Prompt state.
    bool idEditEnabled = false;
    bool enableIdForAll = false;
    std::int64_t driftCounter = 0;

    // How many records the report held when the current run started; the grid's progress
    // counts only the records after them.
    std::int64_t recordsBeforeRun = 0;

    // Depth walk state. The n-th depth after an anchor is base + n x increment, computed
    // afresh each time: adding the increment to the previous depth piles up the binary
    // rounding of decimal figures, and a walk of round settings would miss its maximum.
    struct structDepthWalk {
        bool anchored = false;
        CGreat base{std::int64_t{0}};       // the depth counted from
        CGreat increment{std::int64_t{0}};  // the increment the steps were counted in
        std::int64_t steps = 0;             // steps from base to the last depth handed out
        CGreat last{std::int64_t{0}};       // the last depth handed out
    };
    structDepthWalk depthWalk;

    // Grid walk state.
    CGreat gridCursorX{std::int64_t{0}};
    CGreat gridCursorY{std::int64_t{0}};
    std::int32_t cursorColumn = 0;
    std::int32_t cursorRow = 0;
    bool gridRestart = false;

    structRunControls controls;
};

// What the operator is told when the meter side answers a request with a non-zero status:
// 2 a scan is on, 3 the connection is lost, 5 the meter is busy, otherwise the connection
// error text of the status.
std::u16string MeterAnswerText(int status);

// Free naming rules (RecordNaming.cpp).
// The name a record keeps once its cycle is processed: "Temp~0003~Rock" gives "Rock",
// "Temp~0003~" gives "0003"; a name without "Temp" is unchanged.
std::u16string FinalRecordName(const std::u16string& name);
// True when the name of a stored record contains `text` (case-sensitive substring).
bool NameExists(const CMeasurementStore& store, const std::u16string& text);
// head + "_" + the next free number, 4 digits: Rock with Rock_0002 stored gives Rock_0003.
std::u16string NextNumberedName(const CMeasurementStore& store, const std::u16string& name);
// The number a numbered name ends in, read as the naming rules read it (blanks, a sign and
// leading digits, clamped to 32 bits); none when it is empty, not positive or clamped.
std::optional<std::int64_t> NameNumber(std::u16string_view text);

// Free correction rules (Corrections.cpp). `sharedSampleValue` is the sample volume in ml
// that the mass-specific factor needs.
CGreat CorrectionFactor(std::int64_t kind, const CGreat& reference, const CGreat& sampleValue,
                        const CGreat& sharedSampleValue);
// Milliseconds since midnight of a record's time stamp (the date is not used).
std::int64_t MillisecondsOfDay(const structDateTime& time);
// Milliseconds since 1 January 1970 UTC of a record's time stamp, date included, so that
// time differences hold across midnight, a month's end and a year's end; none for a stamp
// outside the calendar (a placeholder).
std::optional<std::int64_t> MillisecondsSinceEpoch(const structDateTime& time);
// Where the blanks around group[index] stand in `group` (Corrections.cpp); a walk gives up
// at a sample of another frequency.
struct structDriftBracket {
    std::optional<std::size_t> before;
    std::optional<std::size_t> after;
};
structDriftBracket FindDriftBracket(const std::vector<CMeasurement>& group, std::size_t index);

// The frequency-dependence record of a pair (FrequencyDependence.cpp). Its time stamp is
// the caller's business.
CMeasurement ComputeFrequencyDependence(const CMeasurement& lf, const CMeasurement& hf);

namespace testing {
class CRunStateTestHook;
}  // namespace testing

class CAcquisitionSequencer : private structRunState {
public:
    CAcquisitionSequencer(CKestrionDoc& doc, IAcquisitionOperator& operatorUi, IMeterLink& meters,
                          IAcquisitionView& view);
    CAcquisitionSequencer(const CAcquisitionSequencer&) = delete;
    CAcquisitionSequencer& operator=(const CAcquisitionSequencer&) = delete;

    // ---- Messages and timers of the view (Sequencer.cpp) ----
    // WM_METER_RESULT, WM_SB_STATE and WM_SB_METER_COPY; false for any other message.
    bool HandleMessage(Message& message);
    // Timer `id` of the view fired.
    void OnTimer(int id);

    // ---- Binding to a meter and the buttons (Sequencer.cpp) ----
    // WM_SB_STATE: switchboard state and its descriptions list (nullptr when none came).
    void OnSwitchboardState(int switchboardState, const std::vector<structMeterInfo>* list);
    // WM_SB_METER_COPY: the meter's current description.
    void OnMeterCopy(const structMeterInfo& info);
    void RecomputeCaptions();
    // "Start Measurement" / "Start Single Cycle".
    void StartCommand();
    void StartSingleCycleCommand();

    // ---- The run (Sequencer.cpp) ----
    void StartRun();
    void Reset();
    // Prompts and issues the current step; false when nothing was issued.
    bool ExecuteStep(std::int64_t forcedKind);
    bool IssueStep(std::int64_t kind, const structCommand& command);
    void OnStepResult(structMeterRequest& request, int status);
    void BuildRecord(const structMeterRequest& request);
    int Advance();
    void ProcessGroup();
    void StopRun();
    void StopNow();
    void OnWatchdog();
    // WM_METER_RESULT without a request: the switchboard refused it (its state as the code).
    void OnRequestRefused(int code);

    // ---- Progress figures (Sequencer.cpp) ----
    // Whole percent, 0 when above 100 or while a stop is requested. Worked out in 64 bits:
    // a long protocol's milliseconds pass the 32-bit range. On a grid it counts the records
    // this run added, not those the report held before it started.
    std::uint32_t RunProgressPercent() const;
    // Fraction of the step bar, 0 to 1.
    double StepProgressFraction() const;

    // ---- Corrections and drift (Corrections.cpp) ----
    // End of a single-frequency cycle; returns the blank that closed the group (or an empty
    // record).
    CMeasurement ProcessGroupDrift();
    CGreat DriftCorrection(const CMeasurement& blankBefore, const CMeasurement& blankAfter,
                           const CMeasurement& sample);
    void ApplySpecificCorrection(CMeasurement& record);
    // Drift of pendingGroup[index] from its own blanks; 0 (error shown once a run) when one
    // is missing.
    CGreat PendingDrift(std::size_t index);
    // The container susceptibility every sample's offset adds; 0 while the setting is off.
    CGreat ContainerOffset() const;
    // The name a processed sample keeps: the drift check's numbered name or the final name.
    std::u16string ProcessedName(const CMeasurement& record);

    // ---- Frequency dependence (FrequencyDependence.cpp) ----
    // Names and links a new LF/HF record; false when it is to be dropped.
    bool PairFrequencyRecord(CMeasurement& record);
    CMeasurement ProcessGroupFrequency();

    // ---- Positions (Positions.cpp) ----
    void AssignPosition(CMeasurement& record);
    bool IsDepthLimitReached(const CGreat& depth) const;
    CGreat NextDepth();
    bool NextGridCell(CMeasurement& record);
    // A run set up on a report that already holds records goes on from the cell of its
    // latest record (the one stored last) when that cell lies on the report's grid; else the
    // walk starts again at the grid's first cell.
    void ResumeGridWalk();
    // The view's "Edit Position..." on a stored record: updates the store and, when the
    // record belongs to the cycle in progress, its pending copy.
    bool EditPosition(const CMeasurement& edited);

    // ---- Repeats (Repeats.cpp) ----
    std::size_t AddToGroup(std::int64_t groupId, std::int64_t recordId);
    // The key of the group whose list holds `recordId`.
    std::optional<std::int64_t> FindGroupOf(std::int64_t recordId) const;
    CGreat GroupValue(const CMeasurement& record) const;
    std::int64_t CountSelectedGroups() const;
    void ResolveRepeats(bool endOfProgram);
    void MergeGroup(std::int64_t groupKey);
    void RemoveExtreme(std::int64_t groupKey, bool largest);
    void CleanGroups();
    void RefreshKeptRecords();
    // Rebuilt from the store when a view is set up.
    void RebuildRepeatGroups();
    // After a repeat step was issued: the last record opens its group ("*01").
    void OpenRepeatGroupForLast();
    // The menu commands: the pointed record's group, or every group.
    void MergePointedGroup(std::int64_t recordId);
    void MergeAllGroups();
    void RemovePointedExtreme(std::int64_t recordId, bool largest);
    void RemoveAllExtremes(bool largest);
    // "RESUME MEASUREMENT" after a merge, when a stopped run still has cycles to do.
    void ShowResumeNotice();

    // ---- Prompts and names (Prompts.cpp, RecordNaming.cpp) ----
    // 1 proceed, 2 (or 0) cancel, 12 repeat the last measurement.
    int PromptStep(std::int64_t kind, const structCommand& command);
    bool PromptFrequencyStep(std::int64_t kind, const structCommand& command);
    // The temporary name of a new sample.
    std::u16string BuildRecordName() const;
    void StabilisingDelay();
    // The record a repeat continues: the stored version of lastMeasurement (which the
    // opening of a repeat group renames), or lastMeasurement itself when it is not stored.
    CMeasurement PreviousRecord() const;

    // ---- Settings applied between runs (Sequencer.cpp) ----
    // The meter selection's choice: the meter at `index` of the switchboard's list (or
    // kMeterIndexManualEntry) as the list shows it. RecomputeCaptions then shows what the
    // choice allows.
    void SelectMeter(std::int64_t index, const structMeterInfo& meter);
    // The protocol was replaced: the position goes back to its first command, "Repeat last
    // measurement" cannot bring back a position of the old protocol, and the next start
    // begins a new group, as after a finished cycle.
    void RestartRunPosition();
    // The grid position the walk is paused on, as the position settings leave it; the walk
    // starts again at the grid's first cell when that is the position given.
    void SetGridCursor(const CGreat& x, const CGreat& y);

    // ---- State ----
    // The run state, read-only: the view draws from it; the command line, the settings and
    // the tests read it.
    const structRunState& RunState() const { return *this; }

    // The report the run measures into.
    CKestrionDoc& document;

private:
    // Tests of a single step arrange the state the step starts from (tests/acquisition).
    friend class testing::CRunStateTestHook;

    // The position at the protocol's first command, with the cycle count of a single cycle
    // or of the protocol.
    void RewindPosition();

    // Posts a request of `kind` for `period` ms with `message` to the switchboard and starts
    // its timers; false (no timer left running) when the switchboard cannot take it.
    bool PostRequest(std::uint32_t message, std::int64_t kind, std::uint32_t period);
    // After a transient fault, the request in flight once more, with a log line; false when
    // the meter at the run's index is no longer the one the run reserved, or the post fails.
    bool RepeatRequest(const std::string& cause);
    // A fault ends the run the Stop way, after the operator is told the meter and the cause.
    void StopForFault(const structMeterFault& fault);
    // Tells the operator the meter and the cause of `fault`.
    void TellMeterFault(const structMeterFault& fault);

    // The three operator prompts PromptStep chooses between (Prompts.cpp); each answers as
    // PromptStep does.
    int PromptBlank();
    int PromptDriftCheck();
    int PromptSample(const structCommand& command);

    IAcquisitionOperator& operator_;
    IMeterLink& meters_;
    IAcquisitionView& view_;
    // While the operator reads why the meter ended the run: what the meter side answers
    // meanwhile belongs to the run being ended.
    bool tellingFault_ = false;
};

}  // namespace kestrion
