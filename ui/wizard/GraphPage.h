// The report's graph: a 2D graph or a grid, each group with its check box and colour
// pickers. The wizard's "Graph options" page and the graph settings dialog show the same
// widget.
#pragma once

#include <array>
#include <cstdint>

#include <QIcon>

#include "app/WizardDisplayPages.h"
#include "ui/wizard/PageWidget.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace kestrion {

class CGraphOptionsWidget final : public CPageWidget {
    Q_OBJECT
public:
    CGraphOptionsWidget(CGraphOptionsModel& model, PageLayout layout, QWidget* parent = nullptr);
    void Refresh() override;

    QCheckBox* View2DBox() const { return view2D_; }
    QCheckBox* ViewGridBox() const { return viewGrid_; }
    QComboBox* Picker(GraphPicker picker) const {
        return pickers_[static_cast<std::size_t>(picker)];
    }

private:
    CGraphOptionsModel& model_;
    QCheckBox* view2D_ = nullptr;
    QCheckBox* viewGrid_ = nullptr;
    std::array<QComboBox*, kGraphPickerCount> pickers_{};
    std::array<QLabel*, kGraphPickerCount> captions_{};
};

// A colour swatch for a picker entry; `colour` is a report colour (0x00BBGGRR).
QIcon ColourSwatch(std::uint32_t colour, int size);

}  // namespace kestrion
