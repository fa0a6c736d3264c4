/*
 * Builds a page of two group boxes, one for depth and one for the X/Y grid, whose check boxes and
 * line edits mirror a CPositionForm. User clicks and edits go into the form through Act. Refresh
 * pulls the form's check states, texts and enabled flags back into the widgets. fields_ and
 * captions_ are indexed by WizardPositionField. Both the signal loop and Refresh walk every slot
 * up to kWizardPositionFieldCount, so the constructor must fill each slot before either runs. The
 * captions all share one width, so the depth fields line up with the grid's X column.
 */
#include "ui/wizard/PositionPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// Turns a field into its slot in fields_ and captions_. The loops cast
// 0..kWizardPositionFieldCount-1 back to the enum, so they take the enum's values to run from zero
// without gaps.
std::size_t Index(WizardPositionField field) {
    return static_cast<std::size_t>(field);
}

// The blocker keeps the programmatic state change from emitting toggled or stateChanged. The page
// itself listens only to clicked, which setChecked does not emit.
void ShowCheck(QCheckBox* box, bool checked, bool enabled) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
    box->setEnabled(enabled);
}

}  // namespace

CPositionWidget::CPositionWidget(CPositionForm& form, PageLayout layout, QWidget* parent)
    : CPageWidget(layout, parent), form_(form) {
    // Fields under a check box stand indented by the width of its box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // Each field is created on the page, right-aligned, and made at least as wide as the sample
    // text in its own font plus 12 pixels. It is recorded in fields_ under its enum slot and moved
    // into its group box afterwards.
    const auto makeField = [this](WizardPositionField field, const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setAlignment(Qt::AlignRight);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("4294967295.00")) +
                             12);
        fields_[Index(field)] = box;
        return box;
    };
    const auto makeCaption = [this](const char* text, const char* name) {
        auto* caption = new QLabel(QString::fromLatin1(text), this);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };

    // --- Depth ---
    auto* depth = new QGroupBox(QStringLiteral("Depth"), this);
    depth->setObjectName(QStringLiteral("depthGroup"));
    autoDepth_ = new QCheckBox(QStringLiteral("Automatic Depth Inputs:"), depth);
    autoDepth_->setObjectName(QStringLiteral("autoDepth"));
    QLabel* initialCaption = makeCaption("Initial depth in meters:", "initialDepthCaption");
    QLineEdit* initial = makeField(WizardPositionField::InitialDepth, "initialDepth");
    QLabel* incrementCaption = makeCaption("Depth increment in meters:", "depthIncrementCaption");
    QLineEdit* increment = makeField(WizardPositionField::DepthIncrement, "depthIncrement");
    interruption_ = new QCheckBox(QStringLiteral("Automatic Depth Inputs Interruption:"), depth);
    interruption_->setObjectName(QStringLiteral("autoDepthInterruption"));
    QLabel* maxCaption = makeCaption("Max. depth in meters:", "maxDepthCaption");
    QLineEdit* maxDepth = makeField(WizardPositionField::MaxDepth, "maxDepth");
    // The depth captions are registered here so that Refresh can enable them along with their
    // fields.
    captions_[Index(WizardPositionField::InitialDepth)] = initialCaption;
    captions_[Index(WizardPositionField::DepthIncrement)] = incrementCaption;
    captions_[Index(WizardPositionField::MaxDepth)] = maxCaption;
    // Captions and fields were made on the page and now move into the depth group, whose grid lays
    // them out.
    for (QLabel* caption : {initialCaption, incrementCaption, maxCaption})
        caption->setParent(depth);
    for (QLineEdit* box : {initial, increment, maxDepth}) box->setParent(depth);
    initialCaption->setBuddy(initial);
    incrementCaption->setBuddy(increment);
    maxCaption->setBuddy(maxDepth);

    // Column 0 stays empty at the indent width, so captions in column 1 sit under the check box
    // text. The check boxes span columns 0 to 3.
    auto* depthGrid = new QGridLayout(depth);
    depthGrid->setColumnMinimumWidth(0, indent);
    depthGrid->addWidget(autoDepth_, 0, 0, 1, 4);
    depthGrid->addWidget(initialCaption, 1, 1);
    depthGrid->addWidget(initial, 1, 2);
    depthGrid->addWidget(incrementCaption, 2, 1);
    depthGrid->addWidget(increment, 2, 2);
    depthGrid->addWidget(interruption_, 3, 0, 1, 4);
    depthGrid->addWidget(maxCaption, 4, 1);
    depthGrid->addWidget(maxDepth, 4, 2);
    depthGrid->setHorizontalSpacing(12);
    // Column 3 takes all spare width, which keeps the captions and fields packed to the left.
    depthGrid->setColumnStretch(3, 1);

    // --- Position X / Y ---
    auto* grid = new QGroupBox(QStringLiteral("Position X / Y"), this);
    grid->setObjectName(QStringLiteral("gridGroup"));
    autoGrid_ = new QCheckBox(QStringLiteral("Automatic Grid Position Inputs:"), grid);
    autoGrid_->setObjectName(QStringLiteral("autoGrid"));
    // These headings sit above columns 2 and 3, where each grid row puts its X and Y field.
    axisCaptions_[0] = new QLabel(QStringLiteral("X"), grid);
    axisCaptions_[1] = new QLabel(QStringLiteral("Y"), grid);
    for (QLabel* axis : axisCaptions_) axis->setAlignment(Qt::AlignCenter);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setColumnMinimumWidth(0, indent);
    gridLayout->addWidget(autoGrid_, 0, 0, 1, 5);
    gridLayout->addWidget(axisCaptions_[0], 1, 2);
    gridLayout->addWidget(axisCaptions_[1], 1, 3);
    // Each entry produces one grid row: a caption, an X field and a Y field, together with their
    // enum slots and object names.
    const struct {
        const char* caption;
        const char* name;
        WizardPositionField x;
        WizardPositionField y;
        const char* xName;
        const char* yName;
    } rows[] = {
        {"Start position on the grid:", "startCaption", WizardPositionField::StartX,
         WizardPositionField::StartY, "startX", "startY"},
        {"Position increment in meters:", "incrementCaption", WizardPositionField::IncrementX,
         WizardPositionField::IncrementY, "incrementX", "incrementY"},
        {"Number of measurements:", "countCaption", WizardPositionField::CountX,
         WizardPositionField::CountY, "countX", "countY"},
        {"Size of the grid:", "sizeCaption", WizardPositionField::SizeX, WizardPositionField::SizeY,
         "sizeX", "sizeY"},
    };
    // Row 0 holds the check box and row 1 the X/Y headings, so the field rows start at 2.
    int row = 2;
    for (const auto& each : rows) {
        QLabel* caption = makeCaption(each.caption, each.name);
        caption->setParent(grid);
        QLineEdit* x = makeField(each.x, each.xName);
        QLineEdit* y = makeField(each.y, each.yName);
        x->setParent(grid);
        y->setParent(grid);
        caption->setBuddy(x);
        // Both slots of a row point at the same label. Refresh therefore sets its enabled state
        // twice, and whichever of the two fields the loop reaches later decides it.
        captions_[Index(each.x)] = caption;
        captions_[Index(each.y)] = caption;
        gridLayout->addWidget(caption, row, 1);
        gridLayout->addWidget(x, row, 2);
        gridLayout->addWidget(y, row, 3);
        ++row;
    }
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setColumnStretch(4, 1);

    // The depth fields stand in the column of the grid's X fields.
    int captionWidth = 0;
    // The widest caption in either group sets the minimum width for all of them. With equal
    // indents and spacing, column 2 of the depth group then starts where the grid's X column does.
    for (const QLabel* caption : captions_)
        captionWidth = std::max(captionWidth, caption->sizeHint().width());
    for (QLabel* caption : captions_) caption->setMinimumWidth(captionWidth);

    // Zero margins and a closing stretch keep both groups at the top of whatever space the page is
    // given.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(depth);
    page->addWidget(grid);
    page->addStretch(1);

    // Only clicked is used, so Refresh's setChecked calls never reach the form. Only operator
    // clicks change it.
    connect(autoDepth_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { form_.SetAutoDepth(on); }); });
    connect(interruption_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { form_.SetAutoDepthInterruption(on); }); });
    connect(autoGrid_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { form_.SetAutoGrid(on); }); });
    // Each field captures its own enum value. textEdited fires only for typing, not for the
    // setText that Refresh performs.
    for (std::size_t i = 0; i < kWizardPositionFieldCount; ++i) {
        const auto field = static_cast<WizardPositionField>(i);
        connect(fields_[i], &QLineEdit::textEdited, this, [this, field](const QString& text) {
            // A refused text (a count that is no whole number) gives way to the form's.
            Act([&] { form_.SetText(field, FromQString(text)); });
        });
    }
    // The tab order follows the form: each check box, then the fields it governs, the grid
    // row by row.
    setTabOrder(autoDepth_, initial);
    // The chain runs check box, its fields, next check box, ending at the grid check box. The loop
    // then continues X then Y for each grid row.
    setTabOrder(initial, increment);
    setTabOrder(increment, interruption_);
    setTabOrder(interruption_, maxDepth);
    setTabOrder(maxDepth, autoGrid_);
    QWidget* previous = autoGrid_;
    for (const auto& each : rows) {
        setTabOrder(previous, Field(each.x));
        setTabOrder(Field(each.x), Field(each.y));
        previous = Field(each.y);
    }
    // Shows the form's state before the page is first displayed.
    Refresh();
}

// Check boxes, texts and enabled flags are all read fresh from the form, so whatever the form
// refused or changed replaces the typed text.
void CPositionWidget::Refresh() {
    ShowCheck(autoDepth_, form_.AutoDepth(), form_.AutoDepthEnabled());
    ShowCheck(interruption_, form_.AutoDepthInterruption(), form_.InterruptionEnabled());
    ShowCheck(autoGrid_, form_.AutoGrid(), form_.AutoGridEnabled());
    for (std::size_t i = 0; i < kWizardPositionFieldCount; ++i) {
        const auto field = static_cast<WizardPositionField>(i);
        ShowBoxText(fields_[i], ToQString(form_.Text(field)));
        fields_[i]->setEnabled(form_.FieldEnabled(field));
        captions_[i]->setEnabled(form_.FieldEnabled(field));
    }
    // The X/Y headings take the enabled state of StartX, read as the state of the whole grid.
    const bool grid = form_.FieldEnabled(WizardPositionField::StartX);
    for (QLabel* axis : axisCaptions_) axis->setEnabled(grid);
}

}  // namespace kestrion
