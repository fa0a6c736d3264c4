#include "ui/dialogs/ManualEntryDlg.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <iterator>
#include <optional>

#include "app/RecordDialogs.h"
#include "platform/SystemTime.h"
#include "report/ReportDocument.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion {

namespace {

// The widest texts the number boxes are made for: a position or depth in metres with
// decimals, and a value with all its digits and an exponent.
constexpr char kWidestPosition[] = "4294967295.000";
constexpr char kWidestValue[] = "-1.23456789012345e-100";
// The comment box shows this many lines before it scrolls.
constexpr int kCommentLines = 4;

QDateTime ToQDateTime(const structDateTime& time, Qt::TimeSpec zone) {
    return QDateTime(QDate(time.year, time.month, time.day),
                     QTime(time.hour, time.minute, time.second), zone);
}

// How far local time is ahead of UTC at the moment `utc`.
std::int32_t OffsetAtUtc(const QDateTime& utc) {
    return static_cast<std::int32_t>(utc.toLocalTime().offsetFromUtc() / 60);
}

// The offset in force at the local time the pickers show. A time that the clock skips
// (the hour lost when summer time begins) takes the offset of the moment it would name in
// UTC, which is the offset on one side of the change.
std::int32_t OffsetAtLocal(QDate date, QTime time) {
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid() && local.time() == time && local.date() == date)
        return static_cast<std::int32_t>(local.offsetFromUtc() / 60);
    return OffsetAtUtc(QDateTime(date, time, Qt::UTC));
}

// The offset now, by the same clock as the model's reset values.
std::int32_t CurrentOffset() {
    const QDateTime now = ToQDateTime(CurrentUtcTime(), Qt::UTC);
    return now.isValid() ? OffsetAtUtc(now) : 0;
}

// The locale's short date format, with the year in four digits: a two-digit year typed
// into the picker would be put into the century of the date it replaces.
QString DateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(twoDigitYear, QStringLiteral("yyyy"));
    return format;
}

// The locale's short time format, with the seconds after the minutes where it has none.
QString TimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1Char('s')))
        return format;
    // The separator between the hours and the minutes also goes before the seconds.
    static const QRegularExpression hoursMinutes(QStringLiteral("[Hh]+([^Hhm]*)(m+)"));
    const QRegularExpressionMatch match = hoursMinutes.match(format);
    if (!match.hasMatch())
        return QStringLiteral("HH:mm:ss");
    const QString separator = match.captured(1).isEmpty() ? QStringLiteral(":") : match.captured(1);
    format.insert(match.capturedEnd(2), separator + QStringLiteral("ss"));
    return format;
}

// Comments keep the line breaks of the report files ("\r\n"); the box works with "\n".
QString CommentForBox(const std::u16string& comment) {
    QString text = ToQString(comment);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::u16string CommentForRecord(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(text);
}

QLineEdit* MakeNumberBox(QWidget* parent, const char* widest, const QString& name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString::fromLatin1(widest)) + 16);
    return box;
}

}  // namespace

