// The read-only box in which a meter window shows its readings: bold and large, because the
// readings are what the operator looks at (often from the sample, not from the keyboard),
// and selectable, so that a value can be copied.
#pragma once

#include <QPlainTextEdit>
#include <QSize>
#include <QString>

namespace kestrion {

class CMeterReadingsBox final : public QPlainTextEdit {
    Q_OBJECT

public:
    // `lines`: how many readings the box shows without scrolling.
    explicit CMeterReadingsBox(int lines, QWidget* parent = nullptr);

    // Replaces the text only when it differs, so that a refresh neither loses the
    // operator's selection nor scrolls the box.
    void SetText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QSize TextAreaSize(int lines) const;

    int lines_;
};

}  // namespace kestrion
