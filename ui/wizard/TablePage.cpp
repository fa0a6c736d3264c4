/*
 * Shows one check box per entry of the model's Boxes, in a group box under a caption. Box i writes
 * to SetTicked(i) when clicked, and Refresh reads Ticked(i) back into it, so the vector's order
 * must match the model's.
 */
#include "ui/wizard/TablePage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/shell/QtText.h"

namespace kestrion {

CTableColumnsWidget::CTableColumnsWidget(CTableColumnsModel& model, PageLayout layout,
                                         QWidget* parent)
    : CPageWidget(layout, parent), model_(model) {
    auto* heading = new QLabel(ToQString(kTablePageCaption), this);
    heading->setObjectName(QStringLiteral("caption"));
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(heading);
    layoutBox->addSpacing(6);
    auto* frame = new QGroupBox(this);
    auto* boxesLayout = new QVBoxLayout(frame);
    // The wizard page spaces its boxes 6 pixels apart; other layouts use 4.
    boxesLayout->setSpacing(layout == PageLayout::WizardPage ? 6 : 4);
    for (std::size_t i = 0; i < model_.Boxes().size(); ++i) {
        // "&&" is how the model writes a plain "&" in a caption; Qt reads it the same way.
        auto* box = new QCheckBox(ToQString(model_.Boxes()[i].text), frame);
        // The name is "column" plus the entry's bits as four hex digits, so bits 16 give
        // "column0010".
        box->setObjectName(
            QStringLiteral("column%1").arg(model_.Boxes()[i].bits, 4, 16, QLatin1Char('0')));
        boxesLayout->addWidget(box);
        boxes_.push_back(box);
        // The index is captured by value so each box writes only its own entry.
        connect(box, &QCheckBox::clicked, this,
                [this, i](bool on) { Act([&] { model_.SetTicked(i, on); }); });
    }
    // The heading has no buddy when the model offers no boxes.
    heading->setBuddy(boxes_.empty() ? nullptr : boxes_.front());
    layoutBox->addWidget(frame);
    layoutBox->addStretch(1);
    Refresh();
}

// Signals are blocked per box while its state is shown.
void CTableColumnsWidget::Refresh() {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const QSignalBlocker blocker(boxes_[i]);
        boxes_[i]->setChecked(model_.Ticked(i));
    }
}

}  // namespace kestrion
