/*
 * Tool dialog for the serial port: four setting lists, a preset combo with Discard, a read-only
 * message field, a progress bar and Test connection. Each list, preset or Discard choice is handed
 * to the controller's Rs232 model and followed by Reload, which copies that model back into every
 * control with the combos' signals blocked. The widgets keep no state of their own, and closing
 * goes through CFrameController::CloseRs232.
 */
#include "ui/meters/SettingsRS232Port.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// kLists and kListLabels run in parallel: entry i of each describes settings_[i], in the order
// used by both the constructor and Reload.
constexpr std::array<Rs232List, 4> kLists = {Rs232List::Baud, Rs232List::DataBits,
                                             Rs232List::Parity, Rs232List::StopBits};
constexpr std::array<const char16_t*, 4> kListLabels = {u"Bits per second", u"Data bits", u"Parity",
                                                        u"Stop bit"};

// The message texts were written with Windows line ends.
QString MessageText(int index) {
    // An index outside the table is clamped, e.g. -1 shows the first message and one past the end
    // shows the last.
    const int last = static_cast<int>(kRs232MessageTexts.size()) - 1;
    QString text =
        ToQString(kRs232MessageTexts[static_cast<std::size_t>(std::clamp(index, 0, last))]);
    // Only CR LF pairs are converted; Reload compares the message field against this converted
    // text.
    text.replace(ToQString(u"\r\n"), ToQString(u"\n"));
    return text;
}

// The message field asks for room for the longest message (five lines once wrapped, and a
// line to spare), not for the generic text editor's large default.
class CMessageField final : public QPlainTextEdit {
public:
    explicit CMessageField(QWidget* parent) : QPlainTextEdit(parent) {
        setReadOnly(true);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }

    // The width stays the editor's own; only the height changes, six lines preferred and four at
    // the least.
    QSize sizeHint() const override { return QSize(QPlainTextEdit::sizeHint().width(), Height(6)); }
    QSize minimumSizeHint() const override {
        return QSize(QPlainTextEdit::minimumSizeHint().width(), Height(4));
    }

private:
    // With a 16-pixel line spacing, a 1-pixel frame and a 4-pixel margin, Height(6) = 96 + 2 + 8 =
    // 106.
    int Height(int lines) const {
        const int margin = static_cast<int>(document()->documentMargin() + 0.5);
        return fontMetrics().lineSpacing() * lines + 2 * frameWidth() + 2 * margin;
    }
};

// A hidden widget keeps its space in the layout, so showing or hiding Discard or the progress bar
// does not resize the dialog.
void KeepPlaceWhenHidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

