// The manual entry dialog on the offscreen platform, driven through its widgets as the
// operator drives it: opened from the report window's start button, three entries typed and
// clicked in, saved with Ctrl+S and read back with `kestrion-cli info --json`; refused
// entries, Cancel and Escape, the tab order, and every text fitting its box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "acquisition/ReportCreation.h"
#include "acquisition/Sequencer.h"
#include "app/Documents.h"
#include "app/ManualEntry.h"
#include "app/RecordDialogs.h"
#include "core/Catalogues.h"
#include "platform/SystemTime.h"
#include "report/ReportDocument.h"
#include "ui/dialogs/ManualEntryDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion::testing {
namespace {

// --- reports ------------------------------------------------------------------------------

// A report made by the wizard for manual entry, with every column the entries fill.
structWizardData ManualEntryReport(std::int64_t correctionKind, double reference) {
    structWizardData wizard = DefaultNewReportSettings();
    wizard.mediumText = u"Manual Entry";
    wizard.mediumIndex = -2;
    wizard.correctionKind = correctionKind;
    wizard.correctionReference = reference;
    wizard.columns = kColumnSampleId | kColumnPosition | kColumnDepth | kColumnTime | kColumnDate |
                     kColumnRawValue | kColumnValue | kColumnSampleValue | kColumnFactor |
                     kColumnComment;
    wizard.graphKind = 0;
    return wizard;
}

// What a diameter-specific report makes of a typed value: the value corrected by the
// factor the correction rules give for the sample value.
double CorrectedValue(const CKestrionDoc& doc, double value, double sample) {
    CMeasurement record;
    record.SetValue(CGreat(value), MEAS_SUSCEPTIBILITY, kUnitSI, 0);
    record.SetCorrectionFactor(CorrectionFactor(doc.correctionKind, doc.correctionReference,
                                                CGreat(sample), doc.sharedSampleValue));
    return record.correctedValue.ToDouble();
}

// The UTC time of a local calendar time in the process's time zone, by the C library.
structDateTime LocalToUtcByC(const QDate& date, const QTime& time) {
    std::tm local{};
    local.tm_year = date.year() - 1900;
    local.tm_mon = date.month() - 1;
    local.tm_mday = date.day();
    local.tm_hour = time.hour();
    local.tm_min = time.minute();
    local.tm_sec = time.second();
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return structDateTime{static_cast<std::uint16_t>(utc.tm_year + 1900),
                          static_cast<std::uint16_t>(utc.tm_mon + 1),
                          0,
                          static_cast<std::uint16_t>(utc.tm_mday),
                          static_cast<std::uint16_t>(utc.tm_hour),
                          static_cast<std::uint16_t>(utc.tm_min),
                          static_cast<std::uint16_t>(utc.tm_sec),
                          0};
}

// The local calendar time of a UTC time, by the C library.
QDateTime UtcToLocalByC(const structDateTime& utc) {
    std::tm tm{};
    tm.tm_year = utc.year - 1900;
    tm.tm_mon = utc.month - 1;
    tm.tm_mday = utc.day;
    tm.tm_hour = utc.hour;
    tm.tm_min = utc.minute;
    tm.tm_sec = utc.second;
    const std::time_t t = timegm(&tm);
    std::tm local{};
    localtime_r(&t, &local);
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec));
}

std::string Text(const structDateTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
    return buffer;
}

// --- operator input -----------------------------------------------------------------------

QWidget* Focused() {
    return QApplication::focusWidget();
}

// Keys go where the keyboard focus is, as they do for the operator.
void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = Focused();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void Type(const QString& text) {
    QWidget* target = Focused();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClicks(target, text);
}

// Types a moment into a time or date picker whose first section is selected (as Tab leaves
// it): each section in full, which moves the picker on to the next one.
void TypeSections(QDateTimeEdit& edit, const QDateTime& value) {
    static const QRegularExpression section(QStringLiteral("d+|M+|y+|H+|h+|m+|s+|AP|ap|A|a"));
    const QString format = edit.displayFormat();
    const bool twelveHours = format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    QRegularExpressionMatchIterator it = section.globalMatch(format);
    while (it.hasNext()) {
        QString token = it.next().captured();
        // Single-letter sections are typed with their leading zero, so that each one is full.
        if (token.size() == 1 && QStringLiteral("dMHhms").contains(token))
            token += token;
        QString piece;
        if ((token.startsWith(QLatin1Char('h')) || token.startsWith(QLatin1Char('H'))) &&
            twelveHours)
            piece = edit.locale().toString(value, QStringLiteral("hh AP")).left(2);
        else
            piece = edit.locale().toString(value, token);
        QTest::keyClicks(&edit, piece);
    }
}

