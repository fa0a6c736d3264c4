/*
 * Builds the two general wizard pages, each a bold title over a rich-text label of hints turned
 * into an HTML list by BulletedText; the variant picks which title and text constants are shown,
 * and Refresh has nothing to do because the page keeps no model.
 */
#include "ui/wizard/GeneralPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/WizardModel.h"
#include "ui/shell/QtText.h"

namespace kestrion {

// For example "\bFirst\n   more\n\bSecond" becomes two list items, "First<br>more" and "Second",
// each line trimmed and HTML-escaped.
QString BulletedText(std::u16string_view text) {
    // Paragraphs start with the bullet mark; their further lines are indented with blanks
    // to stand under the first one, which the list's own indentation now does.
    QString html = QStringLiteral("<ul style=\"margin-left: 0px; -qt-list-indent: 1;\">");
    // Set while an <li> is open, so the next bullet or the end of the text closes it first.
    bool open = false;
    for (const QString& line : ToQString(text).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('\b'))) {
            if (open)
                html += QStringLiteral("</li>");
            html += QStringLiteral("<li style=\"margin-bottom: 10px;\">") +
                    trimmed.mid(1).trimmed().toHtmlEscaped();
            open = true;
        } else if (!trimmed.isEmpty()) {
            html += QStringLiteral("<br>") + trimmed.toHtmlEscaped();
        }
    }
    if (open)
        html += QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

CGeneralPageWidget::CGeneralPageWidget(Variant variant, QWidget* parent)
    : CPageWidget(PageLayout::WizardPage, parent) {
    const bool basic = variant == Variant::Basic;
    title_ = new QLabel(ToQString(basic ? kBasicSettingsTitle : kOptionalSettingsTitle), this);
    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    title_->setFont(titleFont);

    text_ = new QLabel(BulletedText(basic ? kBasicSettingsText : kOptionalSettingsText), this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::RichText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont textFont = text_->font();
    textFont.setPixelSize(15);
    text_->setFont(textFont);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addSpacing(12);
    layout->addWidget(text_);
    layout->addStretch(1);
}

}  // namespace kestrion
