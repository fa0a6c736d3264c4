/*
 * Builds the graph options widget over CGraphOptionsModel: two group boxes, each a check box above
 * a grid of captioned colour pickers filled from kColourChoices. Pickers and captions are stored
 * in arrays indexed by the GraphPicker value, which Picker() and Refresh both read, so each
 * GraphPicker below kGraphPickerCount has to be placed in one of the groups. The operator's clicks
 * and choices reach the model through Act, and Refresh copies the ticks, chosen colour indexes and
 * enabled states back with signals blocked.
 */
#include "ui/wizard/GraphPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "core/Catalogues.h"
#include "ui/shell/QtText.h"

namespace kestrion {

// The square's outline is drawn on half-pixel coordinates with a size one less than the pixmap, so
// the one-pixel grey border lands on whole pixels inside the swatch.
QIcon ColourSwatch(std::uint32_t colour, int size) {
    QPixmap swatch(size, size);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    // The low byte is red, the next green and the third blue; the top byte is ignored. For example
    // 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    const QColor fill(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                      static_cast<int>((colour >> 16) & 0xFF));
    painter.setPen(QColor(96, 96, 96));
    painter.setBrush(fill);
    painter.drawRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    return QIcon(swatch);
}

CGraphOptionsWidget::CGraphOptionsWidget(CGraphOptionsModel& model, PageLayout layout,
                                         QWidget* parent)
    : CPageWidget(layout, parent), model_(model) {
    // Column 0 is as wide as a check box's indicator plus its label spacing, so the picker
    // captions in column 1 line up under the check box's text.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    const auto makeGroup = [&](QCheckBox*& box, const char16_t* caption, const char* boxName,
                               std::initializer_list<GraphPicker> pickers) {
        auto* group = new QGroupBox(this);
        box = new QCheckBox(ToQString(caption), group);
        box->setObjectName(QString::fromLatin1(boxName));
        auto* grid = new QGridLayout(group);
        grid->setColumnMinimumWidth(0, indent);
        grid->addWidget(box, 0, 0, 1, 3);
        int row = 1;
        for (const GraphPicker picker : pickers) {
            const auto index = static_cast<std::size_t>(picker);
            auto* label = new QLabel(ToQString(GraphPickerCaption(picker)), group);
            label->setObjectName(QStringLiteral("pickerCaption%1").arg(index));
            auto* combo = new QComboBox(group);
            combo->setObjectName(QStringLiteral("picker%1").arg(index));
            combo->setIconSize(QSize(iconSize, iconSize));
            // Each item keeps the colour value as its data, but the model is told the item's row,
            // so the rows must follow the order of kColourChoices.
            for (const structColourChoice& choice : kColourChoices)
                combo->addItem(ColourSwatch(static_cast<std::uint32_t>(choice.value), iconSize),
                               ToQString(choice.name),
                               QVariant::fromValue<qlonglong>(choice.value));
            label->setBuddy(combo);
            grid->addWidget(label, row, 1);
            grid->addWidget(combo, row, 2);
            ++row;
            captions_[index] = label;
            pickers_[index] = combo;
            // QComboBox::activated fires only on the operator's choice, not on setCurrentIndex in
            // Refresh; a negative row is ignored.
            connect(combo, &QComboBox::activated, this, [this, picker](int choice) {
                if (choice >= 0)
                    Act([&] { model_.ChooseColour(picker, static_cast<std::size_t>(choice)); });
            });
        }
        grid->setHorizontalSpacing(12);
        // The empty stretching column 3 keeps the captions and pickers packed to the left.
        grid->setColumnStretch(3, 1);
        return group;
    };

    QGroupBox* group2D =
        makeGroup(view2D_, kView2DCaption, "view2D",
                  {GraphPicker::Background2D, GraphPicker::Axis2D, GraphPicker::Plot});
    group2D->setObjectName(QStringLiteral("group2D"));
    QGroupBox* groupGrid = makeGroup(viewGrid_, kViewGridCaption, "viewGrid",
                                     {GraphPicker::BackgroundGrid, GraphPicker::AxisGrid,
                                      GraphPicker::Lowest, GraphPicker::Highest});
    groupGrid->setObjectName(QStringLiteral("groupGrid"));

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(group2D);
    layoutBox->addWidget(groupGrid);
    layoutBox->addStretch(1);

    connect(view2D_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetView2D(on); }); });
    connect(viewGrid_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetViewGrid(on); }); });
    Refresh();
}

void CGraphOptionsWidget::Refresh() {
    {
        // The blockers stop the programmatic changes from raising signals back into the model
        // while the state is shown.
        const QSignalBlocker blocker2D(view2D_);
        const QSignalBlocker blockerGrid(viewGrid_);
        view2D_->setChecked(model_.View2D());
        view2D_->setEnabled(model_.View2DEnabled());
        viewGrid_->setChecked(model_.ViewGrid());
        viewGrid_->setEnabled(model_.ViewGridEnabled());
    }
    for (std::size_t i = 0; i < kGraphPickerCount; ++i) {
        const auto picker = static_cast<GraphPicker>(i);
        const std::optional<std::size_t> choice = model_.ColourIndex(picker);
        const QSignalBlocker blocker(pickers_[i]);
        // A model without a colour for this picker shows an empty picker (index -1).
        pickers_[i]->setCurrentIndex(choice ? static_cast<int>(*choice) : -1);
        pickers_[i]->setEnabled(model_.PickerEnabled(picker));
        captions_[i]->setEnabled(model_.PickerEnabled(picker));
    }
}

}  // namespace kestrion
