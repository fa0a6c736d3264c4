// Report files in report windows, checked against what kestrion-cli reads from the same
// files: which files open, the summary and the column headers a window shows, an in-place
// rename saved with Ctrl+S, and Delete Selected on a full report of 65,534 records.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/ReportViewLayout.h"
#include "app/ReportViewModel.h"
#include "core/Catalogues.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/ReportTestSupport.h"
#include "support/ScopedSerialPorts.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"
#include "ui/view/ReportFonts.h"

namespace kestrion::testing {
namespace {

// The captions of the open outcomes the operator is told of.
constexpr char16_t kOpenFailedCaption[] = u"FILE OPEN ERROR!";
constexpr char16_t kRepairedCaption[] = u"ARCHIVE LOAD ERROR!";

QDir FixtureDir() {
    return QDir(QDir(QStringLiteral(KESTRION_TEST_DATA)).filePath(QStringLiteral("reports")));
}

QStringList FixturePaths() {
    const QDir dir = FixtureDir();
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.ksr")}, QDir::Files, QDir::Name))
        paths << dir.absoluteFilePath(name);
    return paths;
}

// --- the command line ----------------------------------------------------------------------

struct CliResult {
    int code = -1;  // -1: it did not end normally
    QByteArray out;
    QString err;
};

CliResult RunCli(const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(KESTRION_CLI_PATH), args);
    CliResult result;
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        cli.waitForFinished();
        return result;
    }
    if (cli.exitStatus() == QProcess::NormalExit)
        result.code = cli.exitCode();
    result.out = cli.readAllStandardOutput();
    result.err = QString::fromUtf8(cli.readAllStandardError());
    return result;
}

// Why the command line refused `path`: its one line "kestrion-cli: PATH: REASON".
QString CliReason(const CliResult& run, const QString& path) {
    const QString line = run.err.trimmed();
    const QString prefix = QStringLiteral("kestrion-cli: ") + path + QStringLiteral(": ");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
}

