// The yardstick of the desktop's start-up benchmark: a bare QMainWindow with a QMdiArea,
// shown maximised, that ends once it has been painted (without shutting down) -- what any
// Qt MDI program costs to show its first frame.
// Compare the two whole processes, for example with hyperfine (Debian package hyperfine):
//   hyperfine 'env KESTRION_QUIT_AFTER_FIRST_PAINT=1 build-bench/ui/kestrion' \
//             'build-bench/ui/kestrion-bare-frame'
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>
#include <cstdlib>

namespace {

class CQuitOnPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea(&frame));
    // The first paint of any widget of the window, as the desktop program's benchmark mode.
    CQuitOnPaint quit;
    application.installEventFilter(&quit);
    frame.showMaximized();
    return QApplication::exec();
}