// Clicks into a text box and types over what it holds.
void ClickAndType(QLineEdit& box, const QString& text) {
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, box.rect().center());
    ASSERT_TRUE(box.hasFocus()) << box.objectName().toStdString();
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
}

// Clicks the report window's start button; `script` runs on the dialog it opens. A
// script that leaves the dialog open fails the test and the dialog is cancelled, so that
// a fault never hangs the run.
bool StartManualEntry(CKestrionView& view, const std::function<void(CManualEntry&)>& script) {
    bool opened = false;
    // A timer of this call's own: it goes with the call even when no dialog opened.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CManualEntry*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        opened = true;
        // The window manager's part: the new window takes the keyboard.
        if (!WaitFor([&] { return QApplication::activeWindow() == dialog; }, 1000)) {
            dialog->activateWindow();
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000));
        }
        script(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->reject();
        }
    });
    timer.start(0);
    QTest::mouseClick(view.CommandButton(kIdStartMeasurement), Qt::LeftButton);
    return opened;
}

// Message boxes recorded; the sample value question answered from a list (closed when the
// list is empty).
class CScriptedMessages final : public IOperatorMessages {
public:
    std::vector<ShownBox> shown;
    std::vector<structValueQuestion> questions;
    std::deque<std::optional<double>> answers;

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon, buttons});
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion& question) override {
        questions.push_back(question);
        if (answers.empty())
            return false;
        const std::optional<double> answer = answers.front();
        answers.pop_front();
        if (!answer)
            return false;
        question.value = *answer;
        return true;
    }
};

// A report window of its own (no main frame) on a report made for manual entry.
struct LoneView {
    explicit LoneView(std::int64_t correctionKind, double reference = 36.0) {
        CreateReportFromWizard(ManualEntryReport(correctionKind, reference), doc);
        doc.SetModifiedFlag(false);
        view = std::make_unique<CKestrionView>(doc, messages);
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    CKestrionDoc doc;
    CScriptedMessages messages;
    std::unique_ptr<CKestrionView> view;
};

// The sample value box at its reset value in a report with a specific correction: 0, which
// has the value asked for, written as the model writes it.
void ExpectSampleToBeAskedFor(CManualEntry& dialog) {
    const QLineEdit* box = dialog.Box(CManualEntry::kBoxSample);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(dialog.Model().Form().sampleValue, 0.0);
    EXPECT_EQ(box->text(), ToQString(dialog.Model().SampleValueText()));
    EXPECT_EQ(ParsePositionField(FromQString(box->text())), 0.0) << box->text().toStdString();
}

// Fills the form with a complete entry through the widgets' texts.
void FillValid(CManualEntry& dialog) {
    dialog.IdentificationBox()->setText(QStringLiteral("Core"));
    dialog.Box(CManualEntry::kBoxX)->setText(QStringLiteral("1"));
    dialog.Box(CManualEntry::kBoxY)->setText(QStringLiteral("2"));
    dialog.Box(CManualEntry::kBoxDepth)->setText(QStringLiteral("3"));
    dialog.Box(CManualEntry::kBoxValue)->setText(QStringLiteral("0.001"));
    dialog.Box(CManualEntry::kBoxSample)->setText(QStringLiteral("30"));
}

// --- the start button ---------------------------------------------------------------------

TEST(ManualEntryStartButton, ReadsEnterMeasurementOnlyForAManualEntryReport) {
    struct Case {
        const char* medium;
        const char* caption;
        bool enabled;
    };
    const Case cases[] = {
        {"Manual Entry", "Enter Measurement", true},
        {"", "Select Meter", false},
        {"TQ6 Via USB", "Select Meter", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medium);
        CKestrionDoc doc;
        structWizardData wizard = ManualEntryReport(kCorrectionNone, 0.0);
        wizard.mediumText = FromUtf8(c.medium);
        CreateReportFromWizard(wizard, doc);
        CScriptedMessages messages;
        CKestrionView view(doc, messages);
        view.resize(800, 500);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QPushButton* start = view.CommandButton(kIdStartMeasurement);
        EXPECT_EQ(start->text(), c.caption);
        EXPECT_TRUE(start->isVisible());
        EXPECT_EQ(start->isEnabled(), c.enabled);
        // The whole caption fits the button.
        EXPECT_GE(start->width(), start->fontMetrics().horizontalAdvance(start->text()));
    }
}

// --- three entries, saved and read back ---------------------------------------------------

struct TypedEntry {
    QString name;
    QDate date;
    QTime time;
    double x, y, depth;
    double value;
    double sample;
    QString comment;  // as stored, with the report's line breaks
};

TEST(ManualEntryDlg, ThreeEntriesTypedAndClickedAreSavedAsTheCommandLineReadsThem) {
    // The clock the pickers are reset from: 10 March 2024, 22:30:15.678 UTC.
    const structDateTime now{2024, 3, 0, 10, 22, 30, 15, 678};
    ScopedUtcClock clock([now] { return now; });
    const QDateTime nowLocal = UtcToLocalByC(now);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("manual.ksr"));
    {
        CKestrionDoc made;
        CreateReportFromWizard(ManualEntryReport(kCorrectionDiameter, 36.0), made);
        CRecordingMessages quiet;
        ASSERT_TRUE(made.OnSaveDocument(FromQString(path), quiet));
    }

