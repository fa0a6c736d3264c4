// The settings dialogs of a report: each shows the wizard page of the same name in its
// settings layout, filled from the report, with OK and Cancel below. A dialog changes
// nothing itself; the report's settings commands (ReportSettings.h) read it back after OK.
#pragma once

#include <QDialog>
#include <memory>

#include "app/SettingsCommands.h"
#include "app/SettingsHardware.h"
#include "app/WizardDisplayPages.h"
#include "app/WizardPositions.h"
#include "app/WizardProtocol.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace kestrion {

class CKestrionDoc;
class CPageWidget;
class CTableColumnsWidget;
class CGraphOptionsWidget;
class CNumberNotationWidget;
class CProtocolWidget;
class CPositionWidget;
class CHardwareWidget;
class IWizardMeters;

inline constexpr char16_t kMeterSelectionTitle[] = u"Meter Selection";
inline constexpr char16_t kGraphSettingsTitle[] = u"Graph Settings";
inline constexpr char16_t kNumberFormatTitle[] = u"Number Format";
inline constexpr char16_t kMeasuringSettingsTitle[] = u"Measuring Protocol";
inline constexpr char16_t kPositionSettingsTitle[] = u"Position Settings";

// The frame shared by the settings dialogs: the page widget above OK / Cancel. OK ends the
// dialog only when Confirm() lets it.
class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;
    CPageWidget* Page() const { return page_; }

    void accept() override;

protected:
    CSettingsDlg(const QString& title, QWidget* parent);
    // Puts the page (and whatever the dialog shows below it) above the buttons.
    void SetBody(CPageWidget* page, QWidget* below = nullptr);
    // The dialog's own checks when OK is clicked; false keeps it open.
    virtual bool Confirm() { return true; }

private:
    CPageWidget* page_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// The meter a report measures with, or "Manual Entry": the frame's meter list, which follows
// the frame's scans while the dialog is open; "Refresh list of media" starts a scan.
class CSettingsHardwareDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    // `meters` null: no meter can be reached, the list is "Manual Entry" alone.
    CSettingsHardwareDlg(const CKestrionDoc& document, IOperatorMessages& messages,
                         IWizardMeters* meters, QWidget* parent = nullptr);
    structMeterChoice Choice() const { return model_.Choice(); }
    const CSettingsHardwareModel& Model() const { return model_; }
    CHardwareWidget* Widget() const { return widget_; }

    // The frame's meter list or scan state changed.
    void OnMetersChanged();

private:
    void ScanForMeters();

    IWizardMeters* meters_;
    CSettingsHardwareModel model_;
    CHardwareWidget* widget_ = nullptr;
};

// "Table Settings": the column boxes with "GPS Long && Lat:".
class CSettingsTableDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    CSettingsTableDlg(const CKestrionDoc& document, QWidget* parent = nullptr);
    const CTableColumnsModel& Columns() const { return model_; }
    CTableColumnsWidget* Widget() const { return widget_; }

private:
    CTableColumnsModel model_{CTableColumnsModel::Layout::SettingsDialog};
    CTableColumnsWidget* widget_ = nullptr;
};

// The graph kind and its colours.
class CSettingsGraphDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    CSettingsGraphDlg(const CKestrionDoc& document, QWidget* parent = nullptr);
    // The ticked graph and its group's colours over the report's five.
    structGraphChoice Choice() const;
    CGraphOptionsWidget* Widget() const { return widget_; }

private:
    GraphColours reportColours_{};
    CGraphOptionsModel model_;
    CGraphOptionsWidget* widget_ = nullptr;
};

// Notation, exponent, digits, units and the displayed characteristic. The exponent is
// checked by the command after the dialog ends, which shows the same dialog again (with
// what the operator entered) when it is refused.
class CSettingsNumberNotationDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    CSettingsNumberNotationDlg(const CKestrionDoc& document, IOperatorMessages& messages,
                               std::int64_t meterKind, QWidget* parent = nullptr);
    structNumberFormatChoice Choice() const;
    CNumberNotationWidget* Widget() const { return widget_; }

private:
    CNumberNotationModel model_;
    CNumberNotationWidget* widget_ = nullptr;
};

// The measurement protocol. OK runs the whole-protocol rules and keeps the dialog open
// while they fail.
class CSettingsMeasuringDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    CSettingsMeasuringDlg(const CKestrionDoc& document, IOperatorMessages& messages,
                          std::int64_t meterKind, QWidget* parent = nullptr);
    structProtocolChoice Choice() const;
    CProtocolWidget* Widget() const { return widget_; }

protected:
    bool Confirm() override;

private:
    CProtocolEditor editor_;
    CProtocolWidget* widget_ = nullptr;
};

// Automatic depth and grid positions, with the grid position at which the automatic grid
// inputs continue and "Reset", which puts it back to the grid start.
class CSettingsPositionDlg final : public CSettingsDlg {
    Q_OBJECT
public:
    CSettingsPositionDlg(const CKestrionDoc& document, IOperatorMessages& messages,
                         const CGreat& pausedX, const CGreat& pausedY, QWidget* parent = nullptr);
    const CSettingsPositionModel& Model() const { return model_; }
    structPositionValues Values() { return model_.Form().Values(); }
    CPositionWidget* Widget() const { return widget_; }
    QLabel* PositionLine() const { return positionLine_; }
    QPushButton* ResetButton() const { return reset_; }

protected:
    bool Confirm() override;

private:
    CSettingsPositionModel model_;
    CPositionWidget* widget_ = nullptr;
    QLabel* positionLine_ = nullptr;
    QPushButton* reset_ = nullptr;
};

// The report's position settings as the position dialog edits them.
structPositionValues ReportPositionValues(const CKestrionDoc& document);

}  // namespace kestrion
