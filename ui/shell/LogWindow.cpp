/*
 * Shows the log buffer's entries in a read-only text box. While the window is visible, a timer
 * polls the buffer, and the window remembers the last sequence number shown so that each poll
 * appends only newer entries. A combo box sets the process-wide log threshold. Two buttons either
 * clear both the buffer and the text or write the shown text to a file.
 */
#include "ui/shell/LogWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "app/LogBuffer.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"

namespace kestrion {

namespace {

// The lines the window holds; older ones scroll away (the buffer keeps its own).
constexpr int kShownLines = 20000;
// How often the window looks for new entries while it is shown.
constexpr int kRefreshMs = 250;

// The choices of the level box, lowest first; each item carries the level's integer value as its
// data, which the box's handler turns back into a LogLevel.
constexpr LogLevel kLevels[] = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warning,
                                LogLevel::Error};

}  // namespace

CLogWindow::CLogWindow(CLogBuffer& buffer, QWidget* parent)
    : QWidget(parent, Qt::Window), buffer_(buffer) {
    setWindowTitle(QStringLiteral("Kestrion Log"));
    setObjectName(QStringLiteral("LogWindow"));
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // Once the text holds kShownLines blocks, Qt removes the oldest as new ones are appended, so
    // the window's memory stays bounded.
    text_->setMaximumBlockCount(kShownLines);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFont(QStringLiteral("monospace")));

    level_ = new QComboBox(this);
    for (const LogLevel level : kLevels) {
        const std::string_view name = LogLevelName(level);
        level_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                        static_cast<int>(level));
    }
    // Preselects the current threshold; a threshold outside kLevels makes findData return -1,
    // leaving the box with no selection.
    level_->setCurrentIndex(level_->findData(static_cast<int>(GetLogThreshold())));
    connect(level_, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetLogThreshold(static_cast<LogLevel>(level_->itemData(index).toInt()));
    });
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    connect(clear, &QPushButton::clicked, this, [this] {
        buffer_.Clear();
        text_->clear();
    });
    auto* save = new QPushButton(QStringLiteral("Save As..."), this);
    connect(save, &QPushButton::clicked, this, [this] { SaveAs(); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Keep entries from:"), this));
    bar->addWidget(level_);
    bar->addStretch();
    bar->addWidget(clear);
    bar->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(text_);
    resize(760, 420);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &CLogWindow::Refresh);
}

// Asks the buffer for entries after sequence shown_ and how many it no longer holds in between; a
// notice stands for those (dropped = 120 adds "... 120 earlier entries are no longer kept").
// shown_ then moves to the newest sequence taken and stays put when nothing came.
void CLogWindow::Refresh() {
    std::uint64_t dropped = 0;
    const std::vector<structLogLine> lines = buffer_.Since(shown_, dropped);
    if (dropped > 0)
        text_->appendPlainText(
            QStringLiteral("... %1 earlier entries are no longer kept").arg(dropped));
    for (const structLogLine& line : lines)
        text_->appendPlainText(
            QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())));
    if (!lines.empty())
        shown_ = lines.back().sequence;
}

// Catches up at once, then polls every kRefreshMs; hideEvent stops the timer, so a hidden window
// does not poll.
void CLogWindow::showEvent(QShowEvent* event) {
    Refresh();
    timer_->start();
    QWidget::showEvent(event);
}

void CLogWindow::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void CLogWindow::SaveAs() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Log"),
                                                      QStringLiteral("kestrion.log"),
                                                      QStringLiteral("Log files (*.log *.txt)"));
    if (path.isEmpty())
        return;
    // Saves what the window shows rather than the buffer, notice lines included; the appended
    // newline ends the last line, which toPlainText leaves unterminated. An empty path means the
    // dialog was cancelled.
    const QByteArray bytes = (text_->toPlainText() + QLatin1Char('\n')).toUtf8();
    std::string error;
    if (!WriteFileSafely(path.toStdString(),
                         {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size())},
                         error))
        QMessageBox::warning(this, QStringLiteral("Save Log"), QString::fromStdString(error));
}

}  // namespace kestrion
