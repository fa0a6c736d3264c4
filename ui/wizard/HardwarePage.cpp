/*
 * One widget serves two places: the wizard page's constructor passes the page both as its media
 * list and as the page, the dialog's constructor passes a null page, and the private constructor
 * picks the layout and the extra controls from that. The list's selection and the refresh button
 * go to CMediaList, while the author and note write straight into the page's fields. Refresh
 * rebuilds the list from the model and, with a page, shows the author and note text.
 */
#include "ui/wizard/HardwarePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "ui/shell/QtText.h"

namespace kestrion {

// The page is passed twice: as the CMediaList the list shows and as the page that holds the author
// and note.
CHardwareWidget::CHardwareWidget(CWizardHardwarePage& page, QWidget* parent)
    : CHardwareWidget(page, &page, parent) {}

CHardwareWidget::CHardwareWidget(CMediaList& list, QWidget* parent)
    : CHardwareWidget(list, nullptr, parent) {}

CHardwareWidget::CHardwareWidget(CMediaList& list, CWizardHardwarePage* page, QWidget* parent)
    : CPageWidget(page != nullptr ? PageLayout::WizardPage : PageLayout::SettingsDialog, parent),
      list_(list),
      page_(page) {
    auto* caption = new QLabel(ToQString(kHardwarePageCaption), this);
    caption->setObjectName(QStringLiteral("caption"));
    media_ = new QListWidget(this);
    media_->setObjectName(QStringLiteral("mediaList"));
    media_->setSelectionMode(QAbstractItemView::SingleSelection);
    caption->setBuddy(media_);
    refresh_ = new QPushButton(QStringLiteral("Refresh list of media"), this);
    refresh_->setObjectName(QStringLiteral("refreshMedia"));
    // Without auto-default, Enter pressed in a dialog does not trigger the refresh button.
    refresh_->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(media_, 1, 0, 1, 2);
    grid->addWidget(refresh_, 2, 1, Qt::AlignRight);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    // Only with a page are the author and note made; otherwise author_ and note_ stay null, and
    // Refresh returns before it reaches them.
    if (page_ != nullptr) {
        auto* authorCaption = new QLabel(QStringLiteral("Author Name:"), this);
        authorCaption->setObjectName(QStringLiteral("authorCaption"));
        author_ = new QLineEdit(this);
        author_->setObjectName(QStringLiteral("author"));
        authorCaption->setBuddy(author_);
        auto* noteCaption = new QLabel(QStringLiteral("Extra Information:"), this);
        noteCaption->setObjectName(QStringLiteral("noteCaption"));
        note_ = new QPlainTextEdit(this);
        note_->setObjectName(QStringLiteral("note"));
        // Tab leaves the note for the next control; Enter starts a new line.
        note_->setTabChangesFocus(true);
        noteCaption->setBuddy(note_);
        grid->addItem(new QSpacerItem(0, 8), 3, 0);
        grid->addWidget(authorCaption, 4, 0, 1, 2);
        grid->addWidget(author_, 5, 0, 1, 2);
        grid->addWidget(noteCaption, 6, 0, 1, 2);
        grid->addWidget(note_, 7, 0, 1, 2);
        grid->setRowStretch(7, 1);

        // textEdited fires only on the operator's typing, so ShowBoxText in Refresh does not write
        // the author back into the page.
        connect(author_, &QLineEdit::textEdited, this,
                [this](const QString& text) { Act([&] { page_->author = FromQString(text); }); });
        // textChanged also fires on setPlainText, which is why Refresh blocks the note's signals
        // when it replaces the text.
        connect(note_, &QPlainTextEdit::textChanged, this,
                [this] { Act([&] { page_->note = FromQString(note_->toPlainText()); }); });
    }

    // The operator's selection, not the current row: a list that takes the focus without a
    // current row makes its first line current (unselected), which chooses nothing.
    connect(media_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = media_->selectedItems();
        // Only exactly one selected item counts; a cleared selection leaves the model's choice as
        // it was.
        if (selected.size() == 1)
            Act([&] { list_.Choose(static_cast<std::size_t>(media_->row(selected.front()))); });
    });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        // The list is refreshed and shown through Act before the signal, so the owner's scan
        // starts after the model has rebuilt its list.
        Act([&] { list_.Refresh(); });
        Q_EMIT scanRequested();
    });
    Refresh();
}

void CHardwareWidget::Refresh() {
    QStringList items;
    for (const structMediumItem& item : list_.Items()) items << ToQString(item.text);
    ShowListItems(media_, items, list_.SelectedItem());
    media_->setEnabled(list_.ListEnabled());
    refresh_->setEnabled(list_.ListEnabled());
    if (page_ == nullptr)
        return;
    ShowBoxText(author_, ToQString(page_->author));
    {
        const QString note = ToQString(page_->note);
        // The text is replaced only when it differs, because Act calls Refresh after each
        // keystroke and setPlainText would reset the caret and the undo history.
        if (note_->toPlainText() != note) {
            const QSignalBlocker blocker(note_);
            note_->setPlainText(note);
        }
    }
}

}  // namespace kestrion
