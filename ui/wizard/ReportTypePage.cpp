/*
 * Shows the report type choice as a tree: each family is a top-level item with its sensors as
 * children, and every item carries its 64-bit value under kValueRole. Making an item current sends
 * its value to the model's Select. Refresh finds the model's selection with ItemOf, makes it
 * current with signals blocked, then shows the model's help text.
 */
#include "ui/wizard/ReportTypePage.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The role under which each tree item stores its family or sensor value.
constexpr int kValueRole = Qt::UserRole;

}  // namespace

CReportTypeWidget::CReportTypeWidget(CWizardTypePage& model, QWidget* parent)
    : CPageWidget(PageLayout::WizardPage, parent), model_(model) {
    auto* caption = new QLabel(ToQString(kTypePageCaption), this);
    caption->setObjectName(QStringLiteral("caption"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("typeTree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);
    caption->setBuddy(tree_);
    for (const structTypeTreeItem& family : ReportTypeTree()) {
        auto* item = new QTreeWidgetItem(tree_, QStringList(ToQString(family.text)));
        item->setData(0, kValueRole, QVariant::fromValue<qlonglong>(family.value));
        for (const structTypeTreeItem& sensor : family.children) {
            auto* child = new QTreeWidgetItem(item, QStringList(ToQString(sensor.text)));
            child->setData(0, kValueRole, QVariant::fromValue<qlonglong>(sensor.value));
        }
    }
    tree_->expandAll();

    help_ = new QLineEdit(this);
    help_->setObjectName(QStringLiteral("helpLine"));
    ShowReadOnly(help_, true);
    // Click focus only, so Tab passes over the read-only help line.
    help_->setFocusPolicy(Qt::ClickFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(tree_, 1);
    layout->addWidget(help_);

    // The current item becomes null when the tree loses it. That case is ignored rather than
    // selecting anything.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                if (item == nullptr)
                    return;
                const std::int64_t value = item->data(0, kValueRole).toLongLong();
                Act([&] { model_.Select(value); });
            });
    Refresh();
}

// Searches only families and their direct children, in tree order, and the first match wins. A
// family and a sensor with the same value therefore resolve to the family.
QTreeWidgetItem* CReportTypeWidget::ItemOf(std::int64_t value) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* family = tree_->topLevelItem(i);
        if (family->data(0, kValueRole).toLongLong() == value)
            return family;
        for (int j = 0; j < family->childCount(); ++j)
            if (family->child(j)->data(0, kValueRole).toLongLong() == value)
                return family->child(j);
    }
    return nullptr;
}

void CReportTypeWidget::Refresh() {
    {
        // Without the blocker, setCurrentItem would emit currentItemChanged and send the value
        // straight back to Select.
        const QSignalBlocker blocker(tree_);
        QTreeWidgetItem* selected = nullptr;
        if (const std::optional<std::int64_t> value = model_.Selected())
            selected = ItemOf(*value);
        // If the model has no selection or its value is in no item, the current item becomes null
        // and any highlight is cleared too.
        if (tree_->currentItem() != selected) {
            tree_->setCurrentItem(selected);
            if (selected == nullptr)
                tree_->clearSelection();
        }
    }
    help_->setText(ToQString(model_.HelpText()));
    // Moves the cursor to the start so a long help text shows its beginning.
    help_->setCursorPosition(0);
}

}  // namespace kestrion