    MeterlessFrame f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    CChildFrame* child = f.frame.OpenFile(path);
    ASSERT_NE(child, nullptr);
    CKestrionView& view = child->View();
    CKestrionDoc& doc = child->Document();
    ASSERT_EQ(doc.correctionKind, kCorrectionDiameter);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("manual.ksr"));
    QPushButton* start = view.CommandButton(kIdStartMeasurement);
    EXPECT_EQ(start->text(), QStringLiteral("Enter Measurement"));
    EXPECT_TRUE(start->isEnabled());

    const TypedEntry entries[] = {
        // Typed with the keyboard alone; Enter in the comment box is "Next".
        {QStringLiteral("Core A"), QDate(2024, 6, 11), QTime(9, 15, 30), 1.5, 2.0, 0.25, 2.5e-3,
         30.0, QStringLiteral("first")},
        // Clicked in: the pickers keep the reset time, X and Y the first entry's place.
        {QStringLiteral("Core B"), nowLocal.date(), nowLocal.time(), 1.5, 2.0, 0.75, -4e-5, 36.0,
         QStringLiteral("two\r\nlines")},
        // The keyboard again, to the Finish button: the last second of the year.
        {QStringLiteral("Core C"), QDate(2024, 12, 31), QTime(23, 59, 59), 3.0, 0.5, 1.25, 0.0125,
         18.0, QString()},
    };
    const auto number = [](double v) { return QString::number(v, 'g', 15); };

    const bool opened = StartManualEntry(view, [&](CManualEntry& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manual Entry"));
        EXPECT_EQ(dialog.SampleCaption()->text(), QStringLiteral("Diameter of the core in mm:"));
        EXPECT_FALSE(start->isEnabled()) << "no second dialog while this one is open";
        // It opens at the reset values, the pickers at the local time of the clock.
        EXPECT_EQ(Focused(), dialog.IdentificationBox());
        EXPECT_EQ(dialog.TimeBox()->time(), nowLocal.time());
        EXPECT_EQ(dialog.DateBox()->date(), nowLocal.date());
        for (auto box : {CManualEntry::kBoxX, CManualEntry::kBoxY, CManualEntry::kBoxDepth,
                         CManualEntry::kBoxValue})
            EXPECT_EQ(dialog.Box(box)->text(), QStringLiteral("0")) << box;
        ExpectSampleToBeAskedFor(dialog);

        // 1: keyboard only.
        const TypedEntry& a = entries[0];
        Type(a.name);
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), dialog.TimeBox());
        TypeSections(*dialog.TimeBox(), QDateTime(a.date, a.time));
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), dialog.DateBox());
        TypeSections(*dialog.DateBox(), QDateTime(a.date, a.time));
        EXPECT_EQ(dialog.TimeBox()->time(), a.time);
        EXPECT_EQ(dialog.DateBox()->date(), a.date);
        for (double v : {a.x, a.y, a.depth, a.value, a.sample}) {
            Key(Qt::Key_Tab);
            Type(number(v));
        }
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), dialog.CommentBox());
        Type(a.comment);
        Key(Qt::Key_Return);

        // Added and shown at once; the form is reset for the next sample.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(view.Model().RowCount(), 1);
        EXPECT_EQ(child->windowTitle(), QStringLiteral("manual.ksr *"));
        EXPECT_EQ(Focused(), dialog.IdentificationBox());
        EXPECT_TRUE(dialog.IdentificationBox()->text().isEmpty());
        EXPECT_TRUE(dialog.CommentBox()->toPlainText().isEmpty());
        EXPECT_EQ(dialog.Box(CManualEntry::kBoxValue)->text(), QStringLiteral("0"));
        ExpectSampleToBeAskedFor(dialog);
        EXPECT_EQ(dialog.TimeBox()->time(), nowLocal.time());
        EXPECT_EQ(dialog.DateBox()->date(), nowLocal.date());
        // The position and depth stay those of the record just added.
        EXPECT_EQ(dialog.Box(CManualEntry::kBoxX)->text(), QStringLiteral("1.5"));
        EXPECT_EQ(dialog.Box(CManualEntry::kBoxY)->text(), QStringLiteral("2"));
        EXPECT_EQ(dialog.Box(CManualEntry::kBoxDepth)->text(), QStringLiteral("0.25"));

        // 2: the mouse, a line break in the comment with Ctrl+Enter.
        const TypedEntry& b = entries[1];
        ClickAndType(*dialog.IdentificationBox(), b.name);
        ClickAndType(*dialog.Box(CManualEntry::kBoxDepth), number(b.depth));
        ClickAndType(*dialog.Box(CManualEntry::kBoxValue), number(b.value));
        ClickAndType(*dialog.Box(CManualEntry::kBoxSample), number(b.sample));
        QPlainTextEdit* comment = dialog.CommentBox();
        QTest::mouseClick(comment->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        ASSERT_EQ(Focused(), comment);
        Type(QStringLiteral("two"));
        Key(Qt::Key_Return, Qt::ControlModifier);
        Type(QStringLiteral("lines"));
        EXPECT_EQ(comment->toPlainText(), QStringLiteral("two\nlines"));
        QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
        EXPECT_EQ(view.Model().RowCount(), 2);

        // 3: the keyboard, Tab to "Finish" and Space.
        const TypedEntry& c = entries[2];
        ASSERT_EQ(Focused(), dialog.IdentificationBox());
        Type(c.name);
        Key(Qt::Key_Tab);
        TypeSections(*dialog.TimeBox(), QDateTime(c.date, c.time));
        Key(Qt::Key_Tab);
        TypeSections(*dialog.DateBox(), QDateTime(c.date, c.time));
        for (double v : {c.x, c.y, c.depth, c.value, c.sample}) {
            Key(Qt::Key_Tab);
            Type(number(v));
        }
        Key(Qt::Key_Tab);  // the comment stays empty
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), dialog.NextButton());
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), dialog.FinishButton());
        Key(Qt::Key_Space);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Enter Measurement"));

    // The table: three records, corrected as the diameter correction has it.
    ASSERT_EQ(view.Model().RowCount(), 3);
    std::map<QString, CMeasurement> byName;
    for (const std::int64_t id : view.Model().DisplayList()) {
        CMeasurement record;
        ASSERT_EQ(doc.store.GetRecord(id, record), kStoreOk);
        byName[ToQString(record.name)] = record;
    }
    for (const TypedEntry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        ASSERT_EQ(byName.count(e.name), 1u);
        const CMeasurement& record = byName.at(e.name);
        const double corrected = CorrectedValue(doc, e.value, e.sample);
        EXPECT_NE(corrected, e.value) << "the correction changed nothing";
        EXPECT_NEAR(record.correctedValue.ToDouble(), corrected, std::abs(corrected) * 1e-12);
        EXPECT_EQ(record.sampleValue.ToDouble(), e.sample);
    }

    // Ctrl+S, and the command line reads what was typed. (The window manager's part: the
    // frame takes the keyboard back from the closed dialog.)
    EXPECT_EQ(child->windowTitle(), QStringLiteral("manual.ksr *"));
    f.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("manual.ksr"));

    QProcess cli;
    cli.start(QStringLiteral(KESTRION_CLI_PATH),
              {QStringLiteral("info"), path, QStringLiteral("--json")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonObject report =
        QJsonDocument::fromJson(cli.readAllStandardOutput(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_TRUE(report.value(QStringLiteral("accepted")).toBool());
    const QJsonArray records = report.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 3);
    std::map<QString, QJsonObject> saved;
    for (const QJsonValue& record : records)
        saved[record.toObject().value(QStringLiteral("name")).toString()] = record.toObject();

    const auto great = [](const QJsonValue& value) {
        CGreat g;
        g.mantissa = value.toObject().value(QStringLiteral("mantissa")).toDouble();
        g.exponent = static_cast<std::int32_t>(
            value.toObject().value(QStringLiteral("exponent")).toInteger());
        return g.ToDouble();
    };
    const auto time = [](const QJsonValue& value) {
        const QJsonObject t = value.toObject();
        const auto field = [&](const char* name) {
            return static_cast<std::uint16_t>(t.value(QLatin1String(name)).toInt());
        };
        return structDateTime{field("year"),   field("month"),      field("dayOfWeek"),
                              field("day"),    field("hour"),       field("minute"),
                              field("second"), field("millisecond")};
    };
    for (const TypedEntry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        ASSERT_EQ(saved.count(e.name), 1u);
        const QJsonObject& r = saved.at(e.name);
        EXPECT_EQ(r.value(QStringLiteral("comment")).toString(), e.comment);
        EXPECT_DOUBLE_EQ(great(r.value(QStringLiteral("positionX"))), e.x);
        EXPECT_DOUBLE_EQ(great(r.value(QStringLiteral("positionY"))), e.y);
        EXPECT_DOUBLE_EQ(great(r.value(QStringLiteral("depth"))), e.depth);
        EXPECT_NEAR(great(r.value(QStringLiteral("measuredValue"))), e.value,
                    std::abs(e.value) * 1e-12);
        const double corrected = CorrectedValue(doc, e.value, e.sample);
        EXPECT_NEAR(great(r.value(QStringLiteral("correctedValue"))), corrected,
                    std::abs(corrected) * 1e-12);
        EXPECT_DOUBLE_EQ(great(r.value(QStringLiteral("sampleValue"))), e.sample);
        EXPECT_DOUBLE_EQ(great(r.value(QStringLiteral("correctionReference"))), 36.0);
        EXPECT_EQ(r.value(QStringLiteral("correctionKind")).toInt(), kCorrectionDiameter);
        EXPECT_EQ(r.value(QStringLiteral("unitCode")).toInt(), kUnitSI);
        // Stored in UTC: the typed local time moved by the zone's offset at that moment.
        // (The file keeps no day of the week for a record.)
        EXPECT_EQ(Text(time(r.value(QStringLiteral("time")))), Text(LocalToUtcByC(e.date, e.time)));
    }
    // The clicked entry kept the reset time: the clock's own UTC second.
    EXPECT_EQ(Text(time(saved.at(entries[1].name).value(QStringLiteral("time")))),
              "2024-03-10 22:30:15.000");
}

// The process's time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Opened in winter, an entry typed for a summer day is stored with the summer offset, and
// the other way round.
TEST(ManualEntryDlg, TypedTimeIsStoredWithTheOffsetInForceOnItsDate) {
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Vienna")))
        GTEST_SKIP() << "no time zone data";
    const ScopedTimeZone vienna("Europe/Vienna");
    struct Case {
        structDateTime now;  // UTC
        QDate date;
        QTime time;
        const char* utc;
    };
    const Case cases[] = {
        {{2024, 1, 0, 15, 12, 0, 0, 0},
         QDate(2024, 7, 1),
         QTime(8, 0, 0),
         "2024-07-01 06:00:00.000"},
        {{2024, 7, 0, 15, 12, 0, 0, 0},
         QDate(2024, 1, 1),
         QTime(0, 30, 5),
         "2023-12-31 23:30:05.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        const structDateTime now = c.now;
        ScopedUtcClock clock([now] { return now; });
        LoneView w(kCorrectionNone);
        const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
            // The pickers open at the local time of the clock: noon UTC is 13:00 in winter
            // and 14:00 in summer.
            EXPECT_EQ(dialog.TimeBox()->time(), QTime(now.month == 1 ? 13 : 14, 0, 0));
            Type(QStringLiteral("Vienna"));
            Key(Qt::Key_Tab);
            TypeSections(*dialog.TimeBox(), QDateTime(c.date, c.time));
            Key(Qt::Key_Tab);
            TypeSections(*dialog.DateBox(), QDateTime(c.date, c.time));
            // Enter in a picker is "Next" too.
            ASSERT_EQ(Focused(), dialog.DateBox());
            Key(Qt::Key_Return);
            EXPECT_EQ(w.doc.store.Count(), 1);
            Key(Qt::Key_Escape);
        });
        ASSERT_TRUE(opened);
        ASSERT_EQ(w.view->Model().RowCount(), 1);
        CMeasurement record;
        ASSERT_EQ(w.doc.store.GetRecord(w.view->Model().IdAt(0), record), kStoreOk);
        EXPECT_EQ(Text(record.time), c.utc);
    }
}

// --- refusals -----------------------------------------------------------------------------

TEST(ManualEntryDlg, RefusedEntryKeepsTheDialogOpenOnTheOffendingBoxAndAddsNothing) {
    struct Case {
        const char* name;
        CManualEntry::NumberBox box;
        const char* text;
        const char16_t* message;  // null: no message box
        bool asked;               // the sample value question was asked (and closed)
    };
    const Case cases[] = {
        {"value not a number", CManualEntry::kBoxValue, "1e-3x", kEnterNumberText, false},
        {"depth left empty", CManualEntry::kBoxDepth, "", kEnterNumberText, false},
        {"sample value left empty", CManualEntry::kBoxSample, " ", kEnterNumberText, false},
        {"sample value 0, its question closed", CManualEntry::kBoxSample, "0", nullptr, true},
        {"negative sample value, its question closed", CManualEntry::kBoxSample, "-5", nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoneView w(kCorrectionDiameter);
        const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
            FillValid(dialog);
            QLineEdit* spoiled = dialog.Box(c.box);
            spoiled->setText(QString::fromLatin1(c.text));
            dialog.IdentificationBox()->setFocus();
            Key(Qt::Key_Return);

            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(Focused(), spoiled);
            EXPECT_EQ(w.doc.store.Count(), 0);
            EXPECT_FALSE(w.doc.IsModified());
            EXPECT_EQ(w.view->Model().RowCount(), 0);
            if (c.message != nullptr) {
                ASSERT_EQ(w.messages.shown.size(), 1u);
                EXPECT_EQ(w.messages.shown[0].text, c.message);
                EXPECT_EQ(w.messages.shown[0].caption, kDataExchangeCaption);
                // Selected, to be typed over.
                EXPECT_EQ(spoiled->selectedText(), spoiled->text());
            } else {
                EXPECT_TRUE(w.messages.shown.empty());
            }
            ASSERT_EQ(w.messages.questions.size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(w.messages.questions[0].label, u"Diameter of the core in mm:");
                EXPECT_EQ(w.messages.questions[0].upper, 36.0);
            }
            // Nothing was lost: the form still holds what was typed.
            EXPECT_EQ(dialog.IdentificationBox()->text(), QStringLiteral("Core"));
            EXPECT_EQ(spoiled->text(), QString::fromLatin1(c.text));

            // "Finish" is refused the same way and keeps the dialog open.
            QTest::mouseClick(dialog.FinishButton(), Qt::LeftButton);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(w.doc.store.Count(), 0);
            Key(Qt::Key_Escape);
            EXPECT_FALSE(dialog.isVisible());
        });
        ASSERT_TRUE(opened);
        EXPECT_EQ(w.doc.store.Count(), 0);
    }
}

