/*
 * Edits one record's X, Y and depth in three line edits and leaves the checking to
 * CPositionEditModel. The overridden accept passes the three texts to the model and closes only
 * when the model agrees; otherwise the refused box takes the focus. EditPosition checks that the
 * record may be edited and can be read, then runs the dialog modally. It copies the edited record
 * out before deleting the dialog and stores it with ApplyPositionEdit only after OK.
 */
#include "ui/dialogs/MeasurementPositionDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ReportViewModel.h"
#include "report/ReportDocument.h"
#include "ui/shell/QtText.h"

namespace kestrion {

CMeasurementPositionDlg::CMeasurementPositionDlg(const CMeasurement& record,
                                                 IOperatorMessages& messages, QWidget* parent)
    : QDialog(parent), model_(record), messages_(messages) {
    setWindowTitle(ToQString(kPositionDetailsTitle));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    const char16_t* const captions[3] = {kPositionXCaption, kPositionYCaption,
                                         kPositionDepthCaption};
    // Row i holds field i: the loop casts i to PositionField, and Box indexes boxes_ with the
    // field's integer value, so captions[i] must name the field whose value is i.
    for (int i = 0; i < 3; ++i) {
        auto* caption = new QLabel(ToQString(captions[i]), this);
        caption->setObjectName(QStringLiteral("caption%1").arg(1141 + i));
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* box = new QLineEdit(ToQString(model_.Text(static_cast<PositionField>(i))), this);
        box->setObjectName(QStringLiteral("value%1").arg(1144 + i));
        // Room for the largest allowed value, 4294967295, with decimals.
        box->setMinimumWidth(
            box->fontMetrics().horizontalAdvance(QStringLiteral("4294967295.000")) + 16);
        // The buddy lets a mnemonic in the caption move the focus to its box.
        caption->setBuddy(box);
        grid->addWidget(caption, i, 0);
        grid->addWidget(box, i, 1);
        boxes_[i] = box;
    }

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog keeps the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CMeasurementPositionDlg::accept() {
    const auto text = [this](PositionField field) { return FromQString(Box(field)->text()); };
    // The model reports a refusal through messages_ and can then name the field it refused through
    // FailedField.
    if (!model_.Accept(text(PositionField::X), text(PositionField::Y), text(PositionField::Depth),
                       messages_)) {
        // The refused box takes the caret with its text selected, ready to be typed over.
        if (const std::optional<PositionField> failed = model_.FailedField()) {
            QLineEdit* box = Box(*failed);
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        }
        // Returning without calling QDialog::accept keeps the dialog open for another try.
        return;
    }
    QDialog::accept();
}

bool CMeasurementPositionDlg::EditPosition(CKestrionDoc& document, std::int64_t recordId,
                                           IReportViewHost& host, QWidget* parent) {
    if (!CanEditPosition(document, recordId, host))
        return false;
    CMeasurement record;
    // A record the store cannot return ends the command before any dialog opens.
    if (document.store.GetRecord(recordId, record) != kStoreOk)
        return false;
    // A pointer, not a stack object: closing the parent while the dialog runs deletes it,
    // and with it goes any certainty that the document is still there.
    QPointer<CMeasurementPositionDlg> dialog =
        new CMeasurementPositionDlg(record, host.Messages(), parent);
    const int result = dialog->exec();
    if (dialog.isNull())
        return false;
    // Copied before the delete, because Record refers into the dialog's model, which goes with the
    // dialog.
    const CMeasurement edited = dialog->Record();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;
    return ApplyPositionEdit(document, recordId, edited, host);
}

}  // namespace kestrion
