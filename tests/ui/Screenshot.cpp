// Makes the README's pictures, on the offscreen platform:
//   kestrion-screenshot OUT.png
//     the main window in demo mode after its first scan, with the USB TQ6's meter window
//     open after a zero and a measurement, drawn as one image;
//   kestrion-screenshot --write-core N OUT.ksr | --write-grid COLUMNS ROWS OUT.ksr
//     writes the example core survey or surface grid the graph pictures show
//   kestrion-screenshot --report N OUT.png
//     the main window with a core report of N generated records (a dozen; or 65,534, the
//     most a report holds, shown scrolled to its middle), saved to a file and opened as a
//     user opens it;
//   kestrion-screenshot --log OUT.png
//     the Log window at the trace level after the same start, zero and measurement.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "acquisition/ReportCreation.h"
#include "app/Documents.h"
#include "app/FrameController.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/LogWindow.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

int Fail(const char* what) {
    std::fprintf(stderr, "kestrion-screenshot: %s\n", what);
    return 1;
}

class CQuietMessages final : public kestrion::IOperatorMessages {
public:
    kestrion::MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view,
                                        kestrion::MessageIcon, kestrion::MessageButtons) override {
        std::fprintf(stderr, "kestrion-screenshot: %s\n",
                     kestrion::ToUtf8(std::u16string(text)).c_str());
        return kestrion::MessageAnswer::Ok;
    }
    bool AskText(kestrion::structTextQuestion&) override { return false; }
    bool AskValue(kestrion::structValueQuestion&) override { return false; }
};

// A lake-sediment core logged every 2 cm: a smooth profile with a tephra peak and a little
// noise, one reading every 20 s.
bool WriteCoreReport(std::int64_t count, const QString& path) {
    using namespace kestrion;
    structWizardData wizard = DefaultNewReportSettings();
    wizard.reportFamily = kFamilyLinearStudy;
    wizard.sensorIndex = 3;  // TQ4C, the core sensor
    wizard.columns = kColumnSampleId | kColumnDepth | kColumnTime | kColumnDate | kColumnRawValue |
                     kColumnValue | kColumnComment;
    wizard.graphKind = GetFamilyGraphKind(kFamilyLinearStudy);
    wizard.author = u"M. Lindqvist";
    wizard.note =
        u"Core B, Lake Vättern, north basin. Split core, logged at 2 cm on the "
        u"bench; blank every ten readings.";
    CKestrionDoc doc;
    CreateReportFromWizard(wizard, doc);
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 2e-6);
    structDateTime time{2026, 9, 0, 14, 9, 0, 0, 0};
    for (std::int64_t i = 0; i < count; ++i) {
        const double depth = 0.02 * static_cast<double>(i);
        const double value = 4.0e-5 + 2.5e-5 * std::sin(depth * 1.7) +
                             3.0e-4 * std::exp(-std::pow((depth - 0.13) / 0.03, 2)) + noise(random);
        CMeasurement record;
        record.SetValue(CGreat(value + 1.1e-6), 1, 0, 1);
        record.SetCorrectionOffset(CGreat(-1.1e-6));
        record.name = Sprintf("B-%05lld", static_cast<long long>(i + 1));
        record.comment = i % 10 == 0 ? std::u16string(u"blank checked") : std::u16string();
        if (i == 6)
            record.comment = u"tephra layer";
        // One reading every 20 s from 09:00 on 14 September: a full report spans 15 days.
        const std::int64_t seconds = 9 * 3600 + i * 20;
        time.day = static_cast<std::uint16_t>(14 + seconds / 86400);
        time.hour = static_cast<std::uint16_t>(seconds / 3600 % 24);
        time.minute = static_cast<std::uint16_t>(seconds / 60 % 60);
        time.second = static_cast<std::uint16_t>(seconds % 60);
        record.time = time;
        record.SetDepth(CGreat(depth));
        record.sensorIndex = 3;
        doc.AddMeasurement(record);
    }
    CQuietMessages messages;
    return doc.OnSaveDocument(FromQString(path), messages);
}

// A surface survey over a buried kiln: a grid of `columns` x `rows` readings every 0.5 m,
// walked row by row from a reference point at (-2, -1.5), with a magnetic anomaly in its
// middle.
bool WriteGridReport(int columns, int rows, const QString& path) {
    using namespace kestrion;
    structWizardData wizard = DefaultNewReportSettings();
    wizard.reportFamily = kFamilySurfaceStudy;
    wizard.sensorIndex = 0;
    wizard.columns = kColumnSampleId | kColumnPosition | kColumnTime | kColumnValue;
    wizard.graphKind = GetFamilyGraphKind(kFamilySurfaceStudy);
    wizard.author = u"R. Okafor";
    wizard.note = u"Field 7, kiln site. 0.5 m grid from the north-west peg.";
    CKestrionDoc doc;
    CreateReportFromWizard(wizard, doc);
    std::mt19937_64 random(11);
    std::normal_distribution<double> noise(0.0, 1.5e-6);
    structDateTime time{2026, 6, 0, 3, 10, 0, 0, 0};
    int i = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c, ++i) {
            const double x = -2.0 + 0.5 * c;
            const double y = -1.5 + 0.5 * r;
            const double value =
                2.0e-5 + 1.8e-4 * std::exp(-(std::pow(x - 0.6, 2) + std::pow(y - 0.4, 2)) / 0.9) +
                noise(random);
            CMeasurement record;
            record.SetValue(CGreat(value), 1, 0, 1);
            record.name = Sprintf("K%03d", i + 1);
            const int seconds = 10 * 3600 + i * 15;
            time.hour = static_cast<std::uint16_t>(seconds / 3600);
            time.minute = static_cast<std::uint16_t>(seconds / 60 % 60);
            time.second = static_cast<std::uint16_t>(seconds % 60);
            record.time = time;
            record.SetPosition(CGreat(x), CGreat(y));
            doc.AddMeasurement(record);
        }
    CQuietMessages messages;
    return doc.OnSaveDocument(FromQString(path), messages);
}

