/*
 * Shows one report in a widget: a title, a summary panel with the note, the record table with its
 * header and scroll bars, an optional graph, and a band of buttons with a run's progress bars.
 * LayoutReportView computes the rectangles into layout_, and LayoutColumnSlots places the columns
 * in slots_. model_ holds the scroll position, selection, sort order and edit state, and calls
 * back into Invalidate, DisplayListChanged and the other host methods. Painting goes into the
 * off-screen frame_ and is then copied to the window. The graph is drawn into graphCache_ and only
 * redrawn when graphDirty_ is set or its cache key changes. A run handler, once set, drives the
 * start, stop and single-cycle buttons; without one the start button serves manual entry only.
 */
#include "ui/view/KestrionView.h"

#include <qdrawutil.h>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/SettingsCommands.h"
#include "core/Catalogues.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "ui/dialogs/ManualEntryDlg.h"
#include "ui/shell/QtText.h"
#include "ui/view/GraphPainter.h"

namespace kestrion {

namespace {

// The buttons by position in the band (left to right).
enum ButtonSlot { kSlotDeleteSelected, kSlotDeleteAll, kSlotStart, kSlotStop, kSlotSingleCycle };
// Indexed by ButtonSlot, so kButtonCommands[kSlotStop] is the command of buttons_[kSlotStop].
// CommandButton uses it to find a button by command, and the stop and single-cycle clicks pass
// these ids to the run handler.
constexpr std::array<int, 5> kButtonCommands = {
    kIdDeleteSelected, kIdDeleteAll, kIdStartMeasurement, kIdStopMeasurement, kIdStartSingleCycle};
constexpr int kButtonGap = 10;
constexpr int kTitlePadding = 6;
constexpr int kLabelGap = 6;
// The summary's second column starts this far right of the panel, where the note (which
// spans the panel) cannot run into it.
constexpr int kRightColumnGap = 10;
// A wheel reports 120 angle units per notch, and each whole notch scrolls three rows.
// wheelRemainder_ carries the parts of a notch that fine-grained wheels send.
constexpr int kWheelNotch = 120;
constexpr int kRowsPerNotch = 3;

const QColor kTitleColour(0, 82, 155);
const QColor kToggleOutline(128, 128, 128);
const QColor kHeaderRule(160, 160, 160);

// Same as GraphPainter's conversion: an inverted rectangle becomes empty instead of having a
// negative width or height.
QRect ToQRect(const structViewRect& r) {
    return QRect(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

// The same byte order as the graph's colours: the low byte is red, then green, then blue.
QColor FromRgb(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

// The note is drawn on its own lines; line breaks typed into it are blanks there.
std::u16string NoteForPanel(std::u16string note) {
    // Characters are replaced one for one, so the note keeps its length. A note of "a\r\nb"
    // becomes "a  b".
    for (char16_t& c : note)
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    return note;
}

}  // namespace

// --- the edit box --------------------------------------------------------------------------

CViewEditBox::CViewEditBox(QWidget* parent) : QLineEdit(parent) {
    // The box always has a white base and black text, whatever the platform theme, so it matches
    // the view's white frame it sits on.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

// Enter and Escape are handed to the view's callbacks and accepted here. The callbacks alone
// decide whether the edit is committed or cancelled.
void CViewEditBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onEnter)
                onEnter();
            event->accept();
            return;
        case Qt::Key_Escape:
            if (onEscape)
                onEscape();
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void CViewEditBox::focusOutEvent(QFocusEvent* event) {
    // The base class runs first so the box has lost its focus state before the callback, which
    // receives the reason, decides how the edit ends.
    QLineEdit::focusOutEvent(event);
    if (onFocusLost)
        onFocusLost(event->reason());
}

// --- construction --------------------------------------------------------------------------

CKestrionView::CKestrionView(CKestrionDoc& document, IOperatorMessages& messages, QWidget* parent)
    : QWidget(parent), document_(document), messages_(messages), model_(document, *this) {
    // Strong focus lets a click or Tab give the view the keyboard, which drives the table's keys
    // in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The whole client area comes from the off-screen frame.
    setAttribute(Qt::WA_OpaquePaintEvent);

    vScroll_ = new QScrollBar(Qt::Vertical, this);
    vScroll_->setFocusPolicy(Qt::NoFocus);
    vScroll_->hide();
    // The vertical bar's value is the first visible row. Invalidate then measures the identifiers
    // that came into sight and repaints.
    connect(vScroll_, &QScrollBar::valueChanged, this, [this](int value) {
        model_.ScrollTo(value);
        Invalidate();
    });
    hScroll_ = new QScrollBar(Qt::Horizontal, this);
    hScroll_->setFocusPolicy(Qt::NoFocus);
    hScroll_->hide();
    // The column slots hold the horizontal offset in their rectangles, so they are laid out again
    // before the repaint.
    connect(hScroll_, &QScrollBar::valueChanged, this, [this](int value) {
        model_.SetHorizontalOffset(value);
        LayoutSlots();
        Invalidate();
    });

    editBox_ = new CViewEditBox(this);
    editBox_->hide();
    editBox_->onEnter = [this] { FinishEdit(true); };
    editBox_->onEscape = [this] { FinishEdit(false); };
    editBox_->onFocusLost = [this](Qt::FocusReason reason) {
        // Another window or a menu takes the focus for a while: the box stays. A click
        // elsewhere dismisses it; the focus moving on by keyboard keeps what was typed.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        FinishEdit(reason != Qt::MouseFocusReason);
    };

    popup_ = new QMenu(this);
    // The menu's actions are added in kPopupItems order, and a submenu also adds one action to its
    // parent. actions()[i] therefore stays the i-th item, which mousePressEvent relies on when it
    // enables items by index.
    for (std::size_t i = 0; i < kPopupItemCount; ++i) {
        const int index = static_cast<int>(i);
        if (index == kPopupRepeatsPointed || index == kPopupRepeatsAll) {
            // "Merge (Average)" and "Remove" > "Smallest" / "Largest", for the pointed
            // record's group or for every group.
            const bool all = index == kPopupRepeatsAll;
            QMenu* repeats = popup_->addMenu(ToQString(kPopupItems[i]));
            const auto add = [this, all](QMenu* menu, const QString& text, RepeatCommand command) {
                connect(menu->addAction(text), &QAction::triggered, this,
                        [this, all, command] { Q_EMIT repeatCommand(all, command); });
            };
            add(repeats, QStringLiteral("Merge (Average)"), RepeatCommand::Merge);
            QMenu* remove =
                repeats->addMenu(all ? QStringLiteral("Remove") : QStringLiteral("Remove "));
            add(remove, QStringLiteral("Smallest"), RepeatCommand::RemoveSmallest);
            add(remove, QStringLiteral("Largest"), RepeatCommand::RemoveLargest);
            continue;
        }
        QAction* action = popup_->addAction(ToQString(kPopupItems[i]));
        connect(action, &QAction::triggered, this, [this, index] { Q_EMIT popupCommand(index); });
    }

    graphPopup_ = new QMenu(this);
    // The last graph menu item copies the graph here in the view. Every other item is emitted by
    // its index.
    for (std::size_t i = 0; i < kGraphPopupItemCount; ++i) {
        const int index = static_cast<int>(i);
        QAction* action = graphPopup_->addAction(ToQString(kGraphPopupItems[i]));
        connect(action, &QAction::triggered, this, [this, index] {
            if (index == kGraphPopupItemCount - 1)
                CopyGraph();
            else
                Q_EMIT graphPopupCommand(index);
        });
    }
    rubberBand_ = new QRubberBand(QRubberBand::Rectangle, this);
    rubberBand_->hide();

    // The captions follow the slot order. The start button's caption is replaced at once by
    // SyncStartButton.
    const std::array<const char16_t*, 5> texts = {kDeleteSelectedText, kDeleteAllText,
                                                  kSelectMeterText, kStopMeasurementText,
                                                  kStartSingleCycleText};
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new QPushButton(ToQString(texts[i]), this);
        // The view keeps the keyboard: its keys act on the table.
        buttons_[i]->setFocusPolicy(Qt::NoFocus);
    }
    // Deleting is handled by the model directly. AfterChange marks the graph dirty and reports the
    // change only when records were really removed.
    connect(buttons_[kSlotDeleteSelected], &QPushButton::clicked, this,
            [this] { AfterChange(model_.DeleteSelected()); });
    connect(buttons_[kSlotDeleteAll], &QPushButton::clicked, this,
            [this] { AfterChange(model_.DeleteAll()); });
    connect(buttons_[kSlotStart], &QPushButton::clicked, this, &CKestrionView::OnStart);
    // Stop and single cycle do nothing until a run handler is set: the button ids go only to the
    // handler.
    for (const ButtonSlot slot : {kSlotStop, kSlotSingleCycle}) {
        connect(buttons_[slot], &QPushButton::clicked, this, [this, slot] {
            if (runHandler_)
                runHandler_(kButtonCommands[slot]);
        });
    }
    // The acquisition drives these; until a meter is chosen the view is idle.
    SyncStartButton();
    // Stop and single cycle stay hidden and disabled until ShowRunControls shows them for a run.
    buttons_[kSlotStop]->setEnabled(false);
    buttons_[kSlotStop]->hide();
    buttons_[kSlotSingleCycle]->setEnabled(false);
    buttons_[kSlotSingleCycle]->hide();

    // The model sets up its state first, because Relayout reads its sections, text settings and
    // rows.
    model_.OnInitialUpdate();
    Relayout();
}

CKestrionView::~CKestrionView() = default;

void CKestrionView::SetPendingProvider(std::function<std::vector<std::int64_t>()> provider) {
    pendingProvider_ = std::move(provider);
}

void CKestrionView::SetRepeatGroupsProvider(std::function<bool()> provider) {
    repeatGroupsProvider_ = std::move(provider);
}

void CKestrionView::SetGroupValueProvider(GroupValueFunction provider) {
    // The group values feed the graph's points, so a new provider requires a rebuild before the
    // next paint.
    groupValue_ = std::move(provider);
    MarkGraphDirty();
}

void CKestrionView::SetRunHandler(std::function<void(int)> handler) {
    runHandler_ = std::move(handler);
    // Clearing the handler returns the view to its idle state: the progress bars go, the start
    // button follows the report's meter again, and the run's buttons are hidden. The full repaint
    // removes the bars from the frame.
    if (!runHandler_) {
        progress_.reset();
        SyncStartButton();
        buttons_[kSlotStop]->hide();
        buttons_[kSlotSingleCycle]->hide();
        update();
    }
}

void CKestrionView::ShowRunControls(const structRunControls& controls,
                                    const std::optional<structRunProgress>& progress) {
    QPushButton* start = buttons_[kSlotStart];
    start->setText(ToQString(controls.startCaption));
    start->setEnabled(controls.startEnabled);
    buttons_[kSlotStop]->setVisible(controls.stopVisible);
    buttons_[kSlotStop]->setEnabled(controls.stopEnabled);
    buttons_[kSlotSingleCycle]->setVisible(controls.singleCycleVisible);
    buttons_[kSlotSingleCycle]->setEnabled(controls.singleCycleEnabled);
    // Only the band is repainted when the bars appear, disappear or move; paintEvent then takes
    // its band-only path. The buttons repaint themselves, so a caption change alone needs no
    // update here.
    const bool barsChanged =
        progress.has_value() != progress_.has_value() ||
        (progress && (progress->run != progress_->run || progress->step != progress_->step));
    progress_ = progress;
    if (barsChanged)
        update(ToQRect(layout_.buttons));
}

// Returns an empty rectangle when no progress is shown, or when less than 40 pixels remain to the
// right of the visible buttons. Each bar is 8 pixels high with a 4-pixel gap (20 in all), centred
// in the band: a 30-pixel band puts the bars 5 pixels below its top.
QRect CKestrionView::ProgressRect() const {
    if (!progress_)
        return {};
    const structViewRect& band = layout_.buttons;
    // Right of the last button shown (during a run the single-cycle slot is free).
    int left = kReportTableMarginX;
    for (const QPushButton* button : buttons_)
        if (!button->isHidden())
            left = std::max(left, button->geometry().right() + 1 + kButtonGap);
    const int right = band.right - kReportTableMarginX;
    if (right - left < 40 || band.Height() <= 0)
        return {};
    constexpr int kBarsHeight = 2 * 8 + 4;
    const int top = band.top + std::max((band.Height() - kBarsHeight) / 2, 0);
    return QRect(left, top, right - left, kBarsHeight);
}

// New text settings can change fonts and columns, and therefore the whole layout. The start button
// is synced only when no run drives it.
void CKestrionView::RefreshSettings() {
    model_.RefreshTextSettings();
    // New graph settings start from the whole graph.
    graph_.ResetZoom();
    MarkGraphDirty();
    if (!runHandler_)
        SyncStartButton();
    Relayout();
}

void CKestrionView::RecordsAdded() {
    // The display list is rebuilt with the current sort key, so the new records take their sorted
    // places. AfterChange then marks the graph dirty and reports the modification.
    model_.RebuildDisplayList(model_.SortKey());
    AfterChange(true);
}

// For a report whose meter is the manual-entry one, the button reads Enter Measurement and is
// enabled. Otherwise it reads Select Meter and stays disabled, because a meter can only be
// selected through a run handler.
void CKestrionView::SyncStartButton() {
    QPushButton* start = buttons_[kSlotStart];
    const bool manualEntry = document_.meterDescription == kManualEntryMeterText;
    start->setText(ToQString(manualEntry ? kEnterMeasurementText : kSelectMeterText));
    start->setEnabled(manualEntry);
}

void CKestrionView::OnStart() {
    // The click on the button dismisses an open edit box as a click anywhere else does.
    if (editBox_->isVisible())
        FinishEdit(false);
    // With a run handler, the button's command is the handler's to decide, whatever its caption.
    if (runHandler_) {
        runHandler_(kIdStartMeasurement);
        return;
    }
    QPushButton* start = buttons_[kSlotStart];
    if (start->text() != ToQString(kEnterMeasurementText))
        return;
    // The button stays disabled while the manual-entry dialog is open, so a second dialog cannot
    // start. The QPointer checks that the view still exists once the dialog returns before the
    // button is touched.
    start->setEnabled(false);
    const QPointer<CKestrionView> alive(this);
    CManualEntry::Run(*this, this);
    if (alive)
        SyncStartButton();
}

// Returns null for a command id that no button carries.
QPushButton* CKestrionView::CommandButton(int commandId) const {
    for (std::size_t i = 0; i < kButtonCommands.size(); ++i)
        if (kButtonCommands[i] == commandId)
            return buttons_[i];
    return nullptr;
}

// --- IReportViewHost -----------------------------------------------------------------------

void CKestrionView::Invalidate() {
    // Identifier widths are measured first, because a wider identifier column moves the slots that
    // SyncControls places the scroll bars and edit box by.
    MeasureVisibleIdentifiers();
    SyncControls();
    update();
}

void CKestrionView::DisplayListChanged() {
    // The row count decides whether every row fits.
    UpdateViewport();
    MarkGraphDirty();
    Q_EMIT displayListChanged();
}

void CKestrionView::RecordsDeleted() {
    MarkGraphDirty();
    Q_EMIT recordsDeleted();
}

void CKestrionView::AllRecordsDeleted() {
    // With no records left, a zoomed window would show nothing, so the graph returns to its whole
    // extent.
    graph_.ResetZoom();
    MarkGraphDirty();
    Q_EMIT allRecordsDeleted();
}

// Without a provider there are no pending records.
std::vector<std::int64_t> CKestrionView::PendingRecordIds() {
    return pendingProvider_ ? pendingProvider_() : std::vector<std::int64_t>{};
}

// Without a provider there are no repeat groups.
bool CKestrionView::HasRepeatGroups() {
    return repeatGroupsProvider_ ? repeatGroupsProvider_() : false;
}

// --- layout --------------------------------------------------------------------------------

bool CKestrionView::HasGraph() const {
    return document_.graphKind != 0;
}

void CKestrionView::Relayout() {
    // Each step uses what the steps before it set: fonts from the new layout, slots from the
    // layout and measured widths, the viewport from the data rows, identifier widths from the
    // visible rows, and then controls and buttons from the slots and band.
    layout_ = LayoutReportView(width(), height(), model_.Sections(), HasGraph());
    fonts_ = structReportFonts::ForLayout(layout_, font());
    graph_.SetArea(layout_.graph);
    LayoutSlots();
    UpdateViewport();
    MeasureVisibleIdentifiers();
    SyncControls();
    PlaceButtons();
    update();
}

void CKestrionView::LayoutSlots() {
    const structReportTextSettings& settings = model_.TextSettings();
    // The screen's slots use the current horizontal offset and false where the printed page passes
    // true.
    slots_ =
        LayoutColumnSlots(layout_, settings.columns, settings.display, model_.WidestIdentifier(),
                          model_.HorizontalOffset(), false, measure_);
}

// Only identifiers in the visible rows are measured, and only when the sample-id column is shown.
// The call comes before "|| widened" so every row's width is noted even after one row has widened.
// The slots are laid out again once if any width grew.
bool CKestrionView::MeasureVisibleIdentifiers() {
    if ((model_.TextSettings().columns & kColumnSampleId) == 0)
        return false;
    bool widened = false;
    for (std::int64_t row = model_.FirstVisibleRow(); row < model_.EndVisibleRow(); ++row) {
        const double width =
            measure_.TextWidth(model_.CellText(row, kColumnSampleId), ReportFont::Italic);
        widened = model_.NoteIdentifierWidth(width) || widened;
    }
    if (widened)
        LayoutSlots();
    return widened;
}

void CKestrionView::UpdateViewport() {
    // AllRowsFit compares the table's inner height with the row count. The model uses this both
    // for the viewport and for whether a vertical scroll bar is needed.
    model_.SetViewport(layout_.dataRows,
                       AllRowsFit(layout_.tableInner.Height(), model_.RowCount()));
}

void CKestrionView::SyncControls() {
    const bool tableShown = !model_.Sections().tableCollapsed;
    const structViewRect& inner = layout_.tableInner;
    const int rowsTop = inner.top + kReportRowHeight;
    const int rowsHeight = static_cast<int>(layout_.dataRows) * kReportRowHeight;

    // Columns wider than the table scroll sideways; a table that became wide enough goes
    // back to its left edge.
    const int overflow = std::max(ColumnsExtent(slots_) - inner.Width(), 0);
    if (model_.HorizontalOffset() > overflow) {
        model_.SetHorizontalOffset(overflow);
        LayoutSlots();
    }
    {
        // Signals are blocked while range and value are set, so the bar's valueChanged handler
        // does not feed the value back into the model and lay out again.
        const QSignalBlocker block(hScroll_);
        hScroll_->setRange(0, overflow);
        hScroll_->setPageStep(std::max(inner.Width(), 1));
        hScroll_->setSingleStep(kReportRowHeight);
        hScroll_->setValue(model_.HorizontalOffset());
    }
    // The horizontal bar sits 2 pixels below the last data row, across the table's inner width.
    hScroll_->setGeometry(inner.left, rowsTop + rowsHeight + 2, inner.Width(), kReportScrollBar);
    hScroll_->setVisible(tableShown && overflow > 0);

    const std::int64_t rowCount = model_.RowCount();
    // The range runs to the last first-row that still fills the page. With 100 rows and 20 shown,
    // the bar runs from 0 to 80 and its page step is 20.
    const bool vShown =
        tableShown && model_.VerticalScrollBarShown() && rowCount > 0 && layout_.dataRows > 0;
    {
        const QSignalBlocker block(vScroll_);
        vScroll_->setRange(
            0, static_cast<int>(std::max<std::int64_t>(rowCount - model_.DataRows(), 0)));
        vScroll_->setPageStep(static_cast<int>(std::max<std::int64_t>(model_.DataRows(), 1)));
        vScroll_->setSingleStep(1);
        vScroll_->setValue(static_cast<int>(model_.FirstVisibleRow()));
    }
    // The vertical bar sits in the left margin, level with the data rows below the header.
    vScroll_->setGeometry(inner.left - kReportTableMarginX, rowsTop, kReportScrollBar, rowsHeight);
    vScroll_->setVisible(vShown);

    // Each delete button is shown and enabled together, following the model's selection and record
    // count.
    const bool deleteSelected = model_.DeleteSelectedShown();
    buttons_[kSlotDeleteSelected]->setVisible(deleteSelected);
    buttons_[kSlotDeleteSelected]->setEnabled(deleteSelected);
    const bool deleteAll = model_.DeleteAllShown();
    buttons_[kSlotDeleteAll]->setVisible(deleteAll);
    buttons_[kSlotDeleteAll]->setEnabled(deleteAll);

    // The edit box follows its target on every sync. A target that scrolled away or vanished
    // cancels the edit.
    PlaceEditBox();
}

void CKestrionView::PlaceButtons() {
    // Fixed places: a button that appears or goes leaves the others where they are.
    int x = kReportTableMarginX;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        QPushButton* button = buttons_[i];
        const QFontMetrics metrics(button->font());
        int textWidth = metrics.horizontalAdvance(button->text());
        if (i == kSlotStart) {
            for (const char16_t* text :
                 {kStartMeasurementText, kSelectMeterText, kEnterMeasurementText})
                textWidth = std::max(textWidth, metrics.horizontalAdvance(ToQString(text)));
        }
        const int w = textWidth + kReportButtonPadding;
        const int h = metrics.height() + kReportButtonPadding;
        const int y = layout_.buttons.top + std::max((layout_.buttons.Height() - h) / 2, 0);
        button->setGeometry(x, y, w, h);
        x += w + kButtonGap;
    }
}

// --- the in-place edit box -----------------------------------------------------------------

void CKestrionView::PlaceEditBox() {
    // Hiding the box is fenced by finishingEdit_, because the focus-out it causes would otherwise
    // reach FinishEdit and commit or cancel a second time.
    const auto dismiss = [this] {
        if (!editBox_->isVisible())
            return;
        // Hiding the focused box moves the focus; that is not the operator leaving it.
        const bool hadFocus = editBox_->hasFocus();
        finishingEdit_ = true;
        editBox_->hide();
        finishingEdit_ = false;
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    };
    switch (model_.EditTargetKind()) {
        case EditTarget::None:
            dismiss();
            return;
        case EditTarget::Note: {
            // A collapsed or squeezed summary leaves no room for the note, so its edit is
            // cancelled.
            const structViewRect note = NoteArea(layout_);
            if (note.Height() <= 0) {
                model_.CancelEdit();
                dismiss();
                return;
            }
            editBox_->setFrame(true);
            editBox_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            editBox_->setGeometry(ToQRect(note));
            return;
        }
        case EditTarget::Cell: {
            const structViewRect row = RowRect(layout_, model_.FirstVisibleRow(), model_.EditRow());
            const auto slot = std::find_if(
                slots_.begin(), slots_.end(),
                [&](const structColumnSlot& s) { return s.bit == model_.EditColumn(); });
            // The edited record scrolled away, was deleted or its column hidden.
            if (model_.Sections().tableCollapsed || row.Height() == 0 || slot == slots_.end()) {
                model_.CancelEdit();
                dismiss();
                return;
            }
            const QRect cell = QRect(slot->rect.left, row.top, slot->rect.Width(), kReportRowHeight)
                                   .intersected(ToQRect(layout_.tableInner));
            editBox_->setFrame(false);
            editBox_->setAlignment(Qt::AlignCenter);
            editBox_->setGeometry(cell);
            return;
        }
    }
}

// The modified flag is cleared so that FinishEdit writes only what the operator typed.
// PlaceEditBox may cancel an edit whose target cannot be shown, so the box opens only if a target
// remains.
void CKestrionView::OpenEditBox() {
    editBox_->setFont(fonts_.italic);
    editBox_->setText(ToQString(model_.EditText()));
    editBox_->setModified(false);
    PlaceEditBox();
    if (model_.EditTargetKind() == EditTarget::None)
        return;
    editBox_->show();
    editBox_->raise();
    editBox_->setFocus(Qt::OtherFocusReason);
    editBox_->selectAll();
}

void CKestrionView::FinishEdit(bool commit) {
    // Hiding the focused box sends a focus-out, which calls back here. finishingEdit_ lets that
    // inner call return at once, so the edit ends only once.
    if (finishingEdit_)
        return;
    finishingEdit_ = true;
    // The typed flag, the text and the focus state are read before hide() changes the focus.
    const bool typed = editBox_->isModified();
    const std::u16string text = FromQString(editBox_->text());
    const bool hadFocus = editBox_->hasFocus();
    editBox_->hide();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // A box left as it opened writes nothing, even where the box could not hold the text
    // exactly (line breaks in the note).
    bool written = false;
    if (commit && typed)
        written = model_.CommitEdit(text);
    else
        model_.CancelEdit();
    finishingEdit_ = false;
    // AfterChange invalidates in every case, and reports a change only when the model accepted the
    // text.
    AfterChange(written);
}

void CKestrionView::AfterChange(bool changed) {
    if (changed) {
        // An edited value or position moves its point or cell.
        MarkGraphDirty();
        Q_EMIT modifiedChanged();
    }
    Invalidate();
}

// --- input ---------------------------------------------------------------------------------

structReportHit CKestrionView::HitTest(const QPoint& pos) const {
    // The hit test uses the same layout, slots and note area that were painted, so clicks land on
    // what is shown.
    return HitTestReportView(layout_, slots_, NoteArea(layout_), model_.FirstVisibleRow(),
                             model_.RowCount(), HasGraph(), pos.x(), pos.y());
}

void CKestrionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void CKestrionView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const structReportHit hit = HitTest(pos);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Any press on the graph ends a table edit. The scene is rebuilt first if it is stale, so the
    // pan start and rubber-band checks see the current data.
    if (hit.kind == ReportHitKind::Graph) {
        model_.ClickOutsideTable();
        if (graphDirty_)
            RebuildGraph(graph_, layout_.graph);
        if (event->button() == Qt::LeftButton) {
            // A click points the record under it when the button comes up; a drag pans.
            panFrom_ = pos;
            panLast_ = pos;
            panMoved_ = false;
        } else if (event->button() == Qt::RightButton &&
                   graph_.StartsRubberBand(pos.x(), pos.y())) {
            zoomFrom_ = pos;
            rubberBand_->setGeometry(QRect(pos, QSize()));
            rubberBand_->show();
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        switch (hit.kind) {
            case ReportHitKind::Toggle:
                model_.CancelEdit();
                model_.ToggleSection(hit.section);
                Relayout();
                break;
            case ReportHitKind::Header:
                model_.ClickHeader(hit.column);
                break;
            case ReportHitKind::Row:
                model_.ClickRow(hit.row, {modifiers.testFlag(Qt::ShiftModifier),
                                          modifiers.testFlag(Qt::ControlModifier)});
                break;
            default:
                // A press on the table's empty space ends an edit but keeps the selection. A press
                // outside the table is handed to the model as a click outside.
                if (layout_.table.Contains(pos.x(), pos.y()))
                    model_.CancelEdit();
                else
                    model_.ClickOutsideTable();
                Invalidate();
                break;
        }
        event->accept();
        return;
    }
    // The menu opens only for a plain right click on a row with no other button held. Its items
    // are enabled by index, following the model's answer for that row.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton &&
        modifiers == Qt::NoModifier && hit.kind == ReportHitKind::Row) {
        const structPopupMenuState menu = model_.RightClickRow(hit.row, pos.x(), pos.y());
        if (menu.opens) {
            const QList<QAction*> actions = popup_->actions();
            for (std::size_t i = 0;
                 i < kPopupItemCount && i < static_cast<std::size_t>(actions.size()); ++i)
                actions[static_cast<qsizetype>(i)]->setEnabled(menu.enabled[i]);
            popup_->popup(mapToGlobal(QPoint(menu.x, menu.y)));
        }
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CKestrionView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // While a zoom rectangle is dragged, the rubber band spans from the press point to the mouse,
    // in whichever direction.
    if (zoomFrom_) {
        rubberBand_->setGeometry(QRect(*zoomFrom_, pos).normalized());
    } else if (panFrom_ && graph_.StartsPan(panFrom_->x(), panFrom_->y())) {
        // The plot follows the mouse: moving right shows what lies further left.
        if (panMoved_ || (pos - *panFrom_).manhattanLength() > 2) {
            panMoved_ = true;
            graph_.PanBy(panLast_.x() - pos.x(), panLast_.y() - pos.y());
            panLast_ = pos;
            update(ToQRect(layout_.graph));
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CKestrionView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton && zoomFrom_) {
        const QPoint from = *zoomFrom_;
        zoomFrom_.reset();
        rubberBand_->hide();
        // A rubber band that zoomed repaints the whole view. One too small to zoom may open the
        // graph menu instead, at the place the graph returns.
        const structZoomRelease release =
            graph_.ReleaseRubberBand(from.x(), from.y(), pos.x(), pos.y());
        if (release.zoomed)
            update();
        else if (release.openPopup)
            OpenGraphPopup(QPoint(release.popupX, release.popupY));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && panFrom_) {
        const bool moved = panMoved_;
        panFrom_.reset();
        panMoved_ = false;
        // A press released without dragging points the record under it instead.
        if (!moved)
            PointFromGraph(pos, event->modifiers());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CKestrionView::PointFromGraph(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // A hit outside the current rows, including a negative row for no point, does nothing.
    const structGraphHit hit = graph_.HitAt(pos.x(), pos.y());
    if (hit.row < 0 || hit.row >= model_.RowCount())
        return;
    model_.ClickRow(
        hit.row, {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier)});
    // The row comes into sight about a third of the way down the table.
    if (hit.row < model_.FirstVisibleRow() || hit.row >= model_.EndVisibleRow())
        model_.ScrollTo(hit.row - model_.DataRows() / 3);
    Invalidate();
}

void CKestrionView::OpenGraphPopup(const QPoint& at) {
    // Items are enabled according to whether a record is pointed, matched to the menu's actions by
    // index.
    const std::array<bool, kGraphPopupItemCount> enabled =
        GraphPopupEnabled(model_.PointedId() >= 0);
    const QList<QAction*> actions = graphPopup_->actions();
    for (std::size_t i = 0;
         i < kGraphPopupItemCount && i < static_cast<std::size_t>(actions.size()); ++i)
        actions[static_cast<qsizetype>(i)]->setEnabled(enabled[i]);
    graphPopup_->popup(mapToGlobal(at));
}

void CKestrionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the pair already pointed the row or sorted the table; the second
    // only opens the edit box, where there is one.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A double click the graph takes (back to the whole graph) clears a pending pan, so the
    // release that follows does not point a record.
    if (graph_.DoubleClick(pos.x(), pos.y())) {
        // Back to the whole graph; the press that follows is no drag.
        panFrom_.reset();
        update();
        event->accept();
        return;
    }
    const structReportHit hit = HitTest(event->position().toPoint());
    if (hit.kind == ReportHitKind::Row) {
        // A cell opens for editing only where the model allows it. The note always opens, and
        // OpenEditBox still drops it when the panel has no room.
        if (model_.BeginCellEdit(hit.row, hit.column))
            OpenEditBox();
    } else if (hit.kind == ReportHitKind::Note) {
        model_.BeginNoteEdit();
        OpenEditBox();
    }
    event->accept();
}

void CKestrionView::wheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The wheel scrolls only over a shown table that has more rows than it can show. Otherwise the
    // event is ignored and passes on to the parent.
    if (model_.Sections().tableCollapsed || !model_.VerticalScrollBarShown() ||
        !layout_.table.Contains(pos.x(), pos.y())) {
        event->ignore();
        return;
    }
    // Deltas are summed until a whole notch is reached. Two deltas of 60 give no scroll, then one
    // notch, and the table moves up three rows; a delta of -120 moves it down three. Integer
    // division truncates toward zero, so the remainder keeps its sign.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    if (notches != 0)
        model_.ScrollBy(-static_cast<std::int64_t>(notches) * kRowsPerNotch);
    event->accept();
}

void CKestrionView::keyPressEvent(QKeyEvent* event) {
    std::optional<ReportViewKey> key;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = ReportViewKey::Enter;
            break;
        case Qt::Key_Escape:
            key = ReportViewKey::Escape;
            break;
        case Qt::Key_PageUp:
            key = ReportViewKey::PageUp;
            break;
        case Qt::Key_PageDown:
            key = ReportViewKey::PageDown;
            break;
        case Qt::Key_Home:
            key = ReportViewKey::Home;
            break;
        case Qt::Key_End:
            key = ReportViewKey::End;
            break;
        case Qt::Key_Up:
            key = ReportViewKey::Up;
            break;
        case Qt::Key_Down:
            key = ReportViewKey::Down;
            break;
        case Qt::Key_Delete:
            key = ReportViewKey::Delete;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    const bool acted = model_.OnKey(*key);
    // Only Delete changes records, so only its result marks the graph dirty and reports a
    // modification.
    if (*key == ReportViewKey::Delete)
        AfterChange(acted);
    event->accept();
}

// --- painting ------------------------------------------------------------------------------

void CKestrionView::paintEvent(QPaintEvent* event) {
    QPainter target(this);
    // The device actually painted on (the window's backing store, or the image of a
    // render()) decides the pixel density of the frame.
    qreal dpr = devicePixelRatioF();
    if (QPaintEngine* engine = target.paintEngine();
        engine != nullptr && engine->paintDevice() != nullptr)
        dpr = engine->paintDevice()->devicePixelRatio();
    const QSize pixels(static_cast<int>(std::ceil(width() * dpr)),
                       static_cast<int>(std::ceil(height() * dpr)));
    // A size or density change throws the old frame away, so the next paint takes the full path.
    if (frame_.size() != pixels || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(pixels, QImage::Format_RGB32);
        frame_.setDevicePixelRatio(dpr);
        framePainted_ = false;
    }
    const QRect band = ToQRect(layout_.buttons);
    // The band-only path runs only when a full frame already exists and the whole damaged
    // rectangle lies inside the band. The counters record how often each path runs.
    if (framePainted_ && band.contains(event->rect())) {
        // A run's progress: only the button band changed (the buttons paint themselves).
        QPainter p(&frame_);
        p.setClipRect(band);
        p.fillRect(band, Qt::white);
        PaintProgress(p);
        ++bandPaints_;
    } else {
        QPainter p(&frame_);
        PaintFrame(p);
        framePainted_ = true;
        ++fullPaints_;
    }
    // The damaged part is copied from the frame in device pixels: with a ratio of 2, the rectangle
    // (10,20,100,50) reads (20,40,200,100) from the image.
    target.drawImage(event->rect(), frame_,
                     QRectF(event->rect().topLeft() * dpr, event->rect().size() * dpr));
}

CKestrionView::structPaintPass CKestrionView::ScreenPass() {
    structPaintPass pass;
    pass.layout = layout_;
    const structViewRect& panel = layout_.summary;
    // The second summary column runs from just right of the panel to the window's right margin.
    pass.summaryRight = {panel.right + kRightColumnGap, panel.top, width() - kReportTableMarginX,
                         panel.bottom};
    pass.slots = &slots_;
    pass.fonts = &fonts_;
    pass.measure = &measure_;
    pass.width = width();
    pass.height = height();
    pass.firstRow = model_.FirstVisibleRow();
    pass.endRow = model_.EndVisibleRow();
    pass.showSummary = !model_.Sections().summaryCollapsed;
    pass.showTable = !model_.Sections().tableCollapsed;
    pass.showGraph = HasGraph() && !model_.Sections().graphCollapsed;
    return pass;
}

void CKestrionView::PaintFrame(QPainter& p) {
    const structPaintPass pass = ScreenPass();
    // The rows painted last are remembered, and with a hidden table the count is 0.
    lastPaintFirstRow_ = pass.firstRow;
    lastPaintRowCount_ =
        pass.showTable ? std::max<std::int64_t>(pass.endRow - pass.firstRow, 0) : 0;
    if (pass.showGraph && graphDirty_)
        RebuildGraph(graph_, layout_.graph);
    PaintPass(p, pass);
    PaintProgress(p);
}

void CKestrionView::PaintPass(QPainter& p, const structPaintPass& pass) {
    // The page is cleared to white and then painted in layers. The separators come last so that no
    // section paints over them.
    p.fillRect(QRect(0, 0, pass.width, pass.height), Qt::white);
    PaintTitle(p, pass);
    PaintSummary(p, pass);
    PaintTable(p, pass);
    if (pass.showGraph && pass.layout.graph.Height() > 0)
        PaintCachedGraph(p);
    if (pass.showToggles)
        PaintToggles(p);
    if (pass.layout.graphSeparatorY >= 0)
        p.fillRect(QRect(0, pass.layout.graphSeparatorY, pass.width, kReportSeparator), Qt::black);
    if (pass.layout.tableSeparatorY >= 0)
        p.fillRect(QRect(0, pass.layout.tableSeparatorY, pass.width, kReportSeparator), Qt::black);
}

void CKestrionView::MarkGraphDirty() {
    graphDirty_ = true;
}

void CKestrionView::RebuildGraph(CReportGraph& graph, const structViewRect& area) {
    // This serves both the screen's graph and a printed page's own graph. Only the screen's graph
    // clears the dirty flag and voids the cached picture.
    graph.Rebuild(document_, model_.DisplayList(), model_.SortKey(), model_.TextSettings().display,
                  groupValue_);
    graph.SetArea(area);
    if (&graph == &graph_) {
        graphDirty_ = false;
        graphCacheValid_ = false;
    }
}

void CKestrionView::PaintCachedGraph(QPainter& p) {
    graph_.SetPointed(document_, model_.PointedId());
    const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatio() : 1.0;
    // The cached picture is redrawn only when the pointed record, the graph's window (zoom and
    // pan), its area or the pixel density changes. An area of 400x300 at a density of 1.5 makes a
    // 600x450 image.
    const structGraphCacheKey key{model_.PointedId(), graph_.Window(), layout_.graph, dpr};
    const QRect area = ToQRect(layout_.graph);
    if (!graphCacheValid_ || !(key == graphCacheKey_)) {
        // Drawn once per change of the graph; repaints of the table, the buttons or the
        // scrolled rows copy the picture, whatever the number of records behind it.
        graphCache_ = QImage((QSizeF(area.size()) * dpr).toSize(), QImage::Format_RGB32);
        graphCache_.setDevicePixelRatio(dpr);
        graphCache_.fill(Qt::white);
        QPainter cached(&graphCache_);
        // The scene is in widget coordinates, so the painter is shifted to put the graph area's
        // top-left corner at the image's origin.
        cached.translate(-area.topLeft());
        PaintGraph(cached, graph_);
        graphCacheKey_ = key;
        graphCacheValid_ = true;
    }
    p.drawImage(area.topLeft(), graphCache_);
}

void CKestrionView::PaintGraph(QPainter& p, const CReportGraph& graph) {
    PaintGraphScene(p, graph.Scene(document_.graphColours),
                    structGraphFonts::ForLayout(graph.Layout(), font()));
}

QImage CKestrionView::GraphImage() {
    // An empty image is returned when there is no graph, when it is collapsed or when it has no
    // height.
    if (!HasGraph() || model_.Sections().graphCollapsed || layout_.graph.Height() <= 0)
        return {};
    if (graphDirty_)
        RebuildGraph(graph_, layout_.graph);
    QImage image(ToQRect(layout_.graph).size(), QImage::Format_RGB32);
    QPainter p(&image);
    // The image has the graph's logical size, and the shift puts the area's corner at the image
    // origin.
    p.translate(-layout_.graph.left, -layout_.graph.top);
    PaintCachedGraph(p);
    return image;
}

void CKestrionView::CopyGraph() {
    const QImage image = GraphImage();
    // Without a picture the command has no effect.
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}

void CKestrionView::PaintPrintedPage(QPainter& p, const CPrintPlan& plan, std::int64_t pageNumber) {
    const structPrintPage page = plan.Page(pageNumber);
    const structPrintFirstPage& first = plan.FirstPage();
    // Only the first page carries the summary and the graph. Later pages hold table rows only.
    const bool firstPage = pageNumber == 1;

    structPaintPass pass;
    pass.printing = true;
    pass.width = plan.PageWidth();
    pass.height = plan.PageHeight();
    pass.showSummary = !page.switches.summaryCollapsed;
    pass.showTable = !page.switches.tableCollapsed;
    pass.showGraph = HasGraph() && !page.switches.graphCollapsed;
    pass.showToggles = false;
    pass.firstRow = page.firstRow;
    pass.endRow = page.firstRow + page.rows;
    structReportViewLayout& layout = pass.layout;
    layout.title = page.switches.titleHidden ? structViewRect{} : first.title;
    layout.summary = firstPage ? first.summaryLeft : structViewRect{};
    pass.summaryRight = firstPage ? first.summaryRight : structViewRect{};
    layout.graph = firstPage ? first.graph : structViewRect{};
    layout.table = page.table;
    layout.tableInner = page.table;
    layout.dataRows = page.rows;
    layout.graphSeparatorY = page.switches.separatorsHidden ? -1 : page.graphSeparatorY;
    layout.tableSeparatorY = page.switches.separatorsHidden ? -1 : page.tableSeparatorY;

    // The page's own fonts and columns: measured as printed, not as the screen shows them.
    const structReportFonts fonts = structReportFonts::ForLayout(layout, font());
    CQtTextMeasure measure(fonts);
    const structReportTextSettings& settings = model_.TextSettings();
    std::vector<structColumnSlot> slots = LayoutColumnSlots(
        layout, settings.columns, settings.display, model_.WidestIdentifier(), 0, true, measure);
    // Paper cannot scroll sideways: columns wider than the page share its width, so that
    // every column is printed.
    const int extent = ColumnsExtent(slots);
    // The columns are scaled toward the table's left. With a 600-pixel table, an 800-pixel extent
    // and an origin at 50, the share is 0.75, so a slot edge at 450 moves to 50 + 400 × 0.75 =
    // 350.
    if (!slots.empty() && extent > layout.tableInner.Width()) {
        const int origin = slots.front().rect.left;
        const double share = static_cast<double>(layout.tableInner.Width()) / extent;
        for (structColumnSlot& slot : slots) {
            slot.rect.left = origin + static_cast<int>((slot.rect.left - origin) * share);
            slot.rect.right = origin + static_cast<int>((slot.rect.right - origin) * share);
        }
    }
    pass.slots = &slots;
    pass.fonts = &fonts;
    pass.measure = &measure;

    p.save();
    p.setClipRect(QRect(0, 0, plan.PageWidth(), plan.PageHeight()));
    // The graph is drawn from the report's data on the page's own area, not from the screen.
    const bool graphShown = pass.showGraph && layout.graph.Height() > 0;
    // PaintPass skips the screen's cached graph. The page's graph is instead rebuilt on a separate
    // CReportGraph at the page's area, without the screen's zoom.
    pass.showGraph = false;
    PaintPass(p, pass);
    if (graphShown) {
        CReportGraph printed;
        RebuildGraph(printed, layout.graph);
        printed.SetPointed(document_, model_.PointedId());
        PaintGraph(p, printed);
    }
    p.setFont(fonts.value);
    p.setPen(Qt::black);
    // The page label is painted last, on a white box over whatever lies beneath it.
    const QRect label = ToQRect(page.labelBox);
    p.fillRect(label, Qt::white);
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, ToQString(page.label));
    p.restore();
}

void CKestrionView::PaintProgress(QPainter& p) {
    const QRect area = ProgressRect();
    if (area.isEmpty())
        return;
    // The run's bar above the step's: a filled part with a line continuing to the end.
    const std::array<std::pair<double, QColor>, 2> bars = {
        std::pair{progress_->run, QColor(150, 150, 150)},
        std::pair{progress_->step, QColor(200, 200, 200)}};
    int top = area.top();
    for (const auto& [fraction, colour] : bars) {
        const QRect bar(area.left(), top, area.width(), 8);
        // The fraction is kept between 0 and 1. On a 200-pixel bar, 0.25 fills 50 pixels, and a
        // line at mid-height carries on from there to the right end.
        const int filled =
            static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * bar.width()));
        p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), colour);
        p.setPen(colour);
        const int middle = bar.top() + bar.height() / 2;
        p.drawLine(bar.left() + filled, middle, bar.right(), middle);
        top += bar.height() + 4;
    }
}

