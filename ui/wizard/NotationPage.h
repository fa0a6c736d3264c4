// How the report writes its numbers: notation, fixed exponent and digits, and the unit of
// each physical characteristic. The wizard's "Number format" page and the number-notation
// settings dialog show the same widget.
#pragma once

#include "app/WizardDisplayPages.h"
#include "ui/wizard/PageWidget.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kestrion {

class CNumberNotationWidget final : public CPageWidget {
    Q_OBJECT
public:
    CNumberNotationWidget(CNumberNotationModel& model, PageLayout layout,
                          QWidget* parent = nullptr);
    void Refresh() override;

    QRadioButton* ScientificButton() const { return scientific_; }
    QRadioButton* EngineeringButton() const { return engineering_; }
    QRadioButton* FixedExponentButton() const { return fixed_; }
    QLineEdit* ExponentBox() const { return exponent_; }
    QComboBox* DigitsList() const { return digits_; }
    QComboBox* CharacteristicList() const { return characteristics_; }
    QComboBox* UnitList() const { return units_; }
    QLineEdit* InfoLine() const { return info_; }

private:
    CNumberNotationModel& model_;
    QRadioButton* scientific_ = nullptr;
    QRadioButton* engineering_ = nullptr;
    QRadioButton* fixed_ = nullptr;
    QLabel* exponentCaption_ = nullptr;
    QLineEdit* exponent_ = nullptr;
    QComboBox* digits_ = nullptr;
    QComboBox* characteristics_ = nullptr;
    QComboBox* units_ = nullptr;
    QLineEdit* info_ = nullptr;
};

}  // namespace kestrion
