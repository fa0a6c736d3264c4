// Helpers of the GUI tests: a message-box answerer that records what it was shown, and
// waiting on the Qt event loop for a condition with a limit, so that a hang fails a test
// instead of blocking it.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "support/ScopedSerialPorts.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"

namespace kestrion::testing {

struct ShownBox {
    std::u16string text;
    std::u16string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

class CRecordingMessages final : public IOperatorMessages {
public:
    // Answers for boxes with a choice, oldest first; without one, Cancel (or No).
    std::deque<MessageAnswer> answers;
    std::vector<ShownBox> shown;

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon, buttons});
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (answers.empty())
            return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }

    std::size_t CountCaption(std::u16string_view caption) const {
        std::size_t n = 0;
        for (const auto& box : shown) n += box.caption == caption ? 1 : 0;
        return n;
    }
};

// Runs the event loop until `done` or `timeoutMs`; the result of `done` at the end.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Saves a picture of `widget` as NAME.png in the folder KESTRION_DIALOG_SHOTS names, for a
// look by eye; nothing when it is not set.
inline void SaveDialogShot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KESTRION_DIALOG_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// A main frame that finds no meters (no serial port, no USB), with recorded message boxes:
// the frame of the report-window tests.
struct MeterlessFrame {
    MeterlessFrame() {
        frame.SetMessages(&boxes);
        frame.Controller().Board().includeUsb = false;
        frame.Controller().Board().includeSerial = false;
        frame.show();
    }
    test::CScopedSerialPorts ports;
    CRecordingMessages boxes;
    CMainFrame frame;
};

// Scans with a serial port wait for late answers; leave room for a slow machine.
inline constexpr int kScanWaitMs = 40000;

// A frame with the demo meters behind it (a TQ4 on a serial port, a TQ6 on USB), after its
// first scan.
template <typename Messages = CRecordingMessages>
struct DemoFrame {
    DemoFrame() {
        std::string error;
        started = demo.Start(error);
        EXPECT_TRUE(started) << error;
        if (!started)
            return;
        frame = std::make_unique<CMainFrame>(&demo);
        frame->SetMessages(&boxes);
        frame->show();
        started = frame->Start() &&
                  WaitFor([&] { return !frame->Controller().Scanning(); }, kScanWaitMs) &&
                  frame->Controller().LastList().size() == 2;
        EXPECT_TRUE(started);
    }
    CDemoMeters demo;
    Messages boxes;
    std::unique_ptr<CMainFrame> frame;
    bool started = false;
};

// --- list rows ---------------------------------------------------------------------------------

inline void ClickRow(QListWidget* list, int row) {
    ASSERT_LT(row, list->count());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
}

inline QStringList ListTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// The first row whose text starts with `start`; -1 when none does.
inline int RowStartingWith(const QListWidget* list, const QString& start) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start))
            return i;
    return -1;
}

}  // namespace kestrion::testing
