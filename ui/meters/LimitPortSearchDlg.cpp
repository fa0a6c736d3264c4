/*
 * Builds the port search options dialog. Every change the operator makes is first written into the
 * controller's CPortSearchModel. ShowChoice then reads the whole choice back into the widgets, so
 * the widgets only ever show the model's state. Signals are blocked while the widgets are set, so
 * setting them from code never sends changes back to the model. OK and Cancel go through the base
 * class to CFrameController::CloseSearchOptions.
 */
#include "ui/meters/LimitPortSearchDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>

#include "ui/shell/QtText.h"

namespace kestrion {

CLimitPortSearchDlg::CLimitPortSearchDlg(CFrameController& controller, QWidget* parent)
    : CFrameToolDlg(controller, &CFrameController::CloseSearchOptions, parent) {
    setWindowTitle(ToQString(u"Search ports "));

    includeUsb_ = new QCheckBox(ToQString(u"Include USB "), this);
    includeSerial_ = new QCheckBox(ToQString(u"Include RS232"), this);

    // Everything that concerns the serial ports only, indented under "Include RS232".
    auto* serialBox = new QGroupBox(this);
    tq4_ = new QRadioButton(ToQString(u"Search for TQ4 device"), serialBox);
    tq6_ = new QRadioButton(ToQString(u"Search for TQ6 device"), serialBox);
    auto* generation = new QButtonGroup(this);
    generation->addButton(tq4_);
    generation->addButton(tq6_);
    portLabel_ = new QLabel(ToQString(u"Select port:"), serialBox);
    port_ = new QComboBox(serialBox);
    // The list widens to fit its longest port item.
    port_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    portLabel_->setBuddy(port_);
    settings_ = new QPushButton(ToQString(u"Settings"), serialBox);
    // Without this, the Settings button would become the default while it has focus, and Enter
    // would open the settings instead of pressing OK.
    settings_->setAutoDefault(false);

    auto* serialLayout = new QGridLayout(serialBox);
    serialLayout->addWidget(tq4_, 0, 0, 1, 3);
    serialLayout->addWidget(tq6_, 1, 0, 1, 3);
    serialLayout->addWidget(portLabel_, 2, 0);
    serialLayout->addWidget(port_, 2, 1);
    serialLayout->addWidget(settings_, 2, 2);
    serialLayout->setColumnStretch(1, 1);

    QDialogButtonBox* buttons = MakeOkCancel();

    auto* layout = new QGridLayout(this);
    layout->addWidget(includeUsb_, 0, 0, 1, 2);
    layout->addWidget(includeSerial_, 1, 0, 1, 2);
    // A check box's indicator width plus its label spacing. Putting the serial group in column 1
    // after this indent lines it up with the text of "Include RS232".
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    layout->setColumnMinimumWidth(0, indent);
    layout->addWidget(serialBox, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    // Unlike the fixed-size dialogs, this one can be made larger but not smaller than its layout's
    // minimum.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    setTabOrder(includeUsb_, includeSerial_);
    setTabOrder(includeSerial_, tq4_);
    setTabOrder(tq4_, tq6_);
    setTabOrder(tq6_, port_);
    setTabOrder(port_, settings_);
    setTabOrder(settings_, OkButton());
    setTabOrder(OkButton(), CancelButton());

    // Each handler calls ShowChoice after writing to the model, because one change can alter other
    // parts of the choice or what is enabled.
    connect(includeUsb_, &QCheckBox::clicked, this, [this](bool on) {
        Controller().PortSearch().SetIncludeUsb(on);
        ShowChoice();
    });
    connect(includeSerial_, &QCheckBox::clicked, this, [this](bool on) {
        Controller().PortSearch().SetIncludeSerial(on);
        ShowChoice();
    });
    connect(tq4_, &QRadioButton::clicked, this, [this] {
        Controller().PortSearch().ChooseTq6(false);
        ShowChoice();
    });
    connect(tq6_, &QRadioButton::clicked, this, [this] {
        Controller().PortSearch().ChooseTq6(true);
        ShowChoice();
    });
    // activated is sent only for a choice made by the operator. The check skips a negative index
    // before the conversion to size_t.
    connect(port_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        Controller().PortSearch().ChoosePortItem(static_cast<std::size_t>(index));
        ShowChoice();
    });
    connect(settings_, &QPushButton::clicked, this, [this] {
        // Settings opens for the port limit of the current choice.
        Controller().OpenPortSettings(Controller().PortSearch().Choice().portLimit);
    });

    Reload();
}

void CLimitPortSearchDlg::Reload() {
    const CPortSearchModel& model = Controller().PortSearch();
    {
        // No signal of the list goes out while it is cleared and refilled.
        const QSignalBlocker blocker(port_);
        port_->clear();
        for (const std::u16string& item : model.PortItems()) port_->addItem(ToQString(item));
    }
    ShowChoice();
}

void CLimitPortSearchDlg::ShowChoice() {
    const CPortSearchModel& model = Controller().PortSearch();
    const structSearchChoice& choice = model.Choice();
    const QSignalBlocker usbBlocker(includeUsb_);
    const QSignalBlocker serialBlocker(includeSerial_);
    const QSignalBlocker tq4Blocker(tq4_);
    const QSignalBlocker tq6Blocker(tq6_);
    const QSignalBlocker portBlocker(port_);

    includeUsb_->setChecked(choice.includeUsb);
    includeSerial_->setChecked(choice.includeSerial);
    (model.Tq6Checked() ? tq6_ : tq4_)->setChecked(true);
    const int selected = static_cast<int>(model.SelectedItem());
    // An index past the end of the list leaves the current item unchanged; for example, with 3
    // items an index of 5 changes nothing.
    if (selected < port_->count() && port_->currentIndex() != selected)
        port_->setCurrentIndex(selected);

    // The radio flag also enables the port label and list; Settings has its own flag.
    const bool radios = model.RadiosEnabled();
    tq4_->setEnabled(radios);
    tq6_->setEnabled(radios);
    portLabel_->setEnabled(radios);
    port_->setEnabled(radios);
    settings_->setEnabled(model.SettingsEnabled());
}

}  // namespace kestrion
