// The report view: a report's title, summary panel, graph band and measurement table,
// painted from CReportViewModel and the layout functions, with the table's scroll bars, the
// button band and the in-place edit box as real child widgets. The widget only paints and
// forwards input; what a click or a key does is the model's business.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "acquisition/Sequencer.h"
#include "app/PrintPlan.h"
#include "app/ReportGraph.h"
#include "app/ReportViewLayout.h"
#include "app/ReportViewModel.h"
#include "ui/view/ReportFonts.h"

class QMenu;
class QPainter;
class QPushButton;
class QRubberBand;
class QScrollBar;

namespace kestrion {

class CKestrionDoc;
class IOperatorMessages;

// Commands of the acquisition buttons (the delete buttons' are in ReportViewModel.h).
inline constexpr int kIdStartMeasurement = 1078;
inline constexpr int kIdStopMeasurement = 1079;
inline constexpr int kIdStartSingleCycle = 1179;

// The button texts.
inline constexpr char16_t kDeleteSelectedText[] = u"Delete Selected";
inline constexpr char16_t kDeleteAllText[] = u"Delete All";
inline constexpr char16_t kStartMeasurementText[] = u"Start Measurement";
inline constexpr char16_t kSelectMeterText[] = u"Select Meter";
inline constexpr char16_t kEnterMeasurementText[] = u"Enter Measurement";
inline constexpr char16_t kStopMeasurementText[] = u"Stop Measurement";
inline constexpr char16_t kStartSingleCycleText[] = u"Start Single Cycle";

// The popup menu's two repeat submenus (their positions in kPopupItems) and their commands.
inline constexpr int kPopupRepeatsPointed = 7;
inline constexpr int kPopupRepeatsAll = 8;
enum class RepeatCommand { Merge, RemoveSmallest, RemoveLargest };

// The two bars of a run in the button band: the whole run and the current step, 0 to 1.
struct structRunProgress {
    double run = 0.0;
    double step = 0.0;
};

// The single-line box that edits an identifier, a comment or the note in place. Enter and
// Esc are its own: they must not reach the view, where they would select or clear rows.
class CViewEditBox final : public QLineEdit {
public:
    explicit CViewEditBox(QWidget* parent);
    std::function<void()> onEnter;
    std::function<void()> onEscape;
    std::function<void(Qt::FocusReason)> onFocusLost;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class CKestrionView : public QWidget, public IReportViewHost {
    Q_OBJECT

public:
    // Shows `document` (which outlives the view); message boxes go through `messages`.
    CKestrionView(CKestrionDoc& document, IOperatorMessages& messages, QWidget* parent = nullptr);
    ~CKestrionView() override;

    CReportViewModel& Model() { return model_; }
    CKestrionDoc& Document() { return document_; }

    // The records a running acquisition cycle still holds; without a provider, none.
    void SetPendingProvider(std::function<std::vector<std::int64_t>()> provider);
    // Whether the report has repeat groups; without a provider, none.
    void SetRepeatGroupsProvider(std::function<bool()> provider);

    // What a grid cell is coloured by (the mean of a record's repeat group); without a
    // provider, the record's corrected value.
    void SetGroupValueProvider(GroupValueFunction provider);

    // The run that answers the start, single-cycle and stop buttons. Without one the start
    // button serves a manual report only (it opens the manual entry).
    void SetRunHandler(std::function<void(int commandId)> handler);
    // The run's buttons as the run sets them, and its two progress bars while it is on
    // (nothing: no bars). Only the button band is repainted.
    void ShowRunControls(const structRunControls& controls,
                         const std::optional<structRunProgress>& progress);
    const std::optional<structRunProgress>& RunProgress() const { return progress_; }
    // Where the progress bars go (logical pixels); empty while no run shows them.
    QRect ProgressRect() const;

    // After the report's columns, units, notation or meter changed (the settings commands).
    void RefreshSettings();
    // After records were added to the report from outside the view (the manual entry): the
    // table is refreshed from the store and the frame's title takes the " *".
    void RecordsAdded();

    // The current geometry (logical pixels), as painted and hit-tested.
    const structReportViewLayout& Layout() const { return layout_; }
    const std::vector<structColumnSlot>& ColumnSlots() const { return slots_; }
    structViewRect NoteRect() const { return NoteArea(layout_); }

    // The child controls, for the owner's wiring (command ids kIdDeleteSelected ...
    // kIdStartSingleCycle; nullptr for another id).
    QPushButton* CommandButton(int commandId) const;
    QScrollBar* VerticalScrollBar() const { return vScroll_; }
    QScrollBar* HorizontalScrollBar() const { return hScroll_; }
    QLineEdit* EditBox() const { return editBox_; }
    QMenu* TablePopupMenu() const { return popup_; }
    QMenu* GraphPopupMenu() const { return graphPopup_; }

    // The graph as last laid out and painted (its zoom, its points, its cells).
    const CReportGraph& Graph() const { return graph_; }
    // The graph area drawn afresh into an image of its size (Copy Graph's picture); a null
    // image when the report has no graph or it is collapsed.
    QImage GraphImage();
    // Puts GraphImage() on the clipboard.
    void CopyGraph();

    // Draws page `page` of `plan` on `p`, whose coordinates are the plan's virtual page:
    // the title, summary, graph and start of the table on page 1, the table's continuation
    // with its header row on the others, and the page label. The screen is left as it was.
    void PaintPrintedPage(QPainter& p, const CPrintPlan& plan, std::int64_t page);

    // The display-list rows the last paint formatted: [first, first + count).
    std::int64_t LastPaintFirstRow() const { return lastPaintFirstRow_; }
    std::int64_t LastPaintRowCount() const { return lastPaintRowCount_; }
    // How many paints drew the whole view, and how many the button band alone.
    std::int64_t FullPaints() const { return fullPaints_; }
    std::int64_t BandPaints() const { return bandPaints_; }

    // IReportViewHost
    IOperatorMessages& Messages() override { return messages_; }
    void Invalidate() override;
    void DisplayListChanged() override;
    void RecordsDeleted() override;
    void AllRecordsDeleted() override;
    std::vector<std::int64_t> PendingRecordIds() override;
    bool HasRepeatGroups() override;

Q_SIGNALS:
    // An edit or a delete marked the report modified (the frame's title gets its " *").
    void modifiedChanged();
    // A popup menu item whose command the owner carries out (index into kPopupItems).
    void popupCommand(int index);
    // An item of the graph's popup menu the owner carries out (index into kGraphPopupItems:
    // More Info, Graph Settings, Full Statistics; Copy Graph is the view's own).
    void graphPopupCommand(int index);
    // A command of the repeat submenus: for the pointed record's group, or for every group.
    void repeatCommand(bool allGroups, kestrion::RepeatCommand command);
    // The host notices of the model (IReportViewHost), for the graph and the repeat
    // groups. They are emitted from inside the model's command: a receiver that changes
    // the model queues its work.
    void displayListChanged();
    void recordsDeleted();
    void allRecordsDeleted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool HasGraph() const;
    void Relayout();
    void LayoutSlots();
    // Feeds the widths of the visible identifiers to the model; true when the identifier
    // column widened (the slots were laid out again).
    bool MeasureVisibleIdentifiers();
    void UpdateViewport();
    void SyncControls();
    void PlaceButtons();
    void PlaceEditBox();
    void OpenEditBox();
    void FinishEdit(bool commit);
    structReportHit HitTest(const QPoint& pos) const;
    void AfterChange(bool changed);
    // The start button's caption and state: "Enter Measurement" for a report made for
    // manual entry; otherwise "Select Meter", disabled until the acquisition drives it.
    void SyncStartButton();
    // The start button's command.
    void OnStart();

    // What one drawing of the view draws, and where: the screen's, or a printed page's.
    struct structPaintPass {
        structReportViewLayout layout;
        structViewRect summaryRight;  // the summary's right column
        const std::vector<structColumnSlot>* slots = nullptr;
        const structReportFonts* fonts = nullptr;
        ITextMeasure* measure = nullptr;
        int width = 0;
        int height = 0;
        std::int64_t firstRow = 0;
        std::int64_t endRow = 0;
        bool printing = false;
        bool showSummary = true;
        bool showTable = true;
        bool showGraph = true;
        bool showToggles = true;
    };
    structPaintPass ScreenPass();

    // The graph is collected again after the records, their order or the settings changed,
    // and placed again after the layout or the zoom changed.
    void MarkGraphDirty();
    void RebuildGraph(CReportGraph& graph, const structViewRect& area);
    void PointFromGraph(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void OpenGraphPopup(const QPoint& at);

    void PaintFrame(QPainter& p);
    void PaintPass(QPainter& p, const structPaintPass& pass);
    void PaintTitle(QPainter& p, const structPaintPass& pass);
    void PaintSummary(QPainter& p, const structPaintPass& pass);
    void PaintTable(QPainter& p, const structPaintPass& pass);
    void PaintGraph(QPainter& p, const CReportGraph& graph);
    // The screen's graph, from its picture when nothing it shows has changed.
    void PaintCachedGraph(QPainter& p);
    void PaintToggles(QPainter& p);
    void PaintProgress(QPainter& p);

    CKestrionDoc& document_;
    IOperatorMessages& messages_;
    CReportViewModel model_;
    std::function<std::vector<std::int64_t>()> pendingProvider_;
    std::function<bool()> repeatGroupsProvider_;
    GroupValueFunction groupValue_;
    std::function<void(int)> runHandler_;
    std::optional<structRunProgress> progress_;
    bool framePainted_ = false;
    std::int64_t fullPaints_ = 0;
    std::int64_t bandPaints_ = 0;

    structReportFonts fonts_;
    CQtTextMeasure measure_{fonts_};
    structReportViewLayout layout_;
    std::vector<structColumnSlot> slots_;

    QImage frame_;
    QScrollBar* vScroll_ = nullptr;
    QScrollBar* hScroll_ = nullptr;
    CViewEditBox* editBox_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* graphPopup_ = nullptr;

    CReportGraph graph_;
    bool graphDirty_ = true;
    // The graph area's last picture and what it showed.
    struct structGraphCacheKey {
        std::int64_t pointedId = -1;
        structGraphWindow window;
        structViewRect area;
        qreal dpr = 1.0;
        bool operator==(const structGraphCacheKey&) const = default;
    };
    QImage graphCache_;
    bool graphCacheValid_ = false;
    structGraphCacheKey graphCacheKey_;
    // A right drag on the plot draws a zoom rectangle; a left drag pans.
    QRubberBand* rubberBand_ = nullptr;
    std::optional<QPoint> zoomFrom_;
    std::optional<QPoint> panFrom_;
    QPoint panLast_;
    bool panMoved_ = false;
    std::array<QPushButton*, 5> buttons_{};
    bool finishingEdit_ = false;
    int wheelRemainder_ = 0;
    std::int64_t lastPaintFirstRow_ = 0;
    std::int64_t lastPaintRowCount_ = 0;
};

}  // namespace kestrion
