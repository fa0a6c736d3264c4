// The measurement protocol editor: which commands each cycle runs, how often and with which
// period, and how many cycles. The wizard's "Measuring protocol" page and the measuring
// settings dialog show the same editor (CProtocolEditor decides what each layout offers).
#pragma once

#include "app/WizardProtocol.h"
#include "ui/wizard/PageWidget.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestrion {

class CProtocolWidget final : public CPageWidget {
    Q_OBJECT
public:
    CProtocolWidget(CProtocolEditor& editor, PageLayout layout, QWidget* parent = nullptr);
    void Refresh() override;

    QComboBox* CommandList() const { return commands_; }
    QComboBox* PeriodList() const { return periods_; }
    QLineEdit* IterationsBox() const { return iterations_; }
    QPushButton* AddButton() const { return add_; }
    QLineEdit* CyclesBox() const { return cycles_; }
    QListWidget* Lines() const { return lines_; }
    QPushButton* RemoveButton() const { return remove_; }
    QPushButton* RemoveAllButton() const { return removeAll_; }

private:
    CProtocolEditor& editor_;
    QComboBox* commands_ = nullptr;
    QComboBox* periods_ = nullptr;
    QLineEdit* iterations_ = nullptr;
    QPushButton* add_ = nullptr;
    QLineEdit* cycles_ = nullptr;
    QListWidget* lines_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* removeAll_ = nullptr;
};

// A whole number as typed; text that is no number reads as 0, one too large for 64 bits as
// the largest.
std::int64_t WholeOf(const QString& text);

}  // namespace kestrion