QJsonObject InfoJson(const QString& path) {
    const CliResult run = RunCli({QStringLiteral("info"), path, QStringLiteral("--json")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(run.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return json.object();
}

// The records of `info --json` by identifier.
std::map<std::int64_t, QJsonObject> RecordsById(const QJsonObject& report) {
    std::map<std::int64_t, QJsonObject> records;
    for (const QJsonValue& record : report.value(QStringLiteral("records")).toArray()) {
        const QJsonObject object = record.toObject();
        records[object.value(QStringLiteral("recordId")).toInteger()] = object;
    }
    return records;
}

std::string Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The value `info` prints after "LABEL " on a line of its own; null when no line has it.
QString InfoValue(const QString& info, const QString& label) {
    const QString start = label + QLatin1Char(' ');
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            return line.mid(start.size());
    return QString();
}

// --- the window ----------------------------------------------------------------------------

const structColumnSlot* SlotOf(const CKestrionView& view, std::int64_t bit) {
    for (const structColumnSlot& slot : view.ColumnSlots())
        if (slot.bit == bit)
            return &slot;
    return nullptr;
}

QPoint HeaderPoint(const CKestrionView& view, std::int64_t bit) {
    const structColumnSlot* slot = SlotOf(view, bit);
    EXPECT_NE(slot, nullptr) << "no column " << bit;
    if (slot == nullptr)
        return {};
    return {(slot->rect.left + slot->rect.right) / 2, (slot->rect.top + slot->rect.bottom) / 2};
}

QPoint CellPoint(CKestrionView& view, std::int64_t row, std::int64_t bit) {
    const structColumnSlot* slot = SlotOf(view, bit);
    const structViewRect r = RowRect(view.Layout(), view.Model().FirstVisibleRow(), row);
    EXPECT_NE(slot, nullptr) << "no column " << bit;
    EXPECT_GT(r.Height(), 0) << "row " << row << " is not on screen";
    if (slot == nullptr)
        return {};
    return {(slot->rect.left + slot->rect.right) / 2, r.top + kReportRowHeight / 2};
}

// What a real double-click delivers: a press and release, then the double-click.
void DoubleClick(QWidget& widget, QPoint at) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Types `text` into `widget`. keyClicks sends Latin-1 characters only; a letter beyond
// them goes as the text of a key the keyboard has no code for, as an input method sends it.
void Type(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x100)
            QTest::keyClick(&widget, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The summary panel's lines are what `info` prints under the same labels; the file path
// line (which `info` does not print) is the report's folder, shortened at its start.
void ExpectSummaryOfTheCommandLine(const CKestrionDoc& document, const QString& info,
                                   const QString& path) {
    const structSummaryLines summary = SummaryLines(document);
    std::vector<structSummaryLine> lines = summary.left;
    lines.insert(lines.end(), summary.right.begin(), summary.right.end());
    for (const char16_t* label :
         {u"Report author:", u"Report creation:", u"Report last modification:", u"Report type:",
          u"Measurement type:"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const structSummaryLine& l) { return l.label == label; }))
            << "the summary has no line " << ToUtf8(label);
    }
    for (const structSummaryLine& line : lines) {
        const QString label = ToQString(line.label);
        const QString value = ToQString(line.value);
        SCOPED_TRACE(label.toStdString());
        if (line.label == u"Report file path:") {
            const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
            ASSERT_FALSE(value.isEmpty());
            if (value.startsWith(QStringLiteral("...")))
                EXPECT_TRUE(folder.endsWith(value.mid(3))) << value.toStdString();
            else
                EXPECT_EQ(value, folder);
            continue;
        }
        const QString printed = InfoValue(info, label);
        EXPECT_FALSE(printed.isNull()) << "info prints no line " << label.toStdString();
        EXPECT_EQ(value, printed);
    }
}

// --- opening each fixture ------------------------------------------------------------------

enum class Verdict { Clean, Repaired, Refused };

TEST(ReportFiles, FixturesOpenWithTheCommandLinesSummaryOrAreRefusedLikeThere) {
    const QStringList paths = FixturePaths();
    ASSERT_FALSE(paths.isEmpty());
    MeterlessFrame f;
    struct Shown {
        CChildFrame* child;
        QString path;
        QString info;
    };
    std::vector<Shown> shown;
    bool anyRefused = false;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        SCOPED_TRACE(name.toStdString());
        f.boxes.shown.clear();

        // The command line's verdict: `info --json` reads the file or fails; a file it reads
        // without accepting it has content only when `stats` (which needs the records)
        // reads it too.
        Verdict verdict = Verdict::Refused;
        QString reason;
        QJsonObject report;
        const CliResult json = RunCli({QStringLiteral("info"), path, QStringLiteral("--json")});
        if (json.code == 0) {
            report = QJsonDocument::fromJson(json.out).object();
            ASSERT_FALSE(report.isEmpty()) << json.out.left(200).toStdString();
            if (report.value(QStringLiteral("accepted")).toBool()) {
                verdict = Verdict::Clean;
            } else {
                const CliResult stats = RunCli({QStringLiteral("stats"), path});
                ASSERT_TRUE(stats.code == 0 || stats.code == 1) << stats.err.toStdString();
                if (stats.code == 0) {
                    verdict = Verdict::Repaired;
                    reason = report.value(QStringLiteral("loadError")).toString();
                } else {
                    reason = CliReason(stats, path);
                }
            }
        } else {
            ASSERT_EQ(json.code, 1)
                << "the command line did not end normally: " << json.err.toStdString();
            reason = CliReason(json, path);
        }

        CChildFrame* child = f.frame.OpenFile(path);
        if (verdict == Verdict::Refused) {
            anyRefused = true;
            EXPECT_EQ(child, nullptr);
            ASSERT_EQ(f.boxes.shown.size(), 1u);
            EXPECT_EQ(f.boxes.shown[0].caption, kOpenFailedCaption);
            const QString text = ToQString(f.boxes.shown[0].text);
            EXPECT_TRUE(text.contains(name)) << text.toStdString();
            ASSERT_FALSE(reason.isEmpty()) << json.err.toStdString();
            EXPECT_TRUE(text.contains(reason))
                << text.toStdString() << "\nthe command line: " << reason.toStdString();
            const auto& recent = f.frame.RecentFiles().Entries();
            EXPECT_EQ(std::find(recent.begin(), recent.end(), FromQString(path)), recent.end());
            continue;
        }

        ASSERT_NE(child, nullptr);
        if (verdict == Verdict::Clean) {
            EXPECT_TRUE(f.boxes.shown.empty());
        } else {
            ASSERT_EQ(f.boxes.shown.size(), 1u);
            EXPECT_EQ(f.boxes.shown[0].caption, kRepairedCaption);
            ASSERT_FALSE(reason.isEmpty());
            EXPECT_TRUE(ToQString(f.boxes.shown[0].text).contains(reason));
        }
        // The table lists exactly the records the command line read.
        std::vector<std::int64_t> expectedIds;
        for (const auto& [id, record] : RecordsById(report)) expectedIds.push_back(id);
        const auto& list = child->View().Model().DisplayList();
        std::vector<std::int64_t> listed(list.begin(), list.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expectedIds);

        const CliResult info = RunCli({QStringLiteral("info"), path});
        ASSERT_EQ(info.code, 0) << info.err.toStdString();
        const QString infoText = QString::fromUtf8(info.out);
        ExpectSummaryOfTheCommandLine(child->Document(), infoText, path);
        shown.push_back({child, path, infoText});
    }
    EXPECT_TRUE(anyRefused);
    ASSERT_FALSE(shown.empty());

    // Every window still shows its own report after the others were opened beside it.
    for (const Shown& s : shown) {
        SCOPED_TRACE("again: " + s.path.toStdString());
        ExpectSummaryOfTheCommandLine(s.child->Document(), s.info, s.path);
    }
}

// --- column headers ------------------------------------------------------------------------

// The header row as painted is the row of the report's own column headers, each drawn in
// its slot in the view's header font.
void ExpectPaintedHeaders(CKestrionView& view, const CKestrionDoc& document, const QString& tag) {
    const structReportTextSettings own = ReportTextSettings(document, -1);
    const std::vector<std::int64_t> bits = VisibleColumns(own.columns);
    ASSERT_FALSE(bits.empty());
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::int64_t> slotBits;
    for (const structColumnSlot& slot : view.ColumnSlots()) slotBits.push_back(slot.bit);
    ASSERT_EQ(slotBits, bits);

    // The header band, less its bottom line where the rule under the headers runs.
    const structViewRect& inner = view.Layout().tableInner;
    const QRect band(inner.left, inner.top, inner.Width(), kReportRowHeight - 1);
    QImage expected(shot.size(), QImage::Format_RGB32);
    expected.setDevicePixelRatio(shot.devicePixelRatio());
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setClipRect(band);
        p.setPen(Qt::black);
        p.setFont(structReportFonts::ForLayout(view.Layout(), view.font()).header);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            const structViewRect& r = view.ColumnSlots()[i].rect;
            p.drawText(QRect(r.left, r.top, r.Width(), r.Height()),
                       Qt::AlignCenter | Qt::TextSingleLine,
                       ToQString(ColumnHeader(bits[i], 0, own.display)));
        }
    }
    const qreal dpr = shot.devicePixelRatio();
    const QRect pixels(static_cast<int>(band.left() * dpr), static_cast<int>(band.top() * dpr),
                       static_cast<int>(band.width() * dpr), static_cast<int>(band.height() * dpr));
    int inked = 0;
    int differing = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            inked += expected.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
            differing += expected.pixel(x, y) != shot.pixel(x, y) ? 1 : 0;
        }
    ASSERT_GT(inked, 0) << "no header text was drawn to compare with";
    EXPECT_EQ(differing, 0) << "pixels of the header row differ from the report's headers";
    if (differing != 0) {
        const QString stem = QDir::temp().filePath(QStringLiteral("kestrion-headers-") + tag);
        shot.save(stem + QStringLiteral("-view.png"));
        expected.save(stem + QStringLiteral("-expected.png"));
    }
}