TEST(ManualEntryDlg, AnsweredSampleQuestionGivesTheEntryItsSampleValue) {
    LoneView w(kCorrectionDiameter);
    w.messages.answers.push_back(24.0);
    const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
        FillValid(dialog);
        dialog.Box(CManualEntry::kBoxSample)->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
        EXPECT_EQ(w.messages.questions.size(), 1u);
        EXPECT_EQ(w.doc.store.Count(), 1);
        // The next entry starts without a sample value again.
        ExpectSampleToBeAskedFor(dialog);
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(w.view->Model().RowCount(), 1);
    CMeasurement record;
    ASSERT_EQ(w.doc.store.GetRecord(w.view->Model().IdAt(0), record), kStoreOk);
    EXPECT_EQ(record.sampleValue.ToDouble(), 24.0);
    EXPECT_NEAR(record.correctedValue.ToDouble(), CorrectedValue(w.doc, 0.001, 24.0), 1e-15);
}

TEST(ManualEntryDlg, FullReportRefusesTheEntryAndKeepsTheDialog) {
    LoneView w(kCorrectionNone);
    for (std::int64_t i = 0; i < CMeasurementStore::kMaxRecords; ++i) {
        CMeasurement record;
        record.SetValue(CGreat(1e-6), MEAS_SUSCEPTIBILITY, kUnitSI, 0);
        record.time = structDateTime{2024, 1, 0, 1, 0, 0, 0, 0};
        ASSERT_GT(w.doc.AddMeasurement(record), 0);
    }
    w.doc.SetModifiedFlag(false);
    w.view->RecordsAdded();
    const std::int64_t rows = w.view->Model().RowCount();
    const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
        FillValid(dialog);
        Key(Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(w.messages.shown.size(), 1u);
        EXPECT_EQ(w.messages.shown[0].caption, kManualEntryFullCaption);
        EXPECT_EQ(Focused(), dialog.CancelButton());
        Key(Qt::Key_Space);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(w.doc.store.Count(), CMeasurementStore::kMaxRecords);
    EXPECT_EQ(w.view->Model().RowCount(), rows);
}

// --- leaving ------------------------------------------------------------------------------

TEST(ManualEntryDlg, CancelAndEscapeKeepWhatNextAddedAndAddNothingMore) {
    struct Case {
        const char* name;
        bool escape;  // else the Cancel button
    };
    for (const Case& c : {Case{"Cancel", false}, Case{"Escape in the time picker", true}}) {
        SCOPED_TRACE(c.name);
        LoneView w(kCorrectionDiameter);
        const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
            FillValid(dialog);
            QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
            ASSERT_EQ(w.doc.store.Count(), 1);
            // A second entry, complete but not confirmed.
            FillValid(dialog);
            dialog.IdentificationBox()->setText(QStringLiteral("Not this one"));
            if (c.escape) {
                dialog.TimeBox()->setFocus();
                Key(Qt::Key_Escape);
            } else {
                QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            }
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        });
        ASSERT_TRUE(opened);
        ASSERT_EQ(w.doc.store.Count(), 1);
        EXPECT_EQ(w.view->Model().RowCount(), 1);
        EXPECT_TRUE(w.doc.IsModified());
        CMeasurement record;
        ASSERT_EQ(w.doc.store.GetRecord(w.view->Model().IdAt(0), record), kStoreOk);
        EXPECT_EQ(record.name, u"Core");
        // The button is ready for the next run.
        EXPECT_TRUE(w.view->CommandButton(kIdStartMeasurement)->isEnabled());
    }
}

