/*
 * Builds the number-notation widget in two groups: "Number format", with three radio buttons in
 * one button group, the fixed exponent box and a list of digit counts, and "Unit selection", with
 * the characteristic and unit lists above a read-only info line. Each of the operator's actions
 * goes to CNumberNotationModel through Act, passing the notation constant, the exponent's raw text
 * or a list row. Refresh reads back the notation kind, the exponent text and whether it is
 * enabled, the three lists with their selections, and the info text. The rows given to the model
 * are positions in the lists the model supplied at the last Refresh.
 */
#include "ui/wizard/NotationPage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// Only the texts are kept and the codes are dropped, so a row's position is what links a list
// entry back to the model's item.
QStringList CodedTexts(const std::vector<structCodedItem>& items) {
    QStringList texts;
    for (const structCodedItem& item : items) texts << ToQString(item.text);
    return texts;
}

}  // namespace

CNumberNotationWidget::CNumberNotationWidget(CNumberNotationModel& model, PageLayout layout,
                                             QWidget* parent)
    : CPageWidget(layout, parent), model_(model) {
    // --- Number format ---
    auto* format = new QGroupBox(QStringLiteral("Number format"), this);
    format->setObjectName(QStringLiteral("formatGroup"));
    scientific_ = new QRadioButton(QStringLiteral("Scientific"), format);
    scientific_->setObjectName(QStringLiteral("scientific"));
    engineering_ = new QRadioButton(QStringLiteral("Engineering"), format);
    engineering_->setObjectName(QStringLiteral("engineering"));
    fixed_ = new QRadioButton(QStringLiteral("Fixed exponent"), format);
    fixed_->setObjectName(QStringLiteral("fixedExponent"));
    // A QButtonGroup is exclusive by default, so checking one of the three buttons unchecks the
    // other two.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(scientific_);
    kinds->addButton(engineering_);
    kinds->addButton(fixed_);
    exponentCaption_ = new QLabel(QStringLiteral("Exponent value:"), format);
    exponentCaption_->setObjectName(QStringLiteral("exponentCaption"));
    exponent_ = new QLineEdit(format);
    exponent_->setObjectName(QStringLiteral("exponent"));
    exponent_->setAlignment(Qt::AlignRight);
    // The box is as wide as "-0000" in its font plus 20 pixels for frame and margins.
    exponent_->setMaximumWidth(exponent_->fontMetrics().horizontalAdvance(QStringLiteral("-0000")) +
                               20);
    exponentCaption_->setBuddy(exponent_);
    auto* digitsCaption = new QLabel(QStringLiteral("Digits after decimal point:"), format);
    digitsCaption->setObjectName(QStringLiteral("digitsCaption"));
    digits_ = new QComboBox(format);
    digits_->setObjectName(QStringLiteral("digits"));
    digitsCaption->setBuddy(digits_);

    auto* formatGrid = new QGridLayout(format);
    formatGrid->setHorizontalSpacing(10);
    formatGrid->addWidget(scientific_, 0, 0);
    formatGrid->addWidget(engineering_, 1, 0);
    formatGrid->addWidget(fixed_, 2, 0);
    formatGrid->addWidget(exponentCaption_, 2, 1, Qt::AlignRight);
    formatGrid->addWidget(exponent_, 2, 2);
    formatGrid->addItem(new QSpacerItem(0, 6), 3, 0);
    formatGrid->addWidget(digitsCaption, 4, 0, 1, 2);
    formatGrid->addWidget(digits_, 4, 2);
    formatGrid->setColumnMinimumWidth(1, 16);
    formatGrid->setColumnStretch(3, 1);

    // --- Unit selection ---
    auto* unitGroup = new QGroupBox(QStringLiteral("Unit selection"), this);
    unitGroup->setObjectName(QStringLiteral("unitGroup"));
    auto* characteristicCaption = new QLabel(QStringLiteral("Physical characteristic:"), unitGroup);
    characteristicCaption->setObjectName(QStringLiteral("characteristicCaption"));
    characteristics_ = new QComboBox(unitGroup);
    characteristics_->setObjectName(QStringLiteral("characteristics"));
    // AdjustToContents lets the list grow to its longest entry whenever Refresh replaces its
    // items.
    characteristics_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    characteristicCaption->setBuddy(characteristics_);
    auto* unitCaption = new QLabel(QStringLiteral("Unit:"), unitGroup);
    unitCaption->setObjectName(QStringLiteral("unitCaption"));
    units_ = new QComboBox(unitGroup);
    units_->setObjectName(QStringLiteral("units"));
    units_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    unitCaption->setBuddy(units_);
    info_ = new QLineEdit(unitGroup);
    info_->setObjectName(QStringLiteral("info"));
    // The info line takes focus only on a click, so Tab passes it by, but its text can still be
    // selected.
    ShowReadOnly(info_, true);
    info_->setFocusPolicy(Qt::ClickFocus);

    auto* unitGrid = new QGridLayout(unitGroup);
    unitGrid->setHorizontalSpacing(16);
    unitGrid->addWidget(characteristicCaption, 0, 0);
    unitGrid->addWidget(characteristics_, 1, 0);
    unitGrid->addWidget(unitCaption, 0, 1);
    unitGrid->addWidget(units_, 1, 1);
    unitGrid->addItem(new QSpacerItem(0, 6), 2, 0);
    unitGrid->addWidget(info_, 3, 0, 1, 3);
    unitGrid->setColumnStretch(2, 1);

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(format);
    layoutBox->addWidget(unitGroup);
    layoutBox->addStretch(1);

    // Each call makes a separate slot for one notation constant, which is captured by value
    // because the slot outlives this constructor.
    const auto choose = [this](std::int64_t kind) {
        return [this, kind] { Act([&] { model_.ChooseNotationKind(kind); }); };
    };
    // clicked comes only from the operator, not from setChecked in Refresh.
    connect(engineering_, &QRadioButton::clicked, this, choose(kNotationEngineering));
    connect(scientific_, &QRadioButton::clicked, this, choose(kNotationScientific));
    connect(fixed_, &QRadioButton::clicked, this, choose(kNotationFixedExponent));
    // The raw text goes to the model as typed, and reading it as a number is left to the model.
    connect(exponent_, &QLineEdit::textEdited, this, [this](const QString& text) {
        Act([&] { model_.SetExponentText(FromQString(text)); });
    });
    connect(digits_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { model_.ChooseDigits(static_cast<std::size_t>(index)); });
    });
    connect(characteristics_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { model_.ChooseCharacteristic(static_cast<std::size_t>(index)); });
    });
    connect(units_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { model_.ChooseUnit(static_cast<std::size_t>(index)); });
    });
    setTabOrder(scientific_, engineering_);
    setTabOrder(engineering_, fixed_);
    setTabOrder(fixed_, exponent_);
    setTabOrder(exponent_, digits_);
    setTabOrder(digits_, characteristics_);
    setTabOrder(characteristics_, units_);
    Refresh();
}

