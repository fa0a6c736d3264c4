/*
 * The report wizard dialog: a banner on top, an index tree of pages with a summary on the left, a
 * stack of page widgets on the right, and a status line with Back, Next, Finish and Cancel at the
 * bottom. Each navigation (tree click, Back, Next, a refused Finish) goes to the wizard model
 * first, then ShowModel redraws everything from it. A page's edited signal updates only the
 * buttons. Meter scanning comes through the optional IWizardMeters, and OnMetersChanged feeds its
 * state into the hardware page before it is refreshed.
 */
#include "ui/wizard/WizardDlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Catalogues.h"
#include "meters/MeterInfo.h"
#include "ui/shell/QtText.h"
#include "ui/wizard/CorrectionPage.h"
#include "ui/wizard/GeneralPage.h"
#include "ui/wizard/GraphPage.h"
#include "ui/wizard/HardwarePage.h"
#include "ui/wizard/NotationPage.h"
#include "ui/wizard/PositionPage.h"
#include "ui/wizard/ProtocolPage.h"
#include "ui/wizard/ReportTypePage.h"
#include "ui/wizard/TablePage.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion {

namespace {

// The tree items store their WizardPage as an int under this role.
constexpr int kPageRole = Qt::UserRole;

// The strip across the top of the wizard: a field of lines around a sensor coil, the
// program's own picture of a susceptibility measurement.
class CWizardBanner final : public QWidget {
public:
    // Fixed at 56 pixels high; the banner takes all the width it is offered.
    explicit CWizardBanner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("banner"));
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Paints a horizontal gradient, six pairs of ellipses on either side of a point 90 pixels from
    // the right edge, and a vertical line through that point. The window title is drawn in bold
    // 20-pixel type, 16 pixels from the left.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, width(), 0);
        sky.setColorAt(0.0, QColor(0x1d, 0x3c, 0x5a));
        sky.setColorAt(1.0, QColor(0x2f, 0x7f, 0x8f));
        painter.fillRect(rect(), sky);
        // Field lines: ellipses through the coil at the right.
        const QPointF coil(width() - 90.0, height() / 2.0);
        painter.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 6; ++i) {
            // Each outer pair is fainter: alpha 70 - 8i, so 62 for i = 1 down to 22 for i = 6.
            painter.setPen(QPen(QColor(255, 255, 255, 70 - i * 8), 1.2));
            const double rx = 18.0 * i;
            const double ry = 6.0 * i;
            // Each center is offset by its own x radius, so every ellipse touches the coil point.
            // For i = 2, rx is 36 and the left ellipse spans from 72 pixels left of the point up
            // to the point itself.
            painter.drawEllipse(coil + QPointF(-rx, 0), rx, ry);
            painter.drawEllipse(coil + QPointF(rx, 0), rx, ry);
        }
        painter.setPen(QPen(QColor(255, 255, 255, 200), 2.0));
        painter.drawLine(coil + QPointF(0, -height() / 2.0 + 8),
                         coil + QPointF(0, height() / 2.0 - 8));
        QFont title = font();
        title.setPixelSize(20);
        title.setBold(true);
        painter.setFont(title);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         window()->windowTitle());
    }
};

// A summary value: as many lines as its text needs at the width the summary gives it.
class CSummaryValue final : public QLabel {
public:
    // Word-wrapped, with no text interaction. Its minimum height follows heightForWidth after each
    // new text and resize, so its grid row grows as the text wraps.
    explicit CSummaryValue(QWidget* parent) : QLabel(parent) {
        setWordWrap(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
    }
    void Show(const QString& text) {
        setText(text);
        FitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        FitHeight();
    }

private:
    void FitHeight() {
        // Before the first layout the width is 0, which would give no useful height, so nothing is
        // set then.
        if (width() > 0)
            setMinimumHeight(heightForWidth(width()));
    }
};

// Section captions are bold at 12 pixels, independent of the dialog's font size.
QLabel* MakeSectionCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    QFont font = caption->font();
    font.setPixelSize(12);
    font.setBold(true);
    caption->setFont(font);
    return caption;
}

}  // namespace

