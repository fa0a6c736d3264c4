/*
 * Builds the TQ6 meter window as a tab widget with a command tab and an info tab made once, plus a
 * third tab that is swapped whenever the model's ThirdTab changes. Command-tab signals are
 * forwarded to CTq6MeterWindowModel calls, and the model is created last, so each handler checks
 * model_ for null. ShowModel passes the model to every tab that exists; thirdTab_ records which
 * third tab is up, so it is rebuilt only on a change. A device-settings third tab is filled once
 * when built, while a UART third tab is refreshed on every ShowModel.
 */
#include "ui/meters/TQIMeterDlg.h"

#include <QGridLayout>
#include <QTabWidget>

#include "ui/meters/TabDlgMeterCmd.h"
#include "ui/meters/TabDlgMeterConfig.h"
#include "ui/meters/TabDlgMeterInfo.h"
#include "ui/meters/TabDlgUartConfig.h"
#include "ui/shell/QtText.h"

namespace kestrion {

CTQIMeterDlg::CTQIMeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                           std::uint64_t identity, IOperatorMessages& messages, QWidget* parent)
    : CMeterWindowDlg(messages, parent) {
    tabs_ = new QTabWidget(this);
    // All three captions in view: the third tab is the one a technician comes for, and
    // hiding it behind scroll arrows would make it easy to miss.
    tabs_->setUsesScrollButtons(false);
    // ElideNone keeps every caption whole rather than shortening it with an ellipsis.
    tabs_->setElideMode(Qt::ElideNone);
    command_ = new CTabDlgMeterCmd(tabs_);
    info_ = new CTabDlgMeterInfo(tabs_);
    tabs_->addTab(command_, ToQString(u"Main Interface"));
    tabs_->addTab(info_, ToQString(u"Device Info"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(tabs_, 0, 0);

    connect(command_, &CTabDlgMeterCmd::zeroClicked, this, [this] {
        if (model_)
            model_->Zero();
    });
    connect(command_, &CTabDlgMeterCmd::measureClicked, this, [this] {
        if (model_)
            model_->Measure();
    });
    connect(command_, &CTabDlgMeterCmd::unitChosen, this, [this](bool si) {
        if (model_)
            model_->ChooseUnit(si);
    });
    connect(command_, &CTabDlgMeterCmd::periodChosen, this, [this](std::size_t index) {
        if (model_)
            model_->ChoosePeriod(index);
    });

    // thirdTab_ starts as None, so the first ShowModel after this builds a third tab if the model
    // asks for one.
    model_ = &CreateModel<CTq6MeterWindowModel>(dispatcher, frame, number, identity);
    Refresh();
}

void CTQIMeterDlg::ShowModel() {
    const CTq6MeterWindowModel& model = *model_;
    command_->ShowModel(model);
    info_->ShowModel(model);
    // Rebuilt only on a change: a rebuild would refill the device-setting edits and drop what the
    // technician typed.
    if (model.ThirdTab() != thirdTab_)
        RebuildThirdTab(model.ThirdTab());
    // uart_ is null unless the RS232 tab is up; the device-setting tab is deliberately not
    // refreshed here.
    if (uart_ != nullptr)
        uart_->ShowModel(model);
}

void CTQIMeterDlg::RebuildThirdTab(Tq6ThirdTab wanted) {
    // The old tab may be the one whose button led here: let Qt delete it once its signal
    // has returned.
    for (QWidget* old : {static_cast<QWidget*>(config_), static_cast<QWidget*>(uart_)}) {
        if (old == nullptr)
            continue;
        // removeTab does not delete the page, so it is also hidden and then scheduled for
        // deletion.
        tabs_->removeTab(tabs_->indexOf(old));
        old->hide();
        old->deleteLater();
    }
    // Cleared before the new tab is built, so a handler reached after this point sees null and
    // does nothing.
    config_ = nullptr;
    uart_ = nullptr;
    thirdTab_ = wanted;

    switch (wanted) {
        case Tq6ThirdTab::DeviceSetting:
            config_ = new CTabDlgMeterConfig(tabs_);
            // Filled only here, when the tab is created; ShowModel never refills it.
            config_->Fill(model_->ConfigTexts());
            connect(config_, &CTabDlgMeterConfig::saveClicked, this, [this] {
                // Reads the texts at click time, as the technician left them.
                if (model_ && config_ != nullptr)
                    model_->SaveConfig(config_->Texts());
            });
            tabs_->addTab(config_, ToQString(u"Device Setting"));
            break;
        case Tq6ThirdTab::Rs232Setting:
            uart_ = new CTabDlgUartConfig(tabs_);
            connect(uart_, &CTabDlgUartConfig::updateClicked, this, [this] {
                if (model_ && uart_ != nullptr)
                    model_->UpdateUart(uart_->Letter());
            });
            connect(uart_, &CTabDlgUartConfig::refreshClicked, this, [this] {
                if (model_)
                    model_->RefreshUart();
            });
            // The trailing space is part of the caption as shown.
            tabs_->addTab(uart_, ToQString(u"RS232 Setting "));
            break;
        // None leaves only the command and info tabs.
        case Tq6ThirdTab::None:
            break;
    }
}

}  // namespace kestrion