// --- the form -----------------------------------------------------------------------------

TEST(ManualEntryDlg, TabGoesTopToBottomAndTheSampleBoxFollowsTheCorrection) {
    struct Case {
        std::int64_t correctionKind;
        const char* caption;
        bool sampleEnabled;
    };
    const Case cases[] = {
        {kCorrectionDiameter, "Diameter of the core in mm:", true},
        {kCorrectionVolume, "Volume of the sample in ml:", true},
        {kCorrectionNone, "No correction selected:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        LoneView w(c.correctionKind, 10.0);
        const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
            EXPECT_EQ(dialog.SampleCaption()->text(), c.caption);
            QLineEdit* sample = dialog.Box(CManualEntry::kBoxSample);
            EXPECT_EQ(sample->isEnabled(), c.sampleEnabled);
            if (c.sampleEnabled)
                ExpectSampleToBeAskedFor(dialog);
            else
                EXPECT_TRUE(sample->text().isEmpty());

            std::vector<QWidget*> expected = {
                dialog.TimeBox(),
                dialog.DateBox(),
                dialog.Box(CManualEntry::kBoxX),
                dialog.Box(CManualEntry::kBoxY),
                dialog.Box(CManualEntry::kBoxDepth),
                dialog.Box(CManualEntry::kBoxValue),
            };
            if (c.sampleEnabled)
                expected.push_back(sample);
            for (QWidget* widget : {static_cast<QWidget*>(dialog.CommentBox()),
                                    static_cast<QWidget*>(dialog.NextButton()),
                                    static_cast<QWidget*>(dialog.FinishButton()),
                                    static_cast<QWidget*>(dialog.CancelButton()),
                                    static_cast<QWidget*>(dialog.IdentificationBox())})
                expected.push_back(widget);
            ASSERT_EQ(Focused(), dialog.IdentificationBox());
            for (QWidget* next : expected) {
                Key(Qt::Key_Tab);
                EXPECT_EQ(Focused(), next) << next->objectName().toStdString();
            }
            // A Tab typed into the comment moves on instead.
            EXPECT_TRUE(dialog.CommentBox()->toPlainText().isEmpty());

            // Without a specific correction the entry carries -1 and the factor 1.
            FillValid(dialog);
            dialog.Box(CManualEntry::kBoxSample)->setText(QStringLiteral("5"));
            QTest::mouseClick(dialog.FinishButton(), Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible());
        });
        ASSERT_TRUE(opened);
        ASSERT_EQ(w.doc.store.Count(), 1);
        CMeasurement record;
        ASSERT_EQ(w.doc.store.GetRecord(w.view->Model().IdAt(0), record), kStoreOk);
        EXPECT_EQ(record.sampleValue.ToDouble(), c.sampleEnabled ? 5.0 : -1.0);
        if (!c.sampleEnabled) {
            EXPECT_EQ(record.correctionFactor.ToDouble(), 1.0);
        }
    }
}

