// What every page of the report wizard shares with the settings dialogs that show the same
// controls later: a widget over one model, which shows the model's state (Refresh) and hands
// each of the operator's actions to the model, then shows the state again. No rule lives in
// the widgets; they only say where each control goes.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace kestrion {

// Where a page widget is shown: on a page of the report wizard, or as the body of the
// settings dialog of the same name (which adds its own heading and OK / Cancel).
enum class PageLayout { WizardPage, SettingsDialog };

class CPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit CPageWidget(PageLayout layout, QWidget* parent = nullptr)
        : QWidget(parent), layout_(layout) {}

    PageLayout Layout() const { return layout_; }
    // Shows the model's state: texts, lists, ticks, and which controls take input.
    virtual void Refresh() = 0;

Q_SIGNALS:
    // The operator changed something through this page; whoever shows the page may have
    // buttons that depend on it.
    void edited();

protected:
    // Each of the operator's actions: forwarded to the model by `action`, then the page
    // shows the model again and tells its owner.
    template <typename Action>
    void Act(Action&& action) {
        action();
        Refresh();
        Q_EMIT edited();
    }

private:
    PageLayout layout_;
};

// --- helpers for the page widgets -------------------------------------------------------------

QStringList ToQStringList(const std::vector<std::u16string>& texts);

// Replaces a combo box's items when they differ and selects `selected` (none: no
// selection), without signalling.
void ShowComboItems(QComboBox* combo, const QStringList& items,
                    std::optional<std::size_t> selected);
// Likewise for a list box.
void ShowListItems(QListWidget* list, const QStringList& items,
                   std::optional<std::size_t> selected);

// Makes a combo box wide enough for each of `texts`, so that it keeps its width whatever
// its list holds at the moment.
void WidenComboFor(QComboBox* combo, const QStringList& texts);

// Puts `text` into a box unless it already holds it (the caret stays where the operator
// typed), without signalling.
void ShowBoxText(QLineEdit* box, const QString& text);

// Value boxes: a real number as the page shows it, and what the operator typed as a number
// (with "." as decimal mark; text that is no number reads as 0). A value box keeps the
// operator's own spelling of the value it holds.
QString RealText(double value);
double RealOf(const QString& text);
void ShowRealBox(QLineEdit* box, double value);
// A value box that shows but does not take input looks like the dialog behind it.
void ShowReadOnly(QLineEdit* box, bool readOnly);
// A box that takes only what can become a real number, or only a whole number.
void AcceptReals(QLineEdit* box);
void AcceptWholeNumbers(QLineEdit* box);

}  // namespace kestrion
