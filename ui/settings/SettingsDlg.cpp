/*
 * Implements the modal settings dialogs that CReportSettings opens. A shared frame stacks one page
 * widget, an optional extra row and OK/Cancel, and each command has a subclass that fills a page
 * model from the report and turns it back into a choice. OK goes through accept, which closes the
 * dialog only when Confirm returns true, so a dialog whose Confirm says no stays open with its
 * entries. Each subclass sets up its model before building the widget on it, then calls SetBody
 * once after the widget exists.
 */
#include "ui/settings/SettingsDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/NumberFormat.h"
#include "report/ReportDocument.h"
#include "ui/shell/QtText.h"
#include "ui/wizard/GraphPage.h"
#include "ui/wizard/HardwarePage.h"
#include "ui/wizard/NotationPage.h"
#include "ui/wizard/PositionPage.h"
#include "ui/wizard/ProtocolPage.h"
#include "ui/wizard/TablePage.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion {

// --- the frame ----------------------------------------------------------------------------

CSettingsDlg::CSettingsDlg(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
}

// Must run once per dialog, because it installs the dialog's layout and creates buttons_, which
// OkButton and CancelButton read.
void CSettingsDlg::SetBody(CPageWidget* page, QWidget* below) {
    page_ = page;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    if (below != nullptr)
        layout->addWidget(below);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
    // SetFixedSize sizes the dialog to its contents and stops the operator from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* CSettingsDlg::OkButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton* CSettingsDlg::CancelButton() const {
    return buttons_->button(QDialogButtonBox::Cancel);
}

void CSettingsDlg::accept() {
    // When Confirm returns false, the dialog stays open with its entries, and exec does not return
    // Accepted.
    if (Confirm())
        QDialog::accept();
}

// --- meter selection ----------------------------------------------------------------------

CSettingsHardwareDlg::CSettingsHardwareDlg(const CKestrionDoc& document,
                                           IOperatorMessages& messages, IWizardMeters* meters,
                                           QWidget* parent)
    : CSettingsDlg(ToQString(kMeterSelectionTitle), parent),
      meters_(meters),
      model_(document.meterDescription, messages) {
    // model_ is a member built before this body runs, so the widget is given a ready model.
    widget_ = new CHardwareWidget(model_, this);
    SetBody(widget_);
    connect(widget_, &CHardwareWidget::scanRequested, this, &CSettingsHardwareDlg::ScanForMeters);
    // Without a meter source or its notifier, the list is filled once below and not updated
    // afterwards.
    if (meters_ != nullptr && meters_->Notifier() != nullptr)
        connect(meters_->Notifier(), &CMetersNotifier::changed, this,
                &CSettingsHardwareDlg::OnMetersChanged);
    // Called directly once so the widget starts with the current list or scan state.
    OnMetersChanged();
}

void CSettingsHardwareDlg::OnMetersChanged() {
    // With no meter source, the model is given an empty list.
    if (meters_ == nullptr) {
        model_.OnMeterList({});
    } else {
        model_.OnScanState(meters_->Scanning());
        // The list is read only when no scan is running; during a scan the model is told only the
        // scan state.
        if (!meters_->Scanning())
            model_.OnMeterList(meters_->MeterList());
    }
    widget_->Refresh();
}

void CSettingsHardwareDlg::ScanForMeters() {
    if (meters_ != nullptr)
        meters_->FindMeters();
    // A scan that did not start (no transport to search) leaves the list as it was.
    if (meters_ == nullptr || !meters_->Scanning())
        OnMetersChanged();
}

// --- table --------------------------------------------------------------------------------

CSettingsTableDlg::CSettingsTableDlg(const CKestrionDoc& document, QWidget* parent)
    : CSettingsDlg(ToQString(kTableSettingsTitle), parent) {
    // Filled from the report before the widget is built on the model.
    model_.Fill(document.columns);
    widget_ = new CTableColumnsWidget(model_, PageLayout::SettingsDialog, this);
    SetBody(widget_);
}

// --- graph --------------------------------------------------------------------------------

CSettingsGraphDlg::CSettingsGraphDlg(const CKestrionDoc& document, QWidget* parent)
    : CSettingsDlg(ToQString(kGraphSettingsTitle), parent), reportColours_(document.graphColours) {
    model_.Fill(document.graphKind, document.graphColours);
    widget_ = new CGraphOptionsWidget(model_, PageLayout::SettingsDialog, this);
    SetBody(widget_);
}

// Starts from the report's colours, then lets the page model write its graph kind and colours over
// them.
structGraphChoice CSettingsGraphDlg::Choice() const {
    structGraphChoice choice;
    choice.colours = reportColours_;
    model_.ApplyTo(choice.graphKind, choice.colours);
    return choice;
}

// --- number notation ----------------------------------------------------------------------

CSettingsNumberNotationDlg::CSettingsNumberNotationDlg(const CKestrionDoc& document,
                                                       IOperatorMessages& messages,
                                                       std::int64_t meterKind, QWidget* parent)
    : CSettingsDlg(ToQString(kNumberFormatTitle), parent), model_(messages) {
    // meterKind is passed to the model along with the report's notation fields.
    model_.Fill(document.notationKind, document.fixedExponent, document.digits, document.units,
                document.measurementType, meterKind);
    widget_ = new CNumberNotationWidget(model_, PageLayout::SettingsDialog, this);
    SetBody(widget_);
}

