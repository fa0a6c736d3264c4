// `CProgressWnd`: a small window with a title, up to four lines of text, a progress bar and
// an optional " Cancel " button. Escape, the button or closing the window marks it
// cancelled; the owner polls Cancelled() or listens to cancelled(). The window remembers its
// screen position per user (section "Settings", values "X" and "Y"): written when it closes,
// used when it opens unless it would lie outside the screens, and then it is centred over its
// parent.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrion {

// Where the position is kept in the per-user settings.
inline constexpr char kProgressXKey[] = "Settings/X";
inline constexpr char kProgressYKey[] = "Settings/Y";
// The most lines of text the window shows.
inline constexpr int kProgressTextLines = 4;

class CProgressWnd final : public QDialog {
    Q_OBJECT

public:
    CProgressWnd(QWidget* parent, const QString& title, bool cancelButton = true);
    ~CProgressWnd() override;

    // The text, cut to its first four lines ("\r\n" and "\n" break lines).
    void SetText(const QString& text);
    void SetRange(int lower, int upper);
    void SetStep(int step);
    // The bar's new position; the previous one is returned.
    int SetPos(int position);
    // Advances the bar by the step (not past its end); the previous position is returned.
    int StepIt();
    // The window's size, at least what its contents need.
    void SetWindowSize(int width, int height);

    // Places the window (the remembered position, or centred over the parent) and shows it.
    void Open();

    bool Cancelled() const { return cancelled_; }

    QLabel* TextLabel() const { return text_; }
    QProgressBar* Bar() const { return bar_; }
    // Null without the button.
    QPushButton* CancelButton() const { return cancel_; }

Q_SIGNALS:
    void cancelled();

public Q_SLOTS:
    // Escape and the button: marks the window cancelled; it stays open for its owner to end.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Cancel();
    void SavePosition() const;

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int step_ = 1;
    bool cancelled_ = false;
    bool shown_ = false;
};

// The stabilising delay's wait in `window`: `steps` waits of `stepMs` milliseconds on a
// running event loop (the desktop stays responsive and repaints). The bar runs from 0 to 10,
// one step for each tenth of the waits; the window is opened first. Returns the number of
// waits done: fewer than `steps` when the operator cancelled the window or it was destroyed.
int RunProgressWait(CProgressWnd& window, int steps, int stepMs);

}  // namespace kestrion
