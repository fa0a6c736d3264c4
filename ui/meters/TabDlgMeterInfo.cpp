/*
 * Shows a bold heading and five selectable plain-text lines from a CTq6MeterWindowModel, updating
 * each label only when its text changes.
 */
#include "ui/meters/TabDlgMeterInfo.h"

#include <QGridLayout>
#include <QLabel>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

QLabel* MakeInfoLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Serial numbers and versions are asked for on the telephone: let them be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Comparing first skips setText when the text is unchanged, so a refresh with the same text leaves
// the label as the operator has it.
void SetTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

}  // namespace

CTabDlgMeterInfo::CTabDlgMeterInfo(QWidget* parent) : QWidget(parent) {
    header_ = MakeInfoLabel(this);
    QFont heading = header_->font();
    heading.setBold(true);
    // Only a point-sized font is enlarged, because a pixel-sized font reports no positive point
    // size; for example, 8 pt becomes 10 pt.
    if (heading.pointSizeF() > 0)
        heading.setPointSizeF(heading.pointSizeF() * 1.25);
    header_->setFont(heading);

    auto* layout = new QGridLayout(this);
    layout->addWidget(header_, 0, 0);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        lines_[i] = MakeInfoLabel(this);
        layout->addWidget(lines_[i], static_cast<int>(i) + 1, 0);
    }
    // Row 6, below the heading in row 0 and the five lines, takes the spare height so the labels
    // stay at the top.
    layout->setRowStretch(static_cast<int>(lines_.size()) + 1, 1);
}

void CTabDlgMeterInfo::ShowModel(const CTq6MeterWindowModel& model) {
    SetTextIfChanged(header_, ToQString(model.InfoHeader()));
    const auto& lines = model.InfoLines();
    // Reads lines[0] to lines[4], so the model's InfoLines must hold at least five entries.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        SetTextIfChanged(lines_[i], ToQString(lines[i]));
}

}  // namespace kestrion
