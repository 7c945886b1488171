/*
 * Draws the detail pane from a model and a selection, with every setter ending in redraw(). That
 * method picks one of three states: nothing selected, a selection the model cannot resolve, or a
 * resolved item with header, tab bar and body. Shown remembers what is on screen, which lets
 * redraw() decide between replacing the whole root, replacing the body alone and updating texts in
 * place. Tab clicks and open requests leave as signals, and the selection changes here when
 * setSelection() brings the answer back.
 */
#include "desktop/work/views/WorkDetailView.h"

#include "design/AccessiblePageTab.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopEmpty.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinWrapRow.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkDetailItem.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkDetailTabs.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace pelorin {

namespace {

// One tab of the bar: its text, in the strong weight and primary colour when open, over an accent
// line that only the open tab shows.
class WorkTabButton : public QAbstractButton {
public:
    explicit WorkTabButton(QWidget* parent) : QAbstractButton(parent)
    {
        // A click flips a checkable button's own state before clicked is emitted, so clicking the
        // open tab unchecks it; the redraw() after the click sets it from the selection again.
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // Measured in the heavier weight whether or not the tab is open, so opening a tab does not
    // shift its neighbours. The extra 24 and 16 are the 12 and 8 pixel insets paintEvent() leaves
    // on both sides: a text 60 wide and 16 high asks for 84 by 32.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(PelorinTypography::font(13, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool open = isChecked();
        painter.setFont(PelorinTypography::font(13, open ? QFont::DemiBold : QFont::Normal));
        painter.setPen(PelorinColors::of(this, open ? PelorinColorRole::textPrimary : PelorinColorRole::textSecondary));
        painter.drawText(rect().adjusted(12, 8, -12, -8), Qt::AlignCenter, text());
        if (open)
            painter.fillRect(QRect(0, height() - 2, width(), 2), PelorinColors::of(this, PelorinColorRole::accent));
        if (hasFocus()) {
            QPen focus(PelorinColors::of(this, PelorinColorRole::accent));
            focus.setWidth(1);
            painter.setPen(focus);
            // A one-pixel outline reaches one pixel past the rectangle's width and height, so it
            // is shrunk by one to keep the right and bottom edges inside the widget.
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
};

// The line under the tab bar, in the separator colour of the scheme it is drawn in.
class WorkDivider : public QWidget {
public:
    explicit WorkDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }
};

} // namespace

// Record of the widgets now on screen. The pointers do not own anything: the widgets belong to
// their Qt parents, with root in the pane's column and the rest beneath root. Assigning a fresh
// Shown{} therefore forgets them without deleting them, and root has to be retired first.
struct WorkDetailView::Shown {
    // What the content was built for; a change of either builds it again.
    std::optional<WorkItemID> item;
    WorkDetailTab tab = WorkDetailTab::progress;
    enum class Kind { empty, missing, item } kind = Kind::empty;
    QWidget* root = nullptr;
    QWidget* header = nullptr;
    PelorinText* eyebrow = nullptr;
    PelorinText* title = nullptr;
    PelorinText* subtitle = nullptr;
    QWidget* bar = nullptr;
    // Same order as allWorkDetailTabs, which must not hold more than these four entries, because
    // redraw() indexes both with one counter.
    std::array<WorkTabButton*, 4> tabs{};
    // Null right after root is replaced, which makes redraw() build a body even if the tab is
    // unchanged.
    WorkDetailBody* body = nullptr;
};

WorkDetailView::WorkDetailView(DeskWorkSite& coordinator, DeskPortfolioWork* portfolio,
                               TerminalWorkspaceStore* terminal, std::shared_ptr<DesktopServices> services,
                               QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), portfolio_(portfolio), terminal_(terminal),
      services_(std::move(services)), column_(new QVBoxLayout(this)), shown_(std::make_unique<Shown>())
{
    setObjectName(QStringLiteral("workplace.detail"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    redraw();
}

// Defined here because unique_ptr needs the complete Shown to delete it, and the header only
// declares that type.
WorkDetailView::~WorkDetailView() = default;

void WorkDetailView::setModel(std::shared_ptr<const WorkPlaceModel> model)
{
    model_ = std::move(model);
    redraw();
}

void WorkDetailView::setSelection(WorkSelection selection)
{
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    redraw();
}

// The locale reaches a body only through the context given to WorkDetailBody::make(); refresh()
// carries none. Clearing Shown keeps redraw() from taking its in-place path, so even an unchanged
// item and tab get a new body.
void WorkDetailView::setLocale(const QLocale& locale)
{
    locale_ = locale;
    // Dates are drawn when the content is built: build it again.
    retireWidget(shown_->root);
    *shown_ = Shown{};
    redraw();
}

QWidget* WorkDetailView::header() const
{
    return shown_->kind == Shown::Kind::item ? shown_->header : nullptr;
}

QWidget* WorkDetailView::tabBar() const
{
    return shown_->kind == Shown::Kind::item ? shown_->bar : nullptr;
}

QWidget* WorkDetailView::content() const
{
    return shown_->kind == Shown::Kind::item ? shown_->body : nullptr;
}

void WorkDetailView::redraw()
{
    Shown& shown = *shown_;
    // Swaps the whole content. On the first call there is no old root, so retireWidget() must
    // accept null. The new root joins the column before show(), since a widget without a parent
    // would open as a window of its own.
    const auto replace = [&](Shown::Kind kind, QWidget* root) {
        retireWidget(shown.root);
        shown = Shown{};
        shown.kind = kind;
        shown.root = root;
        column_->addWidget(root);
        root->show();
    };
    const auto empty = [&](Shown::Kind kind, const QString& title, const QString& message, const QString& identifier) {
        // Kind starts as empty before anything is built, so the root check is what lets the first
        // redraw() create the placeholder. Later calls in the same state leave it alone.
        if (shown.kind == kind && shown.root)
            return;
        auto* view = new DesktopEmpty(title, message, QStringLiteral("square.stack.3d.up"), false, identifier);
        view->setObjectName(identifier);
        replace(kind, view);
    };

    if (!selection_.item)
        return empty(Shown::Kind::empty, QStringLiteral("Choose a project, session or task"),
                     QStringLiteral("Its progress, history, terminals and questions open here."),
                     QStringLiteral("workplace.detail.empty"));
    // Without a model nothing resolves, so a selected item then shows the missing state. Past the
    // check below, model_ is known to be non-null.
    const std::optional<WorkDetailItem> item =
        model_ ? WorkDetailItem::resolve(*selection_.item, *model_) : std::nullopt;
    if (!item)
        return empty(Shown::Kind::missing, QStringLiteral("No longer reported"),
                     QStringLiteral("This is no longer in the latest report from your computers. Choose something "
                                    "else on the left."),
                     QStringLiteral("workplace.detail.missing"));

    const WorkPlaceModel& model = *model_;
    // A new item, or a return from a placeholder, rebuilds header and bar; a change of tab alone
    // keeps them.
    if (shown.kind != Shown::Kind::item || shown.item != selection_.item) {
        auto* root = new QWidget(this);
        auto* column = new QVBoxLayout(root);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* header = new QWidget(root);
        auto* lines = new QVBoxLayout(header);
        lines->setContentsMargins(24, 24, 24, 12);
        lines->setSpacing(4);
        QFont eyebrowFont = PelorinTypography::font(11, QFont::DemiBold);
        eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        auto* eyebrow = new PelorinText(QString(), eyebrowFont, PelorinColorRole::textSecondary, header);
        eyebrow->setObjectName(QStringLiteral("workplace.detail.eyebrow"));
        auto* title = new PelorinText(QString(), PelorinTypography::font(26, QFont::DemiBold),
                                      PelorinColorRole::textPrimary, header);
        title->setObjectName(QStringLiteral("workplace.detail.title"));
        // Two lines at most, the second shortened where the title goes on: a column squeezed by
        // the window or the assistant never cuts the heading through its glyphs.
        title->setWrapping();
        title->setMaximumLines(2);
        setAccessibleTreatment(title, AccessibleTreatment::heading);
        auto* subtitle = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal),
                                         PelorinColorRole::textSecondary, header);
        subtitle->setObjectName(QStringLiteral("workplace.detail.subtitle"));
        subtitle->setWrapping();
        lines->addWidget(eyebrow);
        lines->addWidget(title);
        lines->addWidget(subtitle);
        column->addWidget(header);

        // A detail column too narrow for the four tabs takes them on two lines, each whole.
        auto* bar = new PelorinWrapRow(4, 0, root);
        bar->setObjectName(QStringLiteral("workplace.detail.tabs"));
        bar->setContentsMargins(16, 0, 16, 0);
        std::array<WorkTabButton*, 4> tabs{};
        for (std::size_t i = 0; i < allWorkDetailTabs.size(); ++i) {
            const WorkDetailTab tab = allWorkDetailTabs[i];
            auto* button = new WorkTabButton(bar);
            setAccessiblePageTab(button, bar);
            button->setObjectName(QStringLiteral("workplace.tab.") + rawValue(tab));
            connect(button, &QAbstractButton::clicked, this, [this, tab] {
                // The receiver may call setSelection() during this emit and so redraw the pane
                // before the next line runs. The second redraw() then finds the new body in place
                // and refreshes it.
                emit tabChosen(tab);
                // The bar shows what the place decides; a place that keeps the tab answers with it.
                redraw();
            });
            bar->addWidget(button);
            tabs[i] = button;
        }
        column->addWidget(bar);

        column->addWidget(new WorkDivider(root));

        // Must come before the assignments below, because replace() resets Shown and would wipe
        // them. It also leaves the body null, so one is made further down.
        replace(Shown::Kind::item, root);
        shown.item = selection_.item;
        shown.header = header;
        shown.eyebrow = eyebrow;
        shown.title = title;
        shown.subtitle = subtitle;
        shown.bar = bar;
        shown.tabs = tabs;
    }

    shown.eyebrow->setText(item->eyebrow().toUpper());
    // Only the visible text is in capitals: an eyebrow "Task" is drawn as "TASK" while assistive
    // technology still gets "Task".
    shown.eyebrow->setAccessibleName(item->eyebrow());
    shown.title->setText(item->title());
    shown.title->setAccessibleName(item->title());
    const std::optional<QString> subtitle = item->subtitle(model);
    shown.subtitle->setText(subtitle.value_or(QString()));
    // No subtitle hides the line, so the header closes up; a subtitle that is present but empty
    // stays visible.
    shown.subtitle->setVisible(subtitle.has_value());
    for (std::size_t i = 0; i < allWorkDetailTabs.size(); ++i) {
        const WorkDetailTab tab = allWorkDetailTabs[i];
        const qsizetype count = WorkDetailTabBar::count(tab, *item, model);
        WorkTabButton* button = shown.tabs[i];
        button->setText(WorkDetailTabBar::text(tab, count));
        button->setAccessibleName(WorkDetailTabBar::accessibleLabel(tab, count));
        button->setChecked(tab == selection_.tab);
        button->updateGeometry();
    }

    // Going from tab A to tab B on one item fails the tab test and swaps just the body. Going to
    // another item fails on the null body, even if tab A stays open.
    if (shown.body && shown.tab == selection_.tab) {
        shown.body->refresh(*item, model);
        return;
    }
    retireWidget(shown.body);
    // The callbacks capture the pane itself. The body sits under root, inside the pane, and the
    // callbacks only emit, leaving the selection to the place.
    WorkDetailContext context{coordinator_, portfolio_, terminal_, services_, locale_,
                              [this](WorkDetailTab tab) { emit tabChosen(tab); },
                              [this](std::optional<WorkItemID> id) { emit openRequested(std::move(id)); }};
    shown.tab = selection_.tab;
    shown.body = WorkDetailBody::make(context, *item, model, selection_.tab, shown.root);
    shown.body->setObjectName(QStringLiteral("workplace.detail.content.") + rawValue(selection_.tab));
    // The cast relies on root being the item root built above with a QVBoxLayout. Stretch 1 gives
    // the body the height that header, bar and divider leave over.
    static_cast<QVBoxLayout*>(shown.root->layout())->addWidget(shown.body, 1);
}

} // namespace pelorin
