// The wizard's "Correction Selection" page: the specific correction with its reference and
// shared sample value, drift correction, frequency dependence, and the container's own
// susceptibility, typed in or measured on the spot with "Measure".
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/ContainerMeasurement.h"
#include "app/WindowDispatcher.h"
#include "app/WizardCorrectionPage.h"
#include "ui/wizard/PageWidget.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace kestrion {

// The meter "Measure" works with: its place in the switchboard's list and its model; an
// index below 0 when no meter is chosen.
struct structChosenMeter {
    std::int64_t index = -1;
    std::int64_t model = -1;
};

class CCorrectionWidget final : public CPageWidget, private IWindowHandler {
    Q_OBJECT
public:
    // Without `meters` and `dispatcher` (no switchboard) the container is never measured
    // and "Measure" stays disabled; `chosenMeter` names the meter otherwise.
    CCorrectionWidget(CWizardCorrectionPage& model, IOperatorMessages& messages, IMeterLink* meters,
                      CWindowDispatcher* dispatcher, std::function<structChosenMeter()> chosenMeter,
                      QWidget* parent = nullptr);
    ~CCorrectionWidget() override;
    void Refresh() override;

    QComboBox* CorrectionList() const { return corrections_; }
    QCheckBox* DriftBox() const { return drift_; }
    QCheckBox* FrequencyBox() const { return frequency_; }
    QLabel* ReferenceCaption() const { return referenceCaption_; }
    QLineEdit* ReferenceBox() const { return reference_; }
    QCheckBox* SameValueBox() const { return sameValue_; }
    QLabel* SampleCaption() const { return sampleCaption_; }
    QLineEdit* SampleBox() const { return sample_; }
    QCheckBox* ContainerBox() const { return container_; }
    QLineEdit* ContainerValueBox() const { return containerValue_; }
    QPushButton* MeasureButton() const { return measure_; }
    QProgressBar* Progress() const { return progress_; }
    // Null without a switchboard.
    const CContainerMeasurement* Measurement() const { return measurement_.get(); }

protected:
    // A sequence still running when the page goes is ended, the meter released: its value
    // would arrive after the page has handed its values on.
    void hideEvent(QHideEvent* event) override;

private:
    void OnWindowMessage(EndpointId self, Message& message) override;
    void StartMeasurement();
    // After each step of the sequence: a new value goes into the page.
    void FollowMeasurement();

    CWizardCorrectionPage& model_;
    std::function<structChosenMeter()> chosenMeter_;
    CWindowDispatcher* dispatcher_ = nullptr;
    EndpointId window_ = 0;
    std::unique_ptr<CContainerMeasurement> measurement_;
    std::optional<double> valueBefore_;
    QTimer* ticks_ = nullptr;

    QComboBox* corrections_ = nullptr;
    QCheckBox* drift_ = nullptr;
    QCheckBox* frequency_ = nullptr;
    QLabel* referenceCaption_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QCheckBox* sameValue_ = nullptr;
    QLabel* sampleCaption_ = nullptr;
    QLineEdit* sample_ = nullptr;
    QCheckBox* container_ = nullptr;
    QLabel* containerCaption_ = nullptr;
    QStackedWidget* containerPlace_ = nullptr;
    QLineEdit* containerValue_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* measure_ = nullptr;
};

}  // namespace kestrion
