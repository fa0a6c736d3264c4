/*
 * Shows one record's stored information read-only. Each line of a CMeasurementInfoModel gets a
 * caption and a value box, followed by the comment in a multi-line box and a Close button. Both
 * window activation and showing go through Activated, which asks the model whether to write the
 * line values again. ShowForRow builds the model for a display-list row, runs the dialog modally
 * and deletes it afterwards.
 */
#include "ui/dialogs/MeasurementDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "ui/dialogs/DialogBoxes.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

constexpr char16_t kTypicalValue[] = u"( 123456.125 , 123456.125 , 1234.5 )";

// The comment is stored with Windows line breaks; the box breaks lines at "\n" alone.
QString CommentForDisplay(const std::u16string& text) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

CMeasurementDlg::CMeasurementDlg(CMeasurementInfoModel model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setWindowTitle(ToQString(kMeasurementInfoTitle));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    int row = 0;
    // Rows follow the model's line order, and values_ is filled in that same order, so values_[i]
    // always belongs to Lines()[i], which ShowValues relies on.
    for (const structInfoLine& line : model_.Lines()) {
        auto* caption = new QLabel(ToQString(line.caption), this);
        caption->setObjectName(QStringLiteral("caption%1").arg(line.captionId));
        QLineEdit* value = MakeValueBox(this, line.value, kTypicalValue);
        value->setObjectName(QStringLiteral("value%1").arg(line.valueId));
        // Nothing in these boxes is there to be copied piecemeal: a selection collapses at
        // once, so that no text stays highlighted.
        connect(value, &QLineEdit::selectionChanged, value, [value] {
            if (value->hasSelectedText()) {
                value->deselect();
                // The caret lands at position 1, or at 0 when the box is empty, because std::min
                // keeps it within the text.
                value->setCursorPosition(std::min<int>(1, static_cast<int>(value->text().size())));
            }
        });
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        values_.push_back(value);
        ++row;
    }

    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName(QStringLiteral("value1098"));
    comment_->setReadOnly(true);
    comment_->setPlainText(CommentForDisplay(model_.CommentText()));
    // Room for four lines of text plus the frame on both sides and 8 pixels: with a line spacing
    // of 16 and a frame of 1 that is 16 * 4 + 2 + 8 = 74 pixels.
    comment_->setMinimumHeight(comment_->fontMetrics().lineSpacing() * 4 +
                               2 * comment_->frameWidth() + 8);
    // Stretch factor 1: any extra height of the dialog goes to the comment box, not to the grid of
    // values.
    layout->addWidget(comment_, 1);

    auto* buttons = new QDialogButtonBox(this);
    close_ = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Focus starts on Close, the default button, so Enter or Space closes the dialog at once.
    close_->setFocus(Qt::OtherFocusReason);
}

bool CMeasurementDlg::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Activated();
    return QDialog::event(event);
}

void CMeasurementDlg::showEvent(QShowEvent* event) {
    // A platform without window activation (offscreen, some remote desktops) still shows
    // the values: showing a modal dialog is the moment it becomes the active one.
    Activated();
    QDialog::showEvent(event);
}

void CMeasurementDlg::Activated() {
    // OnActivate is called on every activation and on every show, and the boxes are rewritten only
    // when the model answers true.
    if (model_.OnActivate())
        ShowValues();
}

void CMeasurementDlg::ShowValues() {
    for (std::size_t i = 0; i < values_.size(); ++i)
        SetValueBoxText(values_[i], model_.Lines()[i].value);
}

bool CMeasurementDlg::ShowForRow(const CKestrionDoc& document,
                                 const CMeasurementStore::RecordIdList& displayList,
                                 std::int64_t row, std::int64_t meterKind, QWidget* parent) {
    std::optional<CMeasurementInfoModel> model =
        CMeasurementInfoModel::ForRow(document, displayList, row, meterKind);
    if (!model)
        return false;
    QPointer<CMeasurementDlg> dialog = new CMeasurementDlg(std::move(*model), parent);
    dialog->exec();
    // If the parent has already deleted the dialog, the QPointer is null and deleting it does
    // nothing.
    delete dialog.data();
    return true;
}

}  // namespace kestrion