// --- looks --------------------------------------------------------------------------------

TEST(ManualEntryDlg, EveryTextFitsItsBox) {
    LoneView w(kCorrectionVolume, 10.0);
    const auto shoot = [](QWidget& dialog, const char* name) {
        SaveDialogShot(dialog, QString::fromLatin1(name));
    };
    const bool opened = StartManualEntry(*w.view, [&](CManualEntry& dialog) {
        shoot(dialog, "manual-entry-opened");
        // The longest texts the boxes are made for.
        dialog.IdentificationBox()->setText(QStringLiteral("Borehole 17 / B / 12.50 m"));
        for (auto box : {CManualEntry::kBoxX, CManualEntry::kBoxY, CManualEntry::kBoxDepth})
            dialog.Box(box)->setText(QStringLiteral("4294967295.125"));
        dialog.Box(CManualEntry::kBoxValue)->setText(QStringLiteral("-1.23456789012345e-100"));
        dialog.Box(CManualEntry::kBoxSample)->setText(QStringLiteral("-1.23456789012345e-100"));
        dialog.DateBox()->setDate(QDate(2024, 12, 28));
        dialog.TimeBox()->setTime(QTime(23, 58, 58));
        dialog.CommentBox()->setPlainText(QStringLiteral("Layer of dark clay"));

        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->contentsRect().width(),
                      label->fontMetrics().horizontalAdvance(label->text()));
        }
        for (const QLineEdit* box : dialog.findChildren<QLineEdit*>()) {
            SCOPED_TRACE(box->objectName().toStdString() + " " + box->text().toStdString());
            // The text area: the box (or its picker) less its frame and Qt's 2 px inner
            // margin on each side.
            const QWidget* outer = box->parentWidget() == &dialog ? box : box->parentWidget();
            const int frame =
                outer->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, outer);
            int room = outer->width() - 2 * frame - 4;
            if (outer != box)  // the picker's arrows
                room = box->width() - 4;
            EXPECT_GE(room, box->fontMetrics().horizontalAdvance(box->text()));
        }
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
        }
        shoot(dialog, "manual-entry-long-texts");
        Key(Qt::Key_Escape);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(w.doc.store.Count(), 0);
}

}  // namespace
}  // namespace kestrion::testing
