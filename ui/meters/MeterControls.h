// The controls both meter windows show the same way: the two-choice radio frames (the
// unit, and a first-generation meter's period), the status line and the arrangement of
// Zero, Measure, the choices, the readings and the status.
#pragma once

#include <QString>
#include <Qt>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kestrion {

// Two radio buttons in a frame of their own and one exclusive group, so that each choice
// of a window is checked independently of the others.
struct structRadioPair {
    QGroupBox* box = nullptr;
    QRadioButton* first = nullptr;
    QRadioButton* second = nullptr;
    QButtonGroup* group = nullptr;
};

// The frame and the group belong to `owner`; Qt::Vertical puts `second` below `first`,
// Qt::Horizontal beside it. Neither button is checked yet.
structRadioPair MakeRadioPair(QWidget* owner, const QString& first, const QString& second,
                              Qt::Orientation orientation);

// The meter's status under the readings, selectable so that it can be copied.
QLabel* MakeStatusLine(QWidget* owner);
// Replaces the status text only when it differs, so that a refresh keeps a selection.
void ShowStatus(QLabel* status, const std::u16string& text);

// The widgets of a meter window's controls, for LayOutMeterControls.
struct structMeterControls {
    QPushButton* zero = nullptr;
    QPushButton* measure = nullptr;
    QWidget* unit = nullptr;
    QWidget* period = nullptr;
    QWidget* readings = nullptr;
    QWidget* status = nullptr;
};

// Zero and Measure side by side, the unit and the period below them, then the readings,
// which take any height to spare, and the status line, each across both columns.
void LayOutMeterControls(QWidget* owner, const structMeterControls& controls,
                         Qt::Alignment periodAlignment = Qt::Alignment());

}  // namespace kestrion
