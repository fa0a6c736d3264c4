/*
 * Builds the protocol editor page: command and period combo boxes with an iterations box and Add,
 * a cycles box, and the list of lines with Remove and Remove all. Every control mirrors a
 * CProtocolEditor. Operator actions go to the editor through Act. Refresh rebuilds the combos,
 * both number boxes and the list from the editor's current state. WholeOf turns typed iterations
 * and cycles text into a 64-bit value, clamping digit strings too long for 64 bits.
 */
#include "ui/wizard/ProtocolPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <limits>

#include "core/Catalogues.h"
#include "report/Command.h"
#include "ui/shell/QtText.h"

namespace kestrion {

// The text is trimmed and parsed. If parsing fails, the text is checked for a bare run of digits
// with an optional minus sign. For example, " 42 " gives 42, twenty nines give the int64 maximum,
// a minus followed by twenty nines gives the minimum, and "12a" or "" give 0.
std::int64_t WholeOf(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (ok)
        return value;
    // Digits beyond what 64 bits hold: as large (or as small) as a number gets.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (digits.match(trimmed).hasMatch())
        return trimmed.startsWith(QLatin1Char('-')) ? std::numeric_limits<std::int64_t>::min()
                                                    : std::numeric_limits<std::int64_t>::max();
    return 0;
}

namespace {

QString WholeText(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

// A box that already reads as the value keeps its text, so "007" stays while the editor holds 7
// and typing isn't disturbed. An empty box is always written, so a value of 0 shows "0" rather
// than staying blank.
void ShowWholeBox(QLineEdit* box, std::int64_t value) {
    if (!box->text().isEmpty() && WholeOf(box->text()) == value)
        return;
    ShowBoxText(box, WholeText(value));
}

}  // namespace

CProtocolWidget::CProtocolWidget(CProtocolEditor& editor, PageLayout layout, QWidget* parent)
    : CPageWidget(layout, parent), editor_(editor) {
    auto* commandCaption = new QLabel(QStringLiteral("Command"), this);
    commands_ = new QComboBox(this);
    commands_->setObjectName(QStringLiteral("commandList"));
    commands_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    commandCaption->setBuddy(commands_);
    QStringList names;
    // The names of the five command kinds go to WidenComboFor before any items exist. The items
    // themselves come from the editor in Refresh.
    for (const std::int64_t kind : {CMD_SAMPLE, CMD_SAMPLE_LF, CMD_SAMPLE_HF, CMD_BLANK, CMD_DELAY})
        names << ToQString(GetCommandName(kind));
    WidenComboFor(commands_, names);
    auto* periodCaption = new QLabel(QStringLiteral("Meas. period"), this);
    periods_ = new QComboBox(this);
    periods_->setObjectName(QStringLiteral("periodList"));
    periods_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    periodCaption->setBuddy(periods_);
    // The period texts start with kNoMeterSelectedText, followed by every entry of LongPeriodList.
    QStringList periodTexts(ToQString(kNoMeterSelectedText));
    for (const structPeriodChoice& period : LongPeriodList()) periodTexts << ToQString(period.text);
    WidenComboFor(periods_, periodTexts);
    auto* iterationsCaption = new QLabel(QStringLiteral("Nb of iterations"), this);
    iterations_ = new QLineEdit(this);
    iterations_->setObjectName(QStringLiteral("iterations"));
    iterations_->setAlignment(Qt::AlignRight);
    AcceptWholeNumbers(iterations_);
    // The iterations box is made wide enough for a ten-digit sample plus 16 pixels. The cycles box
    // below reuses this width as its maximum.
    iterations_->setMinimumWidth(
        iterations_->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")) + 16);
    iterationsCaption->setBuddy(iterations_);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("add"));
    // With autoDefault off, this button never becomes the dialog's default when it gets focus. The
    // same holds for Remove and Remove all.
    add_->setAutoDefault(false);

    auto* cyclesCaption = new QLabel(QStringLiteral("Number of cycles:"), this);
    cycles_ = new QLineEdit(this);
    cycles_->setObjectName(QStringLiteral("cycles"));
    cycles_->setAlignment(Qt::AlignRight);
    AcceptWholeNumbers(cycles_);
    cycles_->setMaximumWidth(iterations_->minimumWidth());
    cyclesCaption->setBuddy(cycles_);

    auto* linesCaption = new QLabel(QStringLiteral("List of Commands in each Cycle:"), this);
    lines_ = new QListWidget(this);
    lines_->setObjectName(QStringLiteral("protocolLines"));
    lines_->setSelectionMode(QAbstractItemView::SingleSelection);
    linesCaption->setBuddy(lines_);
    remove_ = new QPushButton(QStringLiteral("Remove"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    remove_->setAutoDefault(false);
    removeAll_ = new QPushButton(QStringLiteral("Remove all"), this);
    removeAll_->setObjectName(QStringLiteral("removeAll"));
    removeAll_->setAutoDefault(false);

    // Rows: 0 captions, 1 controls and Add, 2 spacer, 3 cycles, 4 spacer, 5 list caption. The list
    // spans rows 6 to 8 beside Remove and Remove all. Row 8 stretches.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(commandCaption, 0, 0);
    grid->addWidget(periodCaption, 0, 1);
    grid->addWidget(iterationsCaption, 0, 2);
    grid->addWidget(commands_, 1, 0);
    grid->addWidget(periods_, 1, 1);
    grid->addWidget(iterations_, 1, 2);
    grid->addWidget(add_, 1, 3);
    grid->addItem(new QSpacerItem(0, 10), 2, 0);
    auto* cyclesRow = new QHBoxLayout;
    cyclesRow->addWidget(cyclesCaption);
    cyclesRow->addWidget(cycles_);
    cyclesRow->addStretch(1);
    grid->addLayout(cyclesRow, 3, 0, 1, 4);
    grid->addItem(new QSpacerItem(0, 10), 4, 0);
    grid->addWidget(linesCaption, 5, 0, 1, 4);
    grid->addWidget(lines_, 6, 0, 3, 3);
    grid->addWidget(remove_, 6, 3);
    grid->addWidget(removeAll_, 7, 3);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);

    // activated fires only on the operator's choice. Index -1 means no item and is ignored.
    connect(commands_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { editor_.ChooseCommand(static_cast<std::size_t>(index)); });
    });
    connect(periods_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { editor_.ChoosePeriod(static_cast<std::size_t>(index)); });
    });
    // Text that is no number reaches the editor as 0, so "abc" sets the iterations to 0.
    connect(iterations_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Act([&] { editor_.SetIterations(WholeOf(text)); }); });
    connect(cycles_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Act([&] { editor_.SetCycles(WholeOf(text)); }); });
    connect(add_, &QPushButton::clicked, this, [this] { Act([&] { editor_.Add(); }); });
    // No selection passes an empty optional. Otherwise the editor gets the selected row's index.
    connect(lines_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = lines_->selectedItems();
        std::optional<std::size_t> line;
        if (!selected.isEmpty())
            line = static_cast<std::size_t>(lines_->row(selected.front()));
        Act([&] { editor_.SelectLine(line); });
    });
    connect(remove_, &QPushButton::clicked, this, [this] { Act([&] { editor_.Remove(); }); });
    connect(removeAll_, &QPushButton::clicked, this, [this] { Act([&] { editor_.RemoveAll(); }); });
    Refresh();
}

// The combo contents and selection come from the editor on every call. The iterations box and
// Remove are enabled only as the editor says.
void CProtocolWidget::Refresh() {
    ShowComboItems(commands_, ToQStringList(editor_.Commands()), editor_.SelectedCommand());
    QStringList periods;
    for (const structPeriodChoice& period : editor_.Periods()) periods << ToQString(period.text);
    ShowComboItems(periods_, periods, editor_.SelectedPeriod());
    ShowWholeBox(iterations_, editor_.Iterations());
    iterations_->setEnabled(editor_.IterationsEnabled());
    ShowWholeBox(cycles_, editor_.Cycles());
    ShowListItems(lines_, ToQStringList(editor_.Lines()), editor_.SelectedLine());
    remove_->setEnabled(editor_.RemoveEnabled());
}

}  // namespace kestrion
