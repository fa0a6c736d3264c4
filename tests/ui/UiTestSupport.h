// Helpers of the GUI tests: a message-box answerer that records what it was shown, and
// waiting on the Qt event loop for a condition with a limit, so that a hang fails a test
// instead of blocking it.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "support/ScopedSerialPorts.h"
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

}  // namespace kestrion::testing