TEST(ReportFiles, HeaderRowIsTheReportsOwnColumnHeaders) {
    // Besides the fixtures, a report with every column, a correction kind (the sample
    // column's title follows it) and units of its own.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString everyColumn = folder.filePath(QStringLiteral("every_column.ksr"));
    {
        CKestrionDoc document;
        test::FillDistinctReport(document);
        CRecordingMessages quiet;
        ASSERT_TRUE(document.OnSaveDocument(FromQString(everyColumn), quiet));
    }
    bool sawEveryColumn = false;
    const QStringList paths = FixturePaths() << everyColumn;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        CKestrionDoc document;
        const OpenResult opened = document.OnOpenDocument(FromQString(path));
        if (opened != OpenResult::Opened && opened != OpenResult::OpenedWithRepairs)
            continue;
        CRecordingMessages boxes;
        CKestrionView view(document, boxes);
        view.resize(900, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Wide enough for every column: the whole header row is on screen.
        view.resize(std::max(900, ColumnsExtent(view.ColumnSlots()) + 2 * kReportTableMarginX + 40),
                    700);
        ASSERT_FALSE(view.HorizontalScrollBar()->isVisible());
        ExpectPaintedHeaders(view, document, name);
        sawEveryColumn = sawEveryColumn || view.ColumnSlots().size() == 13u;

        // The command line reads the same columns from the file.
        QStringList headers;
        const structReportTextSettings own = ReportTextSettings(document, -1);
        for (std::int64_t bit : VisibleColumns(own.columns))
            headers << ToQString(Trim(ColumnHeader(bit, 0, own.display)));
        const CliResult info = RunCli({QStringLiteral("info"), path});
        ASSERT_EQ(info.code, 0) << info.err.toStdString();
        EXPECT_EQ(InfoValue(QString::fromUtf8(info.out), QStringLiteral("Columns:")),
                  headers.join(QStringLiteral(", ")));
    }
    EXPECT_TRUE(sawEveryColumn);
}