// meters_ may be null. All the meter-related steps below check it before use.
CWizardDlg::CWizardDlg(IOperatorMessages& messages, IWizardMeters* meters, QWidget* parent)
    : QDialog(parent), model_(messages), meters_(meters) {
    setWindowTitle(QStringLiteral("Report Wizard"));
    setObjectName(QStringLiteral("reportWizard"));

    // --- left: index and summary ---
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("indexPanel"));
    auto* indexCaption = MakeSectionCaption(QStringLiteral("Index"), left);
    indexCaption->setObjectName(QStringLiteral("indexCaption"));
    tree_ = new QTreeWidget(left);
    tree_->setObjectName(QStringLiteral("pageTree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    indexCaption->setBuddy(tree_);
    auto* summaryCaption = MakeSectionCaption(QStringLiteral("Summary"), left);
    summaryCaption->setObjectName(QStringLiteral("summaryCaption"));
    auto* summary = new QFrame(left);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setFrameShape(QFrame::StyledPanel);
    auto* summaryGrid = new QGridLayout(summary);
    summaryGrid->setHorizontalSpacing(8);
    summaryGrid->setVerticalSpacing(3);
    // One label and one value are created per summary line the model reports at construction.
    // ShowModel fills no more rows than were made here.
    for (std::size_t i = 0; i < model_.Summary().size(); ++i) {
        auto* label = new QLabel(summary);
        label->setObjectName(QStringLiteral("summaryLabel%1").arg(i));
        // A meter's description may need two lines.
        auto* value = new CSummaryValue(summary);
        value->setObjectName(QStringLiteral("summaryValue%1").arg(i));
        summaryGrid->addWidget(label, static_cast<int>(i), 0, Qt::AlignTop);
        summaryGrid->addWidget(value, static_cast<int>(i), 1, Qt::AlignTop);
        summaryLabels_.push_back(label);
        summaryValues_.push_back(value);
    }
    summaryGrid->setColumnStretch(1, 1);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(indexCaption);
    leftLayout->addWidget(tree_, 1);
    leftLayout->addSpacing(6);
    leftLayout->addWidget(summaryCaption);
    leftLayout->addWidget(summary);

    // --- right: the pages, made once, in the tree's order ---
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("pages"));
    // Without meters, the correction page gets a null link and dispatcher.
    IMeterLink* link = meters_ != nullptr ? meters_->Link() : nullptr;
    CWindowDispatcher* dispatcher = meters_ != nullptr ? meters_->Dispatcher() : nullptr;
    AddPage(WizardPage::BasicSettings,
            new CGeneralPageWidget(CGeneralPageWidget::Variant::Basic, stack_));
    AddPage(WizardPage::Type, type_ = new CReportTypeWidget(model_.TypePage(), stack_));
    AddPage(WizardPage::Hardware, hardware_ = new CHardwareWidget(model_.HardwarePage(), stack_));
    AddPage(WizardPage::Correction,
            correction_ = new CCorrectionWidget(
                model_.CorrectionPage(), messages, link, dispatcher,
                [this] {
                    // The callback reads the medium index and the chosen meter's model when it is
                    // called, so the page sees the current choice rather than the one at
                    // construction.
                    return structChosenMeter{model_.Data().mediumIndex, model_.ChosenMeter().model};
                },
                stack_));
    AddPage(WizardPage::Measuring,
            measuring_ = new CProtocolWidget(model_.MeasuringPage().Editor(),
                                             PageLayout::WizardPage, stack_));
    AddPage(WizardPage::OptionalSettings,
            new CGeneralPageWidget(CGeneralPageWidget::Variant::Optional, stack_));
    AddPage(WizardPage::Table, table_ = new CTableColumnsWidget(model_.TablePage().Columns(),
                                                                PageLayout::WizardPage, stack_));
    AddPage(WizardPage::Notation,
            notation_ = new CNumberNotationWidget(model_.NotationPage().Notation(),
                                                  PageLayout::WizardPage, stack_));
    AddPage(WizardPage::Position, position_ = new CPositionWidget(model_.PositionPage().Form(),
                                                                  PageLayout::WizardPage, stack_));
    AddPage(WizardPage::Graph, graph_ = new CGraphOptionsWidget(model_.GraphPage().Options(),
                                                                PageLayout::WizardPage, stack_));

    // --- bottom: status line and buttons ---
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    QPalette red = status_->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    status_->setPalette(red);
    QFont statusFont = status_->font();
    statusFont.setBold(true);
    status_->setFont(statusFont);
    back_ = new QPushButton(QStringLiteral("<< Back"), this);
    back_->setObjectName(QStringLiteral("back"));
    next_ = new QPushButton(QStringLiteral("Next >>"), this);
    next_->setObjectName(QStringLiteral("next"));
    finish_ = new QPushButton(QStringLiteral("Finish"), this);
    finish_->setObjectName(QStringLiteral("finish"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Enter presses the default button (see ShowButtons), or the button that has the focus.
    for (QPushButton* button : {back_, next_, finish_, cancel_}) button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addSpacing(12);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addSpacing(12);
    buttons->addWidget(finish_);
    buttons->addWidget(cancel_);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(left);
    body->addWidget(stack_, 1);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(10);
    content->addLayout(body, 1);
    content->addWidget(rule);
    content->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeBanner());
    layout->addLayout(content, 1);

    // The index is as wide as a summary line with a meter's kind on it: the rest of a
    // meter's description wraps onto a second line.
    left->setFixedWidth(
        summary->fontMetrics().horizontalAdvance(QStringLiteral("Sensor Used:")) +
        summary->fontMetrics().horizontalAdvance(ToQString(GetMeterKindName(kMeterModelTQ6))) +
        summaryGrid->horizontalSpacing() + 2 * summaryGrid->contentsMargins().left() +
        2 * summary->frameWidth() + 8);

    // Only operator changes arrive here, because ShowTree blocks the tree's signals while it sets
    // the current item.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                if (item != nullptr)
                    GoTo(static_cast<WizardPage>(item->data(0, kPageRole).toInt()));
            });
    connect(back_, &QPushButton::clicked, this, [this] {
        model_.Back();
        ShowModel();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        model_.Next();
        ShowModel();
    });
    connect(finish_, &QPushButton::clicked, this, [this] { OnFinish(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The hardware page asks for a scan; the dialog runs it through meters_.
    connect(hardware_, &CHardwareWidget::scanRequested, this, [this] { ScanForMeters(); });

    // The focus goes from the index through the page to the buttons.
    setTabOrder(tree_, stack_);
    setTabOrder(back_, next_);
    setTabOrder(next_, finish_);
    setTabOrder(finish_, cancel_);

    // The hardware page receives the meter state before the first ShowModel displays anything.
    OnMetersChanged();
    ShowModel();
    tree_->setFocus(Qt::OtherFocusReason);
}

CWizardDlg::~CWizardDlg() {
    // The pages outlive this part of the dialog while its base class hides and deletes
    // them; what they signal meanwhile (a container measurement ended by the hiding) must
    // not reach it.
    tree_->disconnect(this);
    for (auto& [page, widget] : pages_) widget->disconnect(this);
}

QWidget* CWizardDlg::MakeBanner() {
    return new CWizardBanner(this);
}

// The page goes into the stack and into pages_ under its key. Stack order doesn't matter, because
// ShowModel switches with setCurrentWidget.
void CWizardDlg::AddPage(WizardPage page, CPageWidget* widget) {
    stack_->addWidget(widget);
    pages_[page] = widget;
    // Whatever the operator does on a page may enable or disable "Finish".
    connect(widget, &CPageWidget::edited, this, [this] { ShowButtons(); });
}

// Null for a page that was never added.
CPageWidget* CWizardDlg::Page(WizardPage page) const {
    const auto found = pages_.find(page);
    return found == pages_.end() ? nullptr : found->second;
}

// ShowModel dereferences the result without a check, so the model's current page must be one added
// in the constructor.
CPageWidget* CWizardDlg::CurrentPage() const {
    return Page(model_.Current());
}

// Walks the whole tree depth-first and returns the first item stored with that page. Returns null
// when the tree doesn't show it.
QTreeWidgetItem* CWizardDlg::TreeItem(WizardPage page) const {
    QTreeWidgetItemIterator it(tree_);
    for (; *it != nullptr; ++it)
        if (static_cast<WizardPage>((*it)->data(0, kPageRole).toInt()) == page)
            return *it;
    return nullptr;
}

// While a scan is running, only the scan state is passed on and the previous list stays. Once
// scanning stops, the meters' list replaces it.
void CWizardDlg::OnMetersChanged() {
    if (meters_ == nullptr) {
        // Without a frame there are no meters: the list is "Manual Entry" alone.
        model_.HardwarePage().OnMeterList({});
    } else {
        model_.HardwarePage().OnScanState(meters_->Scanning());
        if (!meters_->Scanning())
            model_.HardwarePage().OnMeterList(meters_->MeterList());
    }
    hardware_->Refresh();
    ShowButtons();
}

// Without meters there is nothing to search, so the hardware page just shows its list without
// meters.
void CWizardDlg::ScanForMeters() {
    if (meters_ == nullptr) {
        OnMetersChanged();
        return;
    }
    // If the scan starts, the list is left for a later OnMetersChanged call.
    meters_->FindMeters();
    // A scan that did not start (no transport to search) leaves the list as it was.
    if (!meters_->Scanning())
        OnMetersChanged();
}

void CWizardDlg::GoTo(WizardPage page) {
    model_.SelectPage(page);
    ShowModel();
}

// A refused Finish redraws everything so the model's status text and page show why.
void CWizardDlg::OnFinish() {
    if (model_.Finish()) {
        accept();
        return;
    }
    ShowModel();
}

// The tree is rebuilt only when the sequence of pages differs from treePages_. Otherwise just the
// current item is synced. The blocker keeps clear and setCurrentItem from calling GoTo.
void CWizardDlg::ShowTree() {
    const QSignalBlocker blocker(tree_);
    std::vector<WizardPage> pages;
    for (const structWizardTreeItem& item : model_.Tree()) pages.push_back(item.page);
    if (pages != treePages_) {
        tree_->clear();
        QTreeWidgetItem* group = nullptr;
        for (const structWizardTreeItem& item : model_.Tree()) {
            // Level-0 items become bold top-level groups. Deeper items go under the latest group,
            // or at top level if no group has come yet.
            auto* node = item.level == 0 || group == nullptr ? new QTreeWidgetItem(tree_)
                                                             : new QTreeWidgetItem(group);
            if (item.level == 0) {
                group = node;
                QFont bold = node->font(0);
                bold.setBold(true);
                node->setFont(0, bold);
            }
            node->setText(0, ToQString(item.text));
            node->setData(0, kPageRole, static_cast<int>(item.page));
        }
        tree_->expandAll();
        treePages_ = pages;
    }
    QTreeWidgetItem* current = TreeItem(model_.Current());
    if (tree_->currentItem() != current)
        tree_->setCurrentItem(current);
}

// The tree comes first, then the current page is refreshed before it is shown. The summary, status
// line and buttons follow.
void CWizardDlg::ShowModel() {
    ShowTree();
    CPageWidget* page = CurrentPage();
    page->Refresh();
    stack_->setCurrentWidget(page);

    const std::vector<structSummaryLine>& summary = model_.Summary();
    // Bounded by both sizes, so a model with more summary lines than at construction simply leaves
    // the extra ones unshown.
    for (std::size_t i = 0; i < summary.size() && i < summaryValues_.size(); ++i) {
        summaryLabels_[i]->setText(ToQString(summary[i].label));
        // Every entry of summaryValues_ is created as a CSummaryValue in the constructor, which is
        // what this downcast relies on.
        static_cast<CSummaryValue*>(summaryValues_[i])->Show(ToQString(summary[i].value));
    }
    status_->setText(ToQString(model_.StatusText()));
    ShowButtons();
}

// Next is default whenever it is enabled. Otherwise Finish is default only if it is enabled, so
// with both disabled no button is default.
void CWizardDlg::ShowButtons() {
    back_->setEnabled(model_.BackEnabled());
    next_->setEnabled(model_.NextEnabled());
    finish_->setEnabled(model_.FinishEnabled());
    // Enter moves on while there is a next page, and finishes on the last one.
    QPushButton* preferred = next_->isEnabled() ? next_ : finish_;
    next_->setDefault(preferred == next_);
    finish_->setDefault(preferred == finish_ && finish_->isEnabled());
}

}  // namespace kestrion