CSettingsRS232Port::CSettingsRS232Port(CFrameController& controller, QWidget* parent)
    : CFrameToolDlg(controller, &CFrameController::CloseRs232, parent) {
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (std::size_t i = 0; i < kLists.size(); ++i) {
        auto* combo = new QComboBox(this);
        // Items are added in the model's entry order, so a combo row is the model's index for that
        // list.
        for (const structRs232Entry& entry : Rs232Entries(kLists[i]))
            combo->addItem(ToQString(entry.text));
        form->addRow(ToQString(kListLabels[i]), combo);
        settings_[i] = combo;
        const Rs232List list = kLists[i];
        // activated fires only on the operator's choice, not on setCurrentIndex, so Reload setting
        // the combos never loops back here.
        connect(combo, &QComboBox::activated, this, [this, list](int index) {
            if (index < 0)
                return;
            Controller().Rs232().Choose(list, static_cast<std::size_t>(index));
            // Reload shows the model's answer to the choice in every control, not just in this
            // combo.
            Reload();
        });
    }

    preset_ = new QComboBox(this);
    for (const char16_t* text : kRs232PresetTexts) preset_->addItem(ToQString(text));
    auto* presetLabel = new QLabel(ToQString(u"Current device setting"), this);
    presetLabel->setBuddy(preset_);
    discard_ = new QPushButton(ToQString(u"Discard changes"), this);
    // Without autoDefault, Enter keeps going to the dialog's default button even after Discard or
    // Test has had the focus.
    discard_->setAutoDefault(false);
    KeepPlaceWhenHidden(discard_);

    message_ = new CMessageField(this);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, kRs232ProgressMax);
    progress_->setTextVisible(false);
    KeepPlaceWhenHidden(progress_);

    test_ = new QPushButton(ToQString(u"Test connection"), this);
    test_->setAutoDefault(false);
    QDialogButtonBox* buttons = MakeOkCancel();

    auto* settingsBox = new QGroupBox(this);
    settingsBox->setLayout(form);
    auto* presetBox = new QGroupBox(this);
    auto* presetLayout = new QGridLayout(presetBox);
    presetLayout->addWidget(presetLabel, 0, 0);
    presetLayout->addWidget(preset_, 1, 0);
    presetLayout->addWidget(discard_, 2, 0);
    presetLayout->setRowStretch(3, 1);

    auto* layout = new QGridLayout(this);
    layout->addWidget(settingsBox, 0, 0);
    layout->addWidget(presetBox, 0, 1);
    layout->addWidget(message_, 1, 0, 1, 2);
    layout->addWidget(progress_, 2, 0, 1, 2);
    layout->addWidget(test_, 3, 0, Qt::AlignLeft);
    layout->addWidget(buttons, 3, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    setTabOrder(settings_[0], settings_[1]);
    setTabOrder(settings_[1], settings_[2]);
    setTabOrder(settings_[2], settings_[3]);
    setTabOrder(settings_[3], preset_);
    setTabOrder(preset_, discard_);
    setTabOrder(discard_, message_);
    setTabOrder(message_, test_);
    setTabOrder(test_, OkButton());
    setTabOrder(OkButton(), CancelButton());

    connect(preset_, &QComboBox::activated, this, [this](int index) {
        // "TQ4 - Custom" is what any other combination is called; choosing it sets nothing,
        // and the combo shows again what the settings make up.
        if (index > static_cast<int>(Rs232Preset::Custom) &&
            index < static_cast<int>(kRs232PresetTexts.size()))
            Controller().Rs232().ChoosePreset(static_cast<Rs232Preset>(index));
        // Reload runs even when nothing was set, putting the combo back on the preset the model
        // reports.
        Reload();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        Controller().Rs232().Discard();
        Reload();
    });
    connect(test_, &QPushButton::clicked, this, [this] { Controller().TestConnection(); });

    Reload();
}

// The caption and the message are replaced only when they differ, so the message field keeps its
// selection and scroll position.
void CSettingsRS232Port::Reload() {
    const CRs232DialogModel& model = Controller().Rs232();
    const QString caption = ToQString(model.Caption());
    if (windowTitle() != caption)
        setWindowTitle(caption);

    for (std::size_t i = 0; i < kLists.size(); ++i) {
        // The blocker silences the combo's change signals while its index is set from the model.
        const QSignalBlocker blocker(settings_[i]);
        const int index = static_cast<int>(model.Index(kLists[i]));
        // An index past the combo's items leaves its current row as it was, e.g. model index 5 on
        // a four-item list.
        if (index < settings_[i]->count())
            settings_[i]->setCurrentIndex(index);
    }
    {
        const QSignalBlocker blocker(preset_);
        preset_->setCurrentIndex(static_cast<int>(model.Preset()));
    }
    // Hiding the focused button would leave the keyboard focus nowhere.
    if (!model.Changed() && discard_->hasFocus())
        preset_->setFocus();
    discard_->setVisible(model.Changed());

    const QString message = MessageText(model.MessageIndex());
    if (message_->toPlainText() != message)
        message_->setPlainText(message);
    // The value is clamped into the bar's range, e.g. anything above kRs232ProgressMax shows a
    // full bar.
    progress_->setValue(std::clamp(model.Progress(), 0, kRs232ProgressMax));
    progress_->setVisible(model.ProgressVisible());
}

}  // namespace kestrion