CManualEntry::CManualEntry(CKestrionView& view, QWidget* parent)
    : QDialog(parent), view_(view), model_(view.Document(), view.Messages(), CurrentOffset()) {
    setWindowTitle(ToQString(kManualEntryTitle));

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(12);
    int row = 0;
    const auto addRow = [&](const char16_t* caption, const QString& name, QWidget* buddy,
                            QLayout* field) {
        auto* label = new QLabel(ToQString(caption), this);
        label->setObjectName(name);
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addLayout(field, row, 1);
        ++row;
        return label;
    };
    const auto single = [](QWidget* widget) {
        auto* box = new QHBoxLayout;
        box->addWidget(widget);
        return box;
    };

    identification_ = new QLineEdit(this);
    identification_->setObjectName(QStringLiteral("value1149"));
    addRow(kManualEntryIdentificationCaption, QStringLiteral("caption1149"), identification_,
           single(identification_));

    time_ = new QTimeEdit(this);
    time_->setObjectName(QStringLiteral("value1147"));
    time_->setDisplayFormat(TimeFormat(locale()));
    date_ = new QDateEdit(this);
    date_->setObjectName(QStringLiteral("value1148"));
    date_->setDisplayFormat(DateFormat(locale()));
    // Tab leaves a picker for the next box; its sections are reached by typing, by the
    // arrow keys or with the mouse.
    time_->installEventFilter(this);
    date_->installEventFilter(this);
    auto* when = new QHBoxLayout;
    when->addWidget(time_);
    when->addWidget(date_);
    when->addStretch(1);
    addRow(kManualEntryTimeCaption, QStringLiteral("caption1147"), time_, when);

    numbers_[kBoxX] = MakeNumberBox(this, kWidestPosition, QStringLiteral("value1088"));
    numbers_[kBoxY] = MakeNumberBox(this, kWidestPosition, QStringLiteral("value1089"));
    numbers_[kBoxDepth] = MakeNumberBox(this, kWidestPosition, QStringLiteral("value1090"));
    auto* position = new QHBoxLayout;
    position->setSpacing(4);
    const auto punctuation = [this](const char* text) {
        return new QLabel(QString::fromLatin1(text), this);
    };
    position->addWidget(punctuation("("));
    position->addWidget(numbers_[kBoxX], 1);
    position->addWidget(punctuation(","));
    position->addWidget(numbers_[kBoxY], 1);
    position->addWidget(punctuation(","));
    position->addWidget(numbers_[kBoxDepth], 1);
    position->addWidget(punctuation(")"));
    addRow(kManualEntryPositionCaption, QStringLiteral("caption1088"), numbers_[kBoxX], position);

    numbers_[kBoxValue] = MakeNumberBox(this, kWidestValue, QStringLiteral("value1091"));
    auto* value = new QHBoxLayout;
    value->addWidget(numbers_[kBoxValue]);
    value->addStretch(1);
    addRow(kManualEntryValueCaption, QStringLiteral("caption1091"), numbers_[kBoxValue], value);

    numbers_[kBoxSample] = MakeNumberBox(this, kWidestValue, QStringLiteral("value1097"));
    auto* sample = new QHBoxLayout;
    sample->addWidget(numbers_[kBoxSample]);
    sample->addStretch(1);
    sampleCaption_ = addRow(u"", QStringLiteral("caption1096"), numbers_[kBoxSample], sample);

    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName(QStringLiteral("value1150"));
    // Tab moves on like in every other box; Enter is "Next" (see eventFilter).
    comment_->setTabChangesFocus(true);
    comment_->setFixedHeight(comment_->fontMetrics().lineSpacing() * kCommentLines +
                             2 * comment_->frameWidth() +
                             static_cast<int>(2 * comment_->document()->documentMargin()));
    comment_->installEventFilter(this);
    auto* commentLabel = new QLabel(ToQString(kManualEntryCommentCaption), this);
    commentLabel->setObjectName(QStringLiteral("caption1150"));
    commentLabel->setBuddy(comment_);
    grid->addWidget(commentLabel, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(comment_, row, 1);

    // Next, Finish and Cancel in this order on every platform.
    next_ = new QPushButton(QStringLiteral("Next"), this);
    finish_ = new QPushButton(QStringLiteral("Finish"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    next_->setDefault(true);
    connect(next_, &QPushButton::clicked, this, [this] { Enter(false); });
    connect(finish_, &QPushButton::clicked, this, [this] { Enter(true); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(next_);
    buttons->addWidget(finish_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Top to bottom, then the buttons.
    QWidget* const order[] = {identification_,
                              time_,
                              date_,
                              numbers_[kBoxX],
                              numbers_[kBoxY],
                              numbers_[kBoxDepth],
                              numbers_[kBoxValue],
                              numbers_[kBoxSample],
                              comment_,
                              next_,
                              finish_,
                              cancel_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    ShowForm();
    identification_->setFocus(Qt::OtherFocusReason);
}

void CManualEntry::Run(CKestrionView& view, QWidget* parent) {
    // A pointer, not a stack object: closing the parent while the dialog runs deletes it.
    QPointer<CManualEntry> dialog = new CManualEntry(view, parent);
    dialog->exec();
    delete dialog.data();
}

void CManualEntry::ShowForm() {
    const structManualEntryForm& form = model_.Form();
    identification_->setText(ToQString(form.identification));
    const structDateTime& local = form.localTime;
    time_->setTime(QTime(local.hour, local.minute, local.second));
    date_->setDate(QDate(local.year, local.month, local.day));
    numbers_[kBoxX]->setText(ToQString(PositionFieldText(form.positionX)));
    numbers_[kBoxY]->setText(ToQString(PositionFieldText(form.positionY)));
    numbers_[kBoxDepth]->setText(ToQString(PositionFieldText(form.depth)));
    numbers_[kBoxValue]->setText(ToQString(PositionFieldText(form.value)));
    sampleCaption_->setText(ToQString(model_.SampleValueCaption()));
    numbers_[kBoxSample]->setEnabled(model_.SampleValueEnabled());
    numbers_[kBoxSample]->setText(ToQString(model_.SampleValueText()));
    comment_->setPlainText(CommentForBox(form.comment));
}

bool CManualEntry::ReadForm() {
    // Every number first: a refused box leaves the form as it was.
    std::array<double, kNumberBoxCount> values{};
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        QLineEdit* box = numbers_[i];
        if (!box->isEnabled())
            continue;
        const std::optional<double> value = ParsePositionField(FromQString(box->text()));
        if (!value) {
            view_.Messages().ShowMessage(kEnterNumberText, kDataExchangeCaption,
                                         MessageIcon::Warning, MessageButtons::Ok);
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
            return false;
        }
        values[i] = *value;
    }

    structManualEntryForm& form = model_.Form();
    form.identification = FromQString(identification_->text());
    form.comment = CommentForRecord(comment_->toPlainText());
    const QDate date = date_->date();
    const QTime time = time_->time();
    form.localTime = structDateTime{static_cast<std::uint16_t>(date.year()),
                                    static_cast<std::uint16_t>(date.month()),
                                    0,
                                    static_cast<std::uint16_t>(date.day()),
                                    static_cast<std::uint16_t>(time.hour()),
                                    static_cast<std::uint16_t>(time.minute()),
                                    static_cast<std::uint16_t>(time.second()),
                                    0};
    form.utcOffsetMinutes = OffsetAtLocal(date, QTime(time.hour(), time.minute(), time.second()));
    form.positionX = values[kBoxX];
    form.positionY = values[kBoxY];
    form.depth = values[kBoxDepth];
    form.value = values[kBoxValue];
    if (numbers_[kBoxSample]->isEnabled())
        form.sampleValue = values[kBoxSample];
    // The pickers of the next entry start at the current time, in the offset now in force.
    model_.SetCurrentUtcOffset(CurrentOffset());
    return true;
}

void CManualEntry::Enter(bool finish) {
    if (!ReadForm())
        return;
    const ManualEntryResult result = finish ? model_.Finish() : model_.Next();
    switch (result) {
        case ManualEntryResult::Added:
            view_.RecordsAdded();
            if (finish) {
                accept();
                return;
            }
            ShowForm();
            identification_->setFocus(Qt::OtherFocusReason);
            return;
        case ManualEntryResult::NoSampleValue:
            numbers_[kBoxSample]->setFocus(Qt::OtherFocusReason);
            numbers_[kBoxSample]->selectAll();
            return;
        case ManualEntryResult::InvalidTime:
            date_->setFocus(Qt::OtherFocusReason);
            return;
        case ManualEntryResult::ReportFull:
            // Nothing more fits: only Cancel is left to do.
            cancel_->setFocus(Qt::OtherFocusReason);
            return;
    }
}

bool CManualEntry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if ((watched == time_ || watched == date_) && tab &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    // In the comment box Enter is "Next" as everywhere else in the form; Ctrl+Enter or
    // Shift+Enter starts a new line.
    if (watched == comment_) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
                comment_->insertPlainText(QStringLiteral("\n"));
            else
                next_->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestrion
