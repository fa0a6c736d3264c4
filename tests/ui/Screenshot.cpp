// Makes the README's picture: the main window in demo mode after its first scan, with the
// USB TQ6's meter window open after a zero and a measurement, drawn as one image.
// Usage: kestrion-screenshot OUT.png   (runs on the offscreen platform)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/FrameController.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "platform/Text.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

int Fail(const char* what) {
    std::fprintf(stderr, "kestrion-screenshot: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2)
        return Fail("usage: kestrion-screenshot OUT.png");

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
    if (!image.save(QString::fromLocal8Bit(argv[1])))
        return Fail("the picture could not be written");
    return 0;
}