int ReportPicture(std::int64_t count, const QString& out) {
    QTemporaryDir folder;
    const bool full = count > 1000;
    const QString place = folder.filePath(QStringLiteral("Vattern-2026"));
    const QString path =
        place + (full ? QStringLiteral("/core-B-full.ksr") : QStringLiteral("/core-B.ksr"));
    if (!folder.isValid() || !QDir().mkpath(place) || !WriteCoreReport(count, path))
        return Fail("the report could not be written");
    CQuietMessages messages;
    kestrion::CMainFrame frame;
    frame.SetMessages(&messages);
    frame.Controller().Board().includeUsb = false;
    frame.Controller().Board().includeSerial = false;
    frame.setWindowTitle(QStringLiteral("Kestrion"));
    frame.resize(1100, 860);
    frame.show();
    kestrion::CChildFrame* child = frame.OpenFile(path);
    if (child == nullptr)
        return Fail("the report did not open");
    child->showMaximized();
    QTest::qWait(200);
    kestrion::CKestrionView& view = child->View();
    QScrollBar* rows = view.VerticalScrollBar();
    if (full) {
        rows->setValue(rows->maximum() / 2);
        // A few records of the middle selected, one pointed: how a user leaves a table.
        const std::int64_t first = view.Model().FirstVisibleRow();
        view.Model().ClickRow(first + 3, {});
        view.Model().ClickRow(first + 6, {.shift = true});
    } else {
        view.Model().ClickRow(6, {});
    }
    view.update();
    QTest::qWait(200);
    if (!frame.grab().save(out))
        return Fail("the picture could not be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--report") {
        const long long count = std::atoll(argv[2]);
        if (count < 1 || count > 65534)
            return Fail("the record count must be 1 to 65534");
        return ReportPicture(count, QString::fromLocal8Bit(argv[3]));
    }
    // The example reports of the README's graph pictures.
    if (argc == 4 && std::string(argv[1]) == "--write-core")
        return WriteCoreReport(std::atoll(argv[2]), QString::fromLocal8Bit(argv[3]))
                   ? 0
                   : Fail("the report could not be written");
    if (argc == 5 && std::string(argv[1]) == "--write-grid")
        return WriteGridReport(std::atoi(argv[2]), std::atoi(argv[3]),
                               QString::fromLocal8Bit(argv[4]))
                   ? 0
                   : Fail("the report could not be written");
    const bool logPicture = argc == 3 && std::string(argv[1]) == "--log";
    if (argc != 2 && !logPicture)
        return Fail(
            "usage: kestrion-screenshot OUT.png | --log OUT.png | --report N OUT.png | "
            "--write-core N OUT.ksr | --write-grid COLUMNS ROWS OUT.ksr");
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    if (logPicture)
        kestrion::SetLogThreshold(kestrion::LogLevel::Trace);

    kestrion::CDemoMeters demo;
    std::string error;
    if (!demo.Start(error))
        return Fail(error.c_str());
    kestrion::CMainFrame frame(&demo);
    frame.setWindowTitle(QStringLiteral("Kestrion (demo: simulated meters)"));
    frame.resize(1000, 620);
    frame.move(0, 0);
    frame.show();
    if (!frame.Start())
        return Fail("the switchboard did not start");
    kestrion::CFrameController& controller = frame.Controller();
    if (!WaitFor([&] { return !controller.Scanning() && !controller.MeterNames().empty(); }, 40000))
        return Fail("the scan did not end");

    kestrion::CMeterWindowModel* tq6 = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < controller.LastList().size(); ++i) {
        for (auto* window : controller.MeterWindows()) {
            if (window->Model() == kestrion::kMeterModelTQ6 &&
                window->Identity() == controller.LastList()[i].identity) {
                tq6 = window;
                index = i;
            }
        }
    }
    if (tq6 == nullptr)
        return Fail("no TQ6 window");
    controller.OpenMeter(index);
    QWidget* dialog = frame.MeterWindowWidget(tq6);
    if (dialog == nullptr ||
        !WaitFor([&] { return dialog->isVisible() && tq6->ControlsEnabled(); }, 10000))
        return Fail("the meter window did not open");
    QTest::qWait(300);  // the meter's description and port letter arrive
    const auto take = [&](bool zero) {
        const std::uint64_t before = tq6->Answers();
        zero ? tq6->Zero() : tq6->Measure();
        return WaitFor([&] { return tq6->Answers() > before; }, 15000);
    };
    // The demo's USB meter holds a sample: zero on air, then measure the sample.
    demo.Bus()->Engine(demo.UsbDevice())->RemoveSample();
    if (!take(true))
        return Fail("no zero reading");
    demo.Bus()->Engine(demo.UsbDevice())->PlaceSample(1.5e-3);
    if (!take(false))
        return Fail("no reading");
    if (tq6->LastReadings().empty())
        return Fail(kestrion::ToUtf8(tq6->Status()).c_str());
    dialog->move(frame.width() - dialog->width() - 60, 120);
    QTest::qWait(200);
    if (logPicture) {
        kestrion::CLogWindow* log = frame.LogWindow();
        log->resize(900, 460);
        log->show();
        log->Refresh();
        log->Text()->verticalScrollBar()->setValue(log->Text()->verticalScrollBar()->maximum());
        QTest::qWait(100);
        return log->grab().save(out) ? 0 : Fail("the picture could not be written");
    }

    QImage image(frame.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, frame.grab());
    // The offscreen platform draws no window decorations: a plain title bar stands in.
    const int titleHeight = dialog->fontMetrics().height() + 10;
    const QPoint at = dialog->pos() - frame.pos();
    const QRect title(at - QPoint(0, titleHeight), QSize(dialog->width(), titleHeight));
    painter.fillRect(title, QColor(60, 90, 140));
    painter.setPen(Qt::white);
    painter.setFont(dialog->font());
    painter.drawText(title.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     dialog->windowTitle());
    painter.drawPixmap(at, dialog->grab());
    painter.setPen(QPen(QColor(60, 90, 140), 1));
    painter.drawRect(QRect(title.topLeft(), QSize(dialog->width(), dialog->height() + titleHeight))
                         .adjusted(0, 0, -1, -1));
    painter.end();
    if (!image.save(out))
        return Fail("the picture could not be written");
    return 0;
}
