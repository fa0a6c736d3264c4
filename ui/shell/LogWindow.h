// The Log window (View > Log Window): the program's log as it comes, with the level from
// which entries are kept, and commands to clear it and to save it to a text file.
#pragma once

#include <QWidget>
#include <cstdint>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace kestrion {

class CLogBuffer;

class CLogWindow final : public QWidget {
    Q_OBJECT
public:
    CLogWindow(CLogBuffer& buffer, QWidget* parent = nullptr);

    // Takes what the log gained since the last look (also done by a timer while shown).
    void Refresh();
    QPlainTextEdit* Text() const { return text_; }
    QComboBox* Level() const { return level_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SaveAs();

    CLogBuffer& buffer_;
    std::uint64_t shown_ = 0;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* level_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace kestrion
