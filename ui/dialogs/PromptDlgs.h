// The dialogs a measurement run puts before the operator: the two "Next Measurement" prompts
// (`CDlgPromptNextMeas` with the record-ID field, `CDlgPromptNextMeasRepeat` without it),
// "Select Matching Record" (`CSelectMeasurementDlg`) and "Repeated Measurements"
// (`CResolveRepeatDlg`). Each takes the run's request as it is and hands back the operator's
// answer; CQtAcquisitionOperator shows them for the sequencer.
#pragma once

#include <QDialog>
#include <string_view>
#include <vector>

#include "acquisition/AcquisitionOperator.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrion {

inline constexpr char16_t kNextMeasurementCaption[] = u"Next Measurement";
inline constexpr char16_t kEnableIdForAllText[] = u"Enable ID input for all records";
inline constexpr char16_t kRepeatLastText[] = u"Repeat last measurement";
inline constexpr char16_t kNextButtonText[] = u"Next";
inline constexpr char16_t kRepeatButtonText[] = u"Repeat";
inline constexpr char16_t kSelectMatchingCaption[] = u"Select Matching Record";
inline constexpr char16_t kRepeatedMeasurementsCaption[] = u"Repeated Measurements";
inline constexpr char16_t kResolveAtEndText[] =
    u"I will resolve repeats at the end of the program (continue)";

// "Next Measurement" with the record-ID field. The OK button reads "Repeat" while "Repeat
// last measurement" is ticked and "Next" otherwise. Enter is OK, Escape Cancel. With the ID
// editable the field takes the focus with its text selected; otherwise OK has it.
class CDlgPromptNextMeas final : public QDialog {
    Q_OBJECT

public:
    explicit CDlgPromptNextMeas(const structPromptNextMeas& prompt, QWidget* parent = nullptr);

    // Runs the dialog modally and fills the out fields of `prompt`: the result always; on OK
    // also the record ID and the two boxes' states.
    static void Run(structPromptNextMeas& prompt, QWidget* parent);

    // The prompt with the operator's answer once the dialog has ended.
    const structPromptNextMeas& Prompt() const { return prompt_; }
    QLabel* MessageText() const { return message_; }
    QLabel* IdLabel() const { return idLabel_; }
    QLineEdit* IdBox() const { return id_; }
    QCheckBox* EnableIdForAllBox() const { return enableIdForAll_; }
    QCheckBox* RepeatBox() const { return repeat_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    structPromptNextMeas prompt_;
    QLabel* message_ = nullptr;
    QLabel* idLabel_ = nullptr;
    QLineEdit* id_ = nullptr;
    QCheckBox* enableIdForAll_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// "Next Measurement" without the ID field: the message, "Repeat last measurement", Next and
// Cancel. Next has the focus.
class CDlgPromptNextMeasRepeat final : public QDialog {
    Q_OBJECT

public:
    explicit CDlgPromptNextMeasRepeat(const structPromptNextMeasRepeat& prompt,
                                      QWidget* parent = nullptr);

    // Runs the dialog modally and fills the result and the box's state of `prompt`.
    static void Run(structPromptNextMeasRepeat& prompt, QWidget* parent);

    const structPromptNextMeasRepeat& Prompt() const { return prompt_; }
    QLabel* MessageText() const { return message_; }
    QCheckBox* RepeatBox() const { return repeat_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* CancelButton() const { return cancel_; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    structPromptNextMeasRepeat prompt_;
    QLabel* message_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// "Select Matching Record": the message and a drop-down list of the candidates' names in the
// given order, the first selected. The list has the focus: the arrow keys choose, Enter is OK.
class CSelectMeasurementDlg final : public QDialog {
    Q_OBJECT

public:
    CSelectMeasurementDlg(const std::vector<MeasurementChoice>& choices,
                          std::u16string_view message, QWidget* parent = nullptr);

    // Runs the dialog modally: the chosen pair on OK, {-1, u""} on Cancel (or with no
    // candidate to choose).
    static MeasurementChoice Run(const std::vector<MeasurementChoice>& choices,
                                 std::u16string_view message, QWidget* parent);

    // The candidate the list shows; {-1, u""} when it shows none.
    MeasurementChoice Selected() const;
    QLabel* MessageText() const { return message_; }
    QComboBox* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    std::vector<MeasurementChoice> choices_;
    QLabel* message_ = nullptr;
    QComboBox* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// "Repeated Measurements": the message, the box "I will resolve repeats at the end of the
// program (continue)" (cleared, enabled as the caller says) and OK.
class CResolveRepeatDlg final : public QDialog {
    Q_OBJECT

public:
    CResolveRepeatDlg(std::u16string_view message, bool boxEnabled, QWidget* parent = nullptr);

    // Runs the dialog modally: the box's state on OK; false when closed with Escape.
    static bool Run(std::u16string_view message, bool boxEnabled, QWidget* parent);

    QLabel* MessageText() const { return message_; }
    QCheckBox* ResolveAtEndBox() const { return box_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLabel* message_ = nullptr;
    QCheckBox* box_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kestrion