void CNumberNotationWidget::Refresh() {
    {
        const QSignalBlocker scientific(scientific_);
        const QSignalBlocker engineering(engineering_);
        const QSignalBlocker fixed(fixed_);
        // The kind is compared with the three constants, and the buttons are set in this order, so
        // the matching button ends checked.
        const std::int64_t kind = model_.NotationKind();
        scientific_->setChecked(kind == kNotationScientific);
        engineering_->setChecked(kind == kNotationEngineering);
        fixed_->setChecked(kind == kNotationFixedExponent);
    }
    // ShowBoxText leaves the box alone when it already holds the text, so the caret stays where
    // the operator is typing.
    ShowBoxText(exponent_, ToQString(model_.ExponentText()));
    exponent_->setEnabled(model_.ExponentEnabled());
    exponentCaption_->setEnabled(model_.ExponentEnabled());
    // The digit count is cast to a row; ShowComboItems shows no selection when that row is past
    // the end of the list.
    ShowComboItems(digits_, ToQStringList(model_.DigitItems()),
                   static_cast<std::size_t>(model_.Digits()));
    ShowComboItems(characteristics_, CodedTexts(model_.Characteristics()),
                   model_.SelectedCharacteristic());
    ShowComboItems(units_, CodedTexts(model_.Units()), model_.SelectedUnit());
    info_->setText(ToQString(model_.InfoText()));
    // Moving the cursor to 0 shows an info text longer than the box from its start.
    info_->setCursorPosition(0);
}

}  // namespace kestrion
