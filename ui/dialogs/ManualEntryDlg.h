// "Manual Entry": measurements typed into a report that has no meter. Each "Next" or
// "Finish" hands the form to CManualEntryModel, which builds one corrected record and adds it
// to the report; the dialog shows the model's form, reads the operator's input back into it
// and refreshes the report window after each record. The time and date are shown and typed
// in local time; the model stores them as UTC.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "app/ManualEntry.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace kestrion {

class CKestrionView;

class CManualEntry final : public QDialog {
    Q_OBJECT

public:
    // The number boxes, top to bottom.
    enum NumberBox { kBoxX, kBoxY, kBoxDepth, kBoxValue, kBoxSample, kNumberBoxCount };

    // Works on the report of `view`, whose table it refreshes after each record; message
    // boxes and the sample value question go through the view's messages. The view must
    // outlive the dialog.
    explicit CManualEntry(CKestrionView& view, QWidget* parent = nullptr);

    // The start button's "Enter Measurement": runs the dialog modally. The records are
    // added while it is open, so there is no result.
    static void Run(CKestrionView& view, QWidget* parent);

    CManualEntryModel& Model() { return model_; }

    QLineEdit* IdentificationBox() const { return identification_; }
    QTimeEdit* TimeBox() const { return time_; }
    QDateEdit* DateBox() const { return date_; }
    QLineEdit* Box(NumberBox box) const { return numbers_[static_cast<std::size_t>(box)]; }
    QLabel* SampleCaption() const { return sampleCaption_; }
    QPlainTextEdit* CommentBox() const { return comment_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* FinishButton() const { return finish_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The model's form into the widgets.
    void ShowForm();
    // The widgets into the model's form; false (the operator told, the caret in the box)
    // when a number box holds no number.
    bool ReadForm();
    // "Next" (`finish` false) and "Finish".
    void Enter(bool finish);

    CKestrionView& view_;
    CManualEntryModel model_;
    QLineEdit* identification_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QDateEdit* date_ = nullptr;
    std::array<QLineEdit*, kNumberBoxCount> numbers_{};
    QLabel* sampleCaption_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrion
