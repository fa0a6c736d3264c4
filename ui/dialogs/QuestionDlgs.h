// The two small questions of the logic layers: `CPopupQuestionDlg` ("Information Required",
// one real value with an optional range check) and `CPopupQuestionTextDlg` (one line of
// text). CQtOperatorMessages::AskValue and AskText show them.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "core/OperatorMessages.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrion {

// "Information Required": the message on the menu background, the label, the value box and
// OK (Escape closes it unanswered). The value box starts at 0 with its text selected. OK
// reads the box with the program's own number reading (a point is the decimal mark whatever
// the locale); a text that is no number, or a value the range check refuses, is reported
// through `warnings` and the dialog stays open with the box's text selected.
class CPopupQuestionDlg final : public QDialog {
    Q_OBJECT

public:
    CPopupQuestionDlg(const structValueQuestion& question, IOperatorMessages& warnings,
                      QWidget* parent = nullptr);

    // Runs the dialog modally; true on OK, with the value in question.value.
    static bool Ask(structValueQuestion& question, IOperatorMessages& warnings, QWidget* parent);

    // After OK: the question with the value entered.
    const structValueQuestion& Question() const { return question_; }
    QLabel* MessageText() const { return message_; }
    QLabel* Label() const { return label_; }
    QLineEdit* ValueBox() const { return value_; }
    QPushButton* OkButton() const { return ok_; }

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectValue();

    structValueQuestion question_;
    IOperatorMessages& warnings_;
    QLabel* message_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* value_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// A one-line text question without a caption: the question (read-only), the answer box, OK
// and Cancel. The answer box takes the focus with its text selected. With the question's
// require-answer flag, OK on an empty (or blank) answer keeps the dialog open.
class CPopupQuestionTextDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CPopupQuestionTextDlg(const structTextQuestion& question, QWidget* parent = nullptr);

    // Runs the dialog modally; true on OK, with the answer in question.answer.
    static bool Ask(structTextQuestion& question, QWidget* parent);

    const structTextQuestion& Question() const { return question_; }
    QLabel* QuestionText() const { return questionText_; }
    QLineEdit* AnswerBox() const { return answer_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectAnswer();

    structTextQuestion question_;
    QLabel* questionText_ = nullptr;
    QLineEdit* answer_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrion
