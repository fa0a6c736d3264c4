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

CHardwareWidget::CHardwareWidget(CWizardHardwarePage& model, PageLayout layout, QWidget* parent)
    : CPageWidget(layout, parent), model_(model) {
    auto* caption = new QLabel(ToQString(kHardwarePageCaption), this);
    caption->setObjectName(QStringLiteral("caption"));
    media_ = new QListWidget(this);
    media_->setObjectName(QStringLiteral("mediaList"));
    media_->setSelectionMode(QAbstractItemView::SingleSelection);
    caption->setBuddy(media_);
    refresh_ = new QPushButton(QStringLiteral("Refresh list of media"), this);
    refresh_->setObjectName(QStringLiteral("refreshMedia"));
    refresh_->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(media_, 1, 0, 1, 2);
    grid->addWidget(refresh_, 2, 1, Qt::AlignRight);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    if (layout == PageLayout::WizardPage) {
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

        connect(author_, &QLineEdit::textEdited, this,
                [this](const QString& text) { Act([&] { model_.author = FromQString(text); }); });
        connect(note_, &QPlainTextEdit::textChanged, this, [this] {
            Act([&] { model_.note = FromQString(note_->toPlainText()); });
        });
    }

    connect(media_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            Act([&] { model_.Choose(static_cast<std::size_t>(row)); });
    });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        Act([&] { model_.Refresh(); });
        Q_EMIT scanRequested();
    });
    Refresh();
}

void CHardwareWidget::Refresh() {
    QStringList items;
    for (const structMediumItem& item : model_.Items()) items << ToQString(item.text);
    ShowListItems(media_, items, model_.SelectedItem());
    media_->setEnabled(model_.ListEnabled());
    refresh_->setEnabled(model_.ListEnabled());
    if (author_ != nullptr)
        ShowBoxText(author_, ToQString(model_.author));
    if (note_ != nullptr) {
        const QString note = ToQString(model_.note);
        if (note_->toPlainText() != note) {
            const QSignalBlocker blocker(note_);
            note_->setPlainText(note);
        }
    }
}

}  // namespace kestrion