void CKestrionView::PaintTitle(QPainter& p, const structPaintPass& pass) {
    const structViewRect& band = pass.layout.title;
    // Nothing is drawn unless the band is wider than the padding on both sides. On screen,
    // FitTitle fits the title (and the mark for unsaved changes) into the remaining width.
    if (band.Width() <= 2 * kTitlePadding || band.Height() <= 0)
        return;
    // A printed title is centred, whole and without the unsaved-changes mark.
    const std::u16string title =
        pass.printing ? document_.GetTitleWithoutExtension()
                      : FitTitle(document_.GetTitleWithoutExtension(), document_.IsModified(),
                                 band.Width() - 2 * kTitlePadding, *pass.measure);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(pass.fonts->title);
    p.setPen(pass.printing ? QColor(Qt::black) : kTitleColour);
    p.drawText(
        QRect(band.left + kTitlePadding, band.top, band.Width() - 2 * kTitlePadding, band.Height()),
        (pass.printing ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
        ToQString(title));
    p.restore();
}

void CKestrionView::PaintSummary(QPainter& p, const structPaintPass& pass) {
    if (!pass.showSummary || pass.layout.summary.Height() <= 0)
        return;
    const structReportFonts& fonts_ = *pass.fonts;
    const structViewRect& panel = pass.layout.summary;
    const int lineHeight = static_cast<int>(kReportSummaryLineHeight);
    const QFontMetricsF labelMetrics(fonts_.label);
    const QFontMetricsF valueMetrics(fonts_.value);
    p.save();
    p.setPen(Qt::black);
    // Each line draws its label, then its value 6 pixels after the label's measured width. The
    // value is cut with an ellipsis to what is left before the right edge.
    const auto drawLine = [&](int x, int y, int right, const QString& label, const QString& value) {
        p.setFont(fonts_.label);
        p.drawText(QRect(x, y, std::max(right - x, 0), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        const int valueLeft =
            x + static_cast<int>(std::ceil(labelMetrics.horizontalAdvance(label))) + kLabelGap;
        const int room = std::max(right - valueLeft, 0);
        p.setFont(fonts_.value);
        p.drawText(QRect(valueLeft, y, room, lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   valueMetrics.elidedText(value, Qt::ElideRight, room));
    };

    const structSummaryLines lines = SummaryLines(document_);
    for (std::size_t i = 0; i < lines.left.size(); ++i)
        drawLine(panel.left, panel.top + static_cast<int>(i) * lineHeight, panel.right,
                 ToQString(lines.left[i].label), ToQString(lines.left[i].value));
    const structViewRect& right = pass.summaryRight;
    for (std::size_t i = 0; i < lines.right.size(); ++i)
        drawLine(right.left, right.top + static_cast<int>(i) * lineHeight, right.right,
                 ToQString(lines.right[i].label), ToQString(lines.right[i].value));

    const structViewRect note = NoteArea(pass.layout);
    if (note.Height() > 0) {
        const QString label = ToQString(lines.noteLabel);
        p.setFont(fonts_.label);
        p.drawText(QRect(note.left, note.top, note.Width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        const int textLeft = note.left +
                             static_cast<int>(std::ceil(labelMetrics.horizontalAdvance(label))) +
                             kLabelGap;
        // At least one note line is allowed, even when the note area is lower than one line.
        const std::size_t maxLines =
            static_cast<std::size_t>(std::max(note.Height() / lineHeight, 1));
        // The wrap counts characters of 0.4 x the font height; a face with wider letters
        // gets a narrower line to count in, so that the counted lines fit the panel.
        const double counted = 0.4 * SummaryFontHeight();
        const double measured = QFontMetricsF(fonts_.italic).averageCharWidth();
        // For example, a font height of 20 counts characters of 8 pixels. If the face's average is
        // 10, the line is counted in 80% of its width. A face narrower than counted keeps the full
        // width.
        const double room =
            (note.right - textLeft) * std::min(1.0, counted / std::max(measured, 1.0));
        const std::vector<std::u16string> wrapped = WrapNote(
            NoteForPanel(document_.note), room, SummaryFontHeight(), pass.printing, maxLines);
        // A line with more wide letters than average still stops at the panel.
        p.setClipRect(ToQRect(note));
        p.setFont(fonts_.italic);
        for (std::size_t i = 0; i < wrapped.size(); ++i)
            p.drawText(QRect(textLeft, note.top + static_cast<int>(i) * lineHeight,
                             note.right - textLeft, lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       ToQString(wrapped[i]));
    }
    p.restore();
}

void CKestrionView::PaintTable(QPainter& p, const structPaintPass& pass) {
    if (!pass.showTable)
        return;
    const structReportFonts& fonts_ = *pass.fonts;
    const std::vector<structColumnSlot>& slots_ = *pass.slots;
    const structViewRect& inner = pass.layout.tableInner;
    const structReportTextSettings& settings = model_.TextSettings();
    p.save();
    p.setClipRect(ToQRect(inner));

    // The header row; the column the table is ordered by is inverted.
    const std::int64_t sortColumn = model_.HeaderSortColumn();
    QFont sortFont(fonts_.header);
    sortFont.setBold(true);
    for (const structColumnSlot& slot : slots_) {
        const QRect cell = ToQRect(slot.rect);
        const QString text = ToQString(ColumnHeader(slot.bit, 0, settings.display));
        if (sortColumn != 0 && slot.bit == sortColumn) {
            p.fillRect(cell, Qt::black);
            p.setPen(Qt::white);
            p.setFont(sortFont);
        } else {
            p.setPen(Qt::black);
            p.setFont(fonts_.header);
        }
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    // The header rule stops at the last column, or at the table's right edge when the columns run
    // past it.
    const int rowsRight =
        slots_.empty() ? inner.left : std::min(slots_.back().rect.right, inner.right);
    p.setPen(kHeaderRule);
    p.drawLine(inner.left, inner.top + kReportRowHeight - 1, rowsRight - 1,
               inner.top + kReportRowHeight - 1);

    // Only the rows on screen (or on the page) are formatted.
    const std::int64_t first = pass.firstRow;
    // The last row painted is capped by the row count, and a row with no height (past the table's
    // bottom) ends the loop.
    const std::int64_t end = std::min(pass.endRow, model_.RowCount());
    p.setFont(fonts_.italic);
    for (std::int64_t row = first; row < end; ++row) {
        const structViewRect rowRect = RowRect(pass.layout, first, row);
        if (rowRect.Height() == 0)
            break;
        const QColor background = FromRgb(model_.RowBackground(row));
        for (const structColumnSlot& slot : slots_) {
            const QRect cell(slot.rect.left, rowRect.top, slot.rect.Width(), kReportRowHeight);
            p.fillRect(cell, background);
            std::u16string text = model_.CellText(row, slot.bit);
            // Only sample identifiers are fitted to their cell. The other values are drawn centred
            // and clipped by the table.
            if (slot.bit == kColumnSampleId)
                text = FitTextToCell(text, cell.width(),
                                     pass.measure->TextWidth(text, ReportFont::Italic));
            p.setPen(Qt::black);
            p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, ToQString(text));
        }
        // The pointed row is raised as a panel on screen only; the printout has no pointer.
        if (model_.IsPointedRow(row) && !pass.printing)
            qDrawWinPanel(
                &p, QRect(rowRect.left, rowRect.top, rowsRight - rowRect.left, kReportRowHeight),
                palette(), true);
    }
    p.restore();
}

void CKestrionView::PaintToggles(QPainter& p) {
    for (ReportSection section :
         {ReportSection::Summary, ReportSection::Table, ReportSection::Graph}) {
        // The graph's toggle appears only when the report has a graph. Any toggle whose box has no
        // size is skipped.
        if (section == ReportSection::Graph && !HasGraph())
            continue;
        const structViewRect& box = layout_.toggles[static_cast<std::size_t>(section)];
        if (box.Width() <= 0 || box.Height() <= 0)
            continue;
        const int l = box.left;
        const int t = box.top;
        const int size = kReportToggleSize - 1;
        p.setPen(kToggleOutline);
        p.setBrush(Qt::white);
        p.drawRect(l, t, size, size);
        p.setPen(Qt::black);
        const int mid = size / 2;
        p.drawLine(l + 2, t + mid, l + size - 2, t + mid);
        // Every toggle draws a minus sign. A collapsed section gets a vertical stroke as well,
        // turning it into a plus.
        if (model_.Sections().Collapsed(section))
            p.drawLine(l + mid, t + 2, l + mid, t + size - 2);
    }
    p.setBrush(Qt::NoBrush);
}

}  // namespace kestrion