structNumberFormatChoice CSettingsNumberNotationDlg::Choice() const {
    structNumberFormatChoice choice;
    choice.notationKind = model_.NotationKind();
    // The exponent is taken as typed, together with the rest of the page's state.
    choice.fixedExponent = model_.TypedExponent();
    choice.digits = model_.Digits();
    choice.units = model_.UnitList();
    choice.measurementType = model_.Characteristic();
    return choice;
}

// --- measuring protocol -------------------------------------------------------------------

CSettingsMeasuringDlg::CSettingsMeasuringDlg(const CKestrionDoc& document,
                                             IOperatorMessages& messages, std::int64_t meterKind,
                                             QWidget* parent)
    : CSettingsDlg(ToQString(kMeasuringSettingsTitle), parent),
      editor_(messages, CProtocolEditor::Layout::SettingsDialog) {
    structProtocolSetup setup;
    // The document keeps these flags as integers, and any nonzero value counts as on.
    setup.driftCorrection = document.driftCorrection != 0;
    setup.frequencyDependent = document.frequencyDependent != 0;
    setup.meterKind = meterKind;
    setup.measurementType = document.measurementType;
    // The editor is opened on the report's protocol before the widget that displays it is built.
    editor_.Open(document.protocol, setup);
    widget_ = new CProtocolWidget(editor_, PageLayout::SettingsDialog, this);
    SetBody(widget_);
}

bool CSettingsMeasuringDlg::Confirm() {
    // The cycles box hands its text to the editor as it is typed; the rules see the lines
    // and the count as shown.
    const bool valid = editor_.Validate();
    // Refresh shows the result of Validate, including a failure, before OK is accepted or refused.
    widget_->Refresh();
    return valid;
}

structProtocolChoice CSettingsMeasuringDlg::Choice() const {
    // Only the commands, cycles and protocol flag are carried over into the choice.
    const structMeasurementProtocol protocol = editor_.Protocol();
    structProtocolChoice choice;
    choice.commands = protocol.commands;
    choice.cycles = protocol.cycles;
    choice.protocolFlag = protocol.protocolFlag;
    return choice;
}

// --- positions ----------------------------------------------------------------------------

structPositionValues ReportPositionValues(const CKestrionDoc& document) {
    structPositionValues values;
    values.autoDepth = document.autoDepth != 0;
    values.autoDepthInterruption = document.autoDepthInterruption != 0;
    values.initialDepth = document.initialDepth.ToDouble();
    values.depthIncrement = document.depthIncrement.ToDouble();
    values.maxDepth = document.maxDepth.ToDouble();
    values.autoGrid = document.autoGrid != 0;
    values.startX = document.gridStartX.ToDouble();
    values.startY = document.gridStartY.ToDouble();
    values.incrementX = document.gridIncrementX.ToDouble();
    values.incrementY = document.gridIncrementY.ToDouble();
    values.countX = document.gridCountX;
    values.countY = document.gridCountY;
    values.sizeX = document.gridSizeX.ToDouble();
    values.sizeY = document.gridSizeY.ToDouble();
    return values;
}

namespace {

// The position model formats its numbers with a freshly initialised CNumberFormat's format.
structNumberFormat UserNumberFormat() {
    CNumberFormat format;
    format.Initialise();
    return format.format;
}

}  // namespace

CSettingsPositionDlg::CSettingsPositionDlg(const CKestrionDoc& document,
                                           IOperatorMessages& messages, const CGreat& pausedX,
                                           const CGreat& pausedY, QWidget* parent)
    : CSettingsDlg(ToQString(kPositionSettingsTitle), parent),
      model_(messages, UserNumberFormat()) {
    // pausedX and pausedY feed the position line shown under the page.
    model_.Fill(ReportPositionValues(document), pausedX, pausedY);
    widget_ = new CPositionWidget(model_.Form(), PageLayout::SettingsDialog, this);

    // The paused-position line and Reset share a row below the page.
    auto* pausedRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(pausedRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    positionLine_ = new QLabel(pausedRow);
    // Object names let this label and the Reset button be found by name, for example with
    // findChild.
    positionLine_->setObjectName(QStringLiteral("pausedPosition"));
    positionLine_->setFrameShape(QFrame::StyledPanel);
    positionLine_->setFrameShadow(QFrame::Sunken);
    reset_ = new QPushButton(QStringLiteral("Reset"), pausedRow);
    reset_->setObjectName(QStringLiteral("resetPosition"));
    rowLayout->addWidget(positionLine_, 1);
    rowLayout->addWidget(reset_);
    // Reset changes the model, and the line is then rewritten from the model's new text.
    connect(reset_, &QPushButton::clicked, this, [this] {
        model_.Reset();
        positionLine_->setText(ToQString(model_.PositionText()));
    });
    positionLine_->setText(ToQString(model_.PositionText()));
    // The row is passed as the below widget, so it sits between the page and OK/Cancel.
    SetBody(widget_, pausedRow);
}

bool CSettingsPositionDlg::Confirm() {
    // The position model decides whether OK closes the dialog.
    return model_.Confirm();
}

}  // namespace kestrion