// --- renaming in place and saving ----------------------------------------------------------

struct RenameCase {
    const char* name;
    const char* fixture;
    std::int64_t row;
    QString text;  // null: the name of another record of the report
};

TEST(ReportFiles, RenameInPlaceThenCtrlSSavesTheNewNameAndNothingElse) {
    const RenameCase cases[] = {
        {"a plain name", "pc_v5.ksr", 0, QStringLiteral("Core B-17")},
        {"letters beyond ASCII", "pc_v5.ksr", 1, ToQString(u"Kern \u00d87 \u03c7-Probe")},
        {"the name another record has", "pc_v5.ksr", 1, QString()},
        {"a name of more than 255 characters", "pc_v5.ksr", 0,
         QStringLiteral("core-").repeated(60)},
        // Older and handheld forms are saved in the current one; a table ordered by name
        // (the handheld report's) puts the renamed record at its new place.
        {"a handheld report ordered by name", "ce_v1.ksr", 0, QStringLiteral("AAA first")},
        {"a report without header", "headerless.ksr", 1, QStringLiteral("Renamed")},
        {"a version 3 report", "pc_v3.ksr", 0, QStringLiteral("Renamed")},
        {"a report whose order was rebuilt on opening", "store_count_plus_one.ksr", 1,
         QStringLiteral("Renamed")},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("core.ksr"));
        ASSERT_TRUE(
            QFile::copy(FixtureDir().absoluteFilePath(QString::fromLatin1(c.fixture)), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        const QJsonObject original = InfoJson(copy);
        const std::map<std::int64_t, QJsonObject> before = RecordsById(original);
        ASSERT_GE(before.size(), 2u);
        const bool orderedByName =
            original.value(QStringLiteral("sortKey")).toInteger() == kFieldName;

        MeterlessFrame f;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
        CChildFrame* child = f.frame.OpenFile(copy);
        ASSERT_NE(child, nullptr);
        f.boxes.shown.clear();  // a rebuilt order is told on opening
        CKestrionView& view = child->View();
        view.setFocus();
        ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));
        const std::int64_t renamed = view.Model().IdAt(c.row);
        ASSERT_EQ(before.count(renamed), 1u);
        QString text = c.text;
        if (text.isNull())
            for (const auto& [id, record] : before)
                if (id != renamed)
                    text = record.value(QStringLiteral("name")).toString();
        ASSERT_NE(text, before.at(renamed).value(QStringLiteral("name")).toString());

        DoubleClick(view, CellPoint(view, c.row, kColumnSampleId));
        QLineEdit* box = view.EditBox();
        ASSERT_TRUE(box->isVisible());
        Type(*box, text);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(child->windowTitle(), QStringLiteral("core.ksr *"));

        QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(child->windowTitle(), QStringLiteral("core.ksr"));
        EXPECT_TRUE(f.boxes.shown.empty());

        // The summary follows the save (its last modification) as the file has it.
        const CliResult info = RunCli({QStringLiteral("info"), copy});
        ASSERT_EQ(info.code, 0) << info.err.toStdString();
        ExpectSummaryOfTheCommandLine(child->Document(), QString::fromUtf8(info.out), copy);

        const QJsonObject saved = InfoJson(copy);
        EXPECT_TRUE(saved.value(QStringLiteral("accepted")).toBool());
        EXPECT_TRUE(saved.value(QStringLiteral("loadError")).isNull());
        const std::map<std::int64_t, QJsonObject> after = RecordsById(saved);
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [id, record] : before) {
            SCOPED_TRACE("record " + std::to_string(id));
            ASSERT_EQ(after.count(id), 1u);
            // Which record is pointed is the window's state: the rename's click points the
            // renamed one. In a table ordered by name the places follow the new name.
            QJsonObject was = record;
            QJsonObject now = after.at(id);
            was.remove(QStringLiteral("pointed"));
            now.remove(QStringLiteral("pointed"));
            if (orderedByName) {
                was.remove(QStringLiteral("displayIndex"));
                now.remove(QStringLiteral("displayIndex"));
            }
            if (id == renamed) {
                EXPECT_EQ(now.value(QStringLiteral("name")).toString(), text);
                was[QStringLiteral("name")] = text;
            }
            EXPECT_EQ(Compact(now), Compact(was));
        }
        child->Document().SetModifiedFlag(false);
    }
}

