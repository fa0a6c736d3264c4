#include "ui/dialogs/StatisticsDlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialogs/DialogBoxes.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The widest value any box shows for ordinary reports, so that the boxes line up however
// short the current texts are.
constexpr char16_t kTypicalValue[] = u"-999.9999e-12 cgs";

QString ValueName(int controlId) {
    return QStringLiteral("value%1").arg(controlId);
}

}  // namespace

CStatisticsDlg::CStatisticsDlg(const CStatisticsDialogModel& model, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(ToQString(model.Title()));

    // Caption in column 0; a single value spans columns 1 to 4, the position rows put
    // "X:" value "Y:" value in columns 1 to 4.
    const auto addRow = [this](QGridLayout* grid, int row, const structStatisticsRow& r) {
        auto* caption = new QLabel(ToQString(r.caption));
        caption->setObjectName(QStringLiteral("caption%1").arg(r.captionId));
        grid->addWidget(caption, row, 0);
        QLineEdit* value = MakeValueBox(this, r.value, kTypicalValue);
        value->setObjectName(ValueName(r.valueId));
        if (!r.HasXY()) {
            grid->addWidget(value, row, 1, 1, 4);
            return;
        }
        QLineEdit* valueY = MakeValueBox(this, r.valueY, kTypicalValue);
        valueY->setObjectName(ValueName(r.valueYId));
        grid->addWidget(new QLabel(QStringLiteral("X:")), row, 1);
        grid->addWidget(value, row, 2);
        grid->addWidget(new QLabel(QStringLiteral("Y:")), row, 3);
        grid->addWidget(valueY, row, 4);
    };
    const auto newGrid = [](QWidget* owner) {
        auto* grid = new QGridLayout(owner);
        grid->setColumnStretch(2, 1);
        grid->setColumnStretch(4, 1);
        return grid;
    };

    auto* layout = new QVBoxLayout(this);
    auto* top = new QWidget(this);
    QGridLayout* topGrid = newGrid(top);
    topGrid->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    // Captions line up across the groups: every grid's caption column is as wide as the
    // widest caption of the dialog.
    int captionWidth = 0;
    for (const structStatisticsRow& r : model.Rows())
        captionWidth =
            std::max(captionWidth, fontMetrics().horizontalAdvance(ToQString(r.caption)));

    QGroupBox* group = nullptr;
    QGridLayout* grid = topGrid;
    StatisticsGroup current = StatisticsGroup::Top;
    int row = 0;
    for (const structStatisticsRow& r : model.Rows()) {
        if (r.group != current) {
            current = r.group;
            group = new QGroupBox(ToQString(StatisticsGroupTitle(r.group)), this);
            grid = newGrid(group);
            layout->addWidget(group);
            row = 0;
        }
        grid->setColumnMinimumWidth(0, captionWidth + 8);
        addRow(grid, row++, r);
    }

    auto* buttons = new QDialogButtonBox(this);
    close_ = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The two top rows stand outside the group frames; indenting them by the groups' inner
    // margin lines their captions and boxes up with the groups' in any style and scale.
    layout->activate();
    top->layout()->activate();
    for (QGroupBox* each : findChildren<QGroupBox*>()) each->layout()->activate();
    const QWidget* topCaption = findChild<QLabel*>(QStringLiteral("caption1099"));
    const QWidget* groupCaption = findChild<QLabel*>(QStringLiteral("caption1091"));
    if (topCaption != nullptr && groupCaption != nullptr) {
        const int indent =
            groupCaption->mapTo(this, QPoint()).x() - topCaption->mapTo(this, QPoint()).x();
        if (indent > 0) {
            topGrid->setContentsMargins(indent, 0, indent, 0);
            layout->activate();
        }
    }
    // The boxes are for reading; the only thing to do here is to close.
    close_->setFocus(Qt::OtherFocusReason);
}

QLineEdit* CStatisticsDlg::ValueBox(int controlId) const {
    return findChild<QLineEdit*>(ValueName(controlId));
}

void CStatisticsDlg::ShowFull(const CKestrionDoc& document, std::int64_t meterKind,
                              QWidget* parent) {
    // A pointer, not a stack object: closing the parent while the dialog runs deletes it.
    QPointer<CStatisticsDlg> dialog =
        new CStatisticsDlg(CStatisticsDialogModel::Full(document, meterKind), parent);
    dialog->exec();
    delete dialog.data();
}

void CStatisticsDlg::ShowSelection(const CKestrionDoc& document,
                                   const CMeasurementStore::RecordIdList& displayList,
                                   std::int64_t meterKind, QWidget* parent) {
    QPointer<CStatisticsDlg> dialog = new CStatisticsDlg(
        CStatisticsDialogModel::Selection(document, displayList, meterKind), parent);
    dialog->exec();
    delete dialog.data();
}

}  // namespace kestrion
