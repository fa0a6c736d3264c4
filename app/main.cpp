// The desktop program: `kestrion [--demo] [REPORT.ksr]`, and
// `kestrion --export-pdf REPORT.ksr OUT.pdf` (the printed pages as a PDF, without a window).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Allocator.h"
#include "platform/Log.h"
#include "ui/shell/KestrionApp.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/PdfExport.h"
#include "ui/shell/QtOperatorMessages.h"

int main(int argc, char* argv[]) {
    kestrion::TuneAllocatorForLargeReports();
    const bool exportPdf = argc > 1 && std::strcmp(argv[1], "--export-pdf") == 0;
    // The export needs no screen.
    if (exportPdf && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kestrion::kOrganisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kestrion::kApplicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRION_VERSION));
    // Ties the windows to the installed kestrion.desktop (its icon on Wayland desktops).
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrion"));

    if (exportPdf) {
        if (argc != 4) {
            std::fprintf(stderr, "usage: kestrion --export-pdf REPORT.ksr OUT.pdf\n");
            return 2;
        }
        const QStringList arguments = QCoreApplication::arguments();
        return kestrion::ExportPdfFromCommandLine(arguments[2], arguments[3]);
    }

    const kestrion::structStartOptions options =
        kestrion::ParseStartOptions(QCoreApplication::arguments());
    if (options.help || !options.error.isEmpty()) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "kestrion: %s\n", qPrintable(options.error));
        std::fprintf(options.help ? stdout : stderr,
                     "usage: kestrion [--demo] [--verbose] [REPORT.ksr]\n"
                     "       kestrion --export-pdf REPORT.ksr OUT.pdf\n"
                     "  --demo  start with simulated meters (a TQ6 on USB, a TQ4 on COM3 and a\n"
                     "          TQ6 on COM4), to try the program without hardware\n"
                     "  --verbose  trace meter packets and switchboard decisions on standard\n"
                     "          error (View > Log Window shows them as well)\n");
        return options.help ? 0 : 2;
    }

    if (options.verbose)
        kestrion::SetLogThreshold(kestrion::LogLevel::Trace);
    kestrion::CQtOperatorMessages messages;
    kestrion::CKestrionApp app;
    QString error;
    if (!app.InitInstance(options, messages, error)) {
        if (app.HandedOver())
            return 0;
        if (!error.isEmpty())
            std::fprintf(stderr, "kestrion: %s\n", qPrintable(error));
        return 1;
    }
    // For the start-up benchmark: end once a widget of the main window has been painted
    // (the first frame the user sees).
    if (qEnvironmentVariableIsSet("KESTRION_QUIT_AFTER_FIRST_PAINT")) {
        struct CFirstPaint final : QObject {
            bool eventFilter(QObject*, QEvent* event) override {
                // Ends once the paint is done, without the shut-down: the figure is the time
                // to the first frame, as the yardstick's.
                if (event->type() == QEvent::Paint)
                    QTimer::singleShot(0, [] { std::_Exit(0); });
                return false;
            }
        };
        application.installEventFilter(new CFirstPaint);
    }
    return QApplication::exec();
}