// --- a full report -------------------------------------------------------------------------

// The first entries of `a` missing from `b`, for a short failure message.
std::string Missing(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> sa(a), sb(b), out;
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(out));
    std::string text = std::to_string(out.size()) + " missing:";
    for (std::size_t i = 0; i < out.size() && i < 10; ++i) text += " " + std::to_string(out[i]);
    return text;
}

TEST(ReportFiles, DeleteSelectedOnAFullReportKeepsExactlyTheOtherHalf) {
    constexpr std::int64_t kCount = CMeasurementStore::kMaxRecords;
    // Record i is named S<n> with n = i * kStride mod kCount: a shuffle of 0 ... kCount - 1
    // (the stride shares no factor with 65,534), so that the table in name order lists the
    // records in another order than their identifiers and times.
    constexpr std::int64_t kStride = 7919;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("full.ksr"));
    std::vector<std::int64_t> numberOfId(static_cast<std::size_t>(kCount) + 2, -1);
    {
        CKestrionDoc document;
        document.columns = kColumnSampleId | kColumnTime | kColumnValue | kColumnComment;
        for (std::int64_t i = 0; i < kCount; ++i) {
            const std::int64_t number = i * kStride % kCount;
            CMeasurement record;
            record.name = Sprintf("S%05lld", static_cast<long long>(number));
            record.comment = u"c";
            record.sensorIndex = 1;
            record.SetValue(CGreat(1.0e-6 * static_cast<double>(i % 997 + 1)), 1, 0, 1);
            record.time.year = 2024;
            record.time.month = 5;
            record.time.day = static_cast<std::uint16_t>(1 + i / 43200);
            record.time.hour = static_cast<std::uint16_t>(8 + i / 3600 % 12);
            record.time.minute = static_cast<std::uint16_t>(i / 60 % 60);
            record.time.second = static_cast<std::uint16_t>(i % 60);
            const std::int64_t id = document.AddMeasurement(record);
            ASSERT_GT(id, 0) << "record " << i;
            numberOfId[static_cast<std::size_t>(id)] = number;
        }
        CRecordingMessages quiet;
        ASSERT_TRUE(document.OnSaveDocument(FromQString(path), quiet));
    }

    MeterlessFrame f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    CChildFrame* child = f.frame.OpenFile(path);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(f.boxes.shown.empty());
    CKestrionView& view = child->View();
    ASSERT_EQ(view.Model().RowCount(), kCount);
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));

    // In name order row n shows S<n>. Rows kFirst ... kLast are the middle half: a click on
    // the first, a Shift-click on the last after scrolling down to it.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, HeaderPoint(view, kColumnSampleId));
    ASSERT_EQ(view.Model().HeaderSortColumn(), kColumnSampleId);
    constexpr std::int64_t kFirst = kCount / 4;
    constexpr std::int64_t kLast = kFirst + kCount / 2 - 1;
    QScrollBar* bar = view.VerticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    bar->setValue(static_cast<int>(kFirst));
    ASSERT_EQ(view.Model().CellText(kFirst, kColumnSampleId),
              Sprintf("S%05lld", static_cast<long long>(kFirst)));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      CellPoint(view, kFirst, kColumnSampleId));
    bar->setValue(static_cast<int>(kLast));
    ASSERT_EQ(view.Model().CellText(kLast, kColumnSampleId),
              Sprintf("S%05lld", static_cast<long long>(kLast)));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier,
                      CellPoint(view, kLast, kColumnSampleId));
    EXPECT_EQ(view.Model().SelectedCount(), kCount / 2);

    f.boxes.answers = {MessageAnswer::Ok};
    QPushButton* deleteSelected = view.CommandButton(kIdDeleteSelected);
    ASSERT_TRUE(deleteSelected->isVisible());
    QTest::mouseClick(deleteSelected, Qt::LeftButton);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, kDeleteSelectedCaption);
    EXPECT_EQ(f.boxes.shown[0].text, kDeleteSelectedQuestion);

    // What must remain: every record whose number lies outside the selected rows, in
    // identifier order in the store and in name order in the table.
    std::vector<std::int64_t> expected;
    for (std::int64_t id = 1; id <= kCount + 1; ++id) {
        const std::int64_t n = numberOfId[static_cast<std::size_t>(id)];
        if (n >= 0 && (n < kFirst || n > kLast))
            expected.push_back(id);
    }
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), kCount - kCount / 2);
    std::vector<std::int64_t> stored;
    for (const auto& [id, record] : child->Document().store.Records()) stored.push_back(id);
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored == expected)
        << "store: " << Missing(expected, stored) << "; unexpected: " << Missing(stored, expected);

    std::vector<std::int64_t> inNameOrder = expected;
    std::sort(inNameOrder.begin(), inNameOrder.end(), [&](std::int64_t a, std::int64_t b) {
        return numberOfId[static_cast<std::size_t>(a)] < numberOfId[static_cast<std::size_t>(b)];
    });
    const auto& list = view.Model().DisplayList();
    const std::vector<std::int64_t> listed(list.begin(), list.end());
    EXPECT_TRUE(listed == inNameOrder) << "table: " << Missing(inNameOrder, listed)
                                       << "; unexpected: " << Missing(listed, inNameOrder);
    EXPECT_EQ(view.Model().SelectedCount(), 0);
    EXPECT_FALSE(deleteSelected->isVisible());
    // The table was scrolled below what is left: it shows a full last page, not empty rows.
    view.grab();
    EXPECT_EQ(bar->maximum(), view.Model().RowCount() - view.Model().DataRows());
    EXPECT_EQ(bar->value(), view.Model().FirstVisibleRow());
    EXPECT_LE(bar->value(), bar->maximum());
    EXPECT_EQ(view.LastPaintRowCount(), view.Model().DataRows());
    EXPECT_EQ(child->windowTitle(), QStringLiteral("full.ksr *"));

    // Saved with Ctrl+S, the file holds the same records for the command line.
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("full.ksr"));
    EXPECT_EQ(f.boxes.shown.size(), 1u) << "only the delete question";
    const CliResult info = RunCli({QStringLiteral("info"), path});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const QString infoText = QString::fromUtf8(info.out);
    EXPECT_FALSE(InfoValue(infoText, QStringLiteral("Format:")).contains(QStringLiteral("not")));
    EXPECT_TRUE(InfoValue(infoText, QStringLiteral("Problem:")).isNull());
    const QString csvPath = folder.filePath(QStringLiteral("full.csv"));
    const CliResult csv = RunCli({QStringLiteral("csv"), path, csvPath});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    QFile csvFile(csvPath);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(csvFile.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_FALSE(lines.isEmpty());
    lines.removeFirst();  // the headers
    std::vector<QString> exportedNames;
    for (const QString& line : lines)
        if (!line.isEmpty())
            exportedNames.push_back(line.section(QLatin1Char(','), 0, 0));
    std::vector<QString> expectedNames;
    for (std::int64_t id : expected)
        expectedNames.push_back(ToQString(
            Sprintf("S%05lld", static_cast<long long>(numberOfId[static_cast<std::size_t>(id)]))));
    std::sort(exportedNames.begin(), exportedNames.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(exportedNames.size(), expectedNames.size());
    EXPECT_TRUE(exportedNames == expectedNames) << "the saved file holds other records";
}

}  // namespace
}  // namespace kestrion::testing
