/*
 * Shows the notices in a band: source issues behind a disclosure, portfolio notices as plain
 * lines, and the portfolio store's command message with a button to check the previous change.
 * `render` alone decides texts and visibility, and runs at construction, on new notices, on a
 * click of the disclosure and when the store reports a change. It rebuilds the notices' widgets
 * only if the notices differ from those last shown. The button hands the store the hosts that came
 * with the latest notices.
 */
#include "desktop/work/views/WorkNoticeBand.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/portfolio/DeskPortfolioStore.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Takes its arguments by value, so they live in the coroutine's own frame and do not depend on the
// band while the store works. The `QPointer` reads as null if the store is gone when the body
// runs.
QCoro::Task<> checkPreviousChangeOn(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->recoverPending(std::move(hosts));
}

// A layout's item does not own its widget, so both are deleted. Taking the item out first hands it
// to this loop, which ends when `takeAt` finds nothing at 0.
void clearNoticeLayout(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The disclosure's title with its triangle, in the text colours of the scheme.
class WorkDisclosureButton : public QAbstractButton {
public:
    explicit WorkDisclosureButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // The width may not exceed the size hint, so the empty space right of the title doesn't
        // take clicks.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    // Changes only which way the triangle is drawn; the band holds the state that counts and sets
    // it here in `render`.
    void setOpen(bool open)
    {
        open_ = open;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // A title 100 wide asks for 9 + 6 + 100 + 2 = 117.
        return {triangle + gap + metrics.horizontalAdvance(text()) + 2, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double middle = height() / 2.0;
        QPainterPath path;
        // Open points down, closed points right. Both stay within the 9 pixels of `triangle`, so
        // the title starts at 15 either way and does not shift on a click.
        if (open_) {
            path.moveTo(0, middle - 3);
            path.lineTo(triangle, middle - 3);
            path.lineTo(triangle / 2.0, middle + 4);
        } else {
            path.moveTo(2, middle - 5);
            path.lineTo(triangle - 1, middle);
            path.lineTo(2, middle + 5);
        }
        path.closeSubpath();
        painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::textSecondary));
        painter.setPen(PelorinColors::of(this, PelorinColorRole::textPrimary));
        painter.setFont(font());
        painter.drawText(QRect(triangle + gap, 0, width() - triangle - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    static constexpr int triangle = 9;
    static constexpr int gap = 6;
    bool open_ = false;
};

// The order of adding to the column is the order from top to bottom. The store may be null: the
// band then shows notices only.
WorkNoticeBand::WorkNoticeBand(DeskPortfolioStore* portfolio, QWidget* parent) : QWidget(parent), portfolio_(portfolio)
{
    setObjectName(u"workplace.notices"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(32, 8, 32, 8);
    column_->setSpacing(8);

    toggle_ = new WorkDisclosureButton(this);
    toggle_->setObjectName(u"workplace.sourceIssues"_s);
    toggle_->setFont(PelorinTypography::font(12, QFont::Normal));
    // Opened and closed by the band: a checked tool button would draw a pressed face.
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        // Kept in the band rather than in the button, so `render` can set the triangle, the spoken
        // state and the list together.
        open_ = !open_;
        render();
    });
    column_->addWidget(toggle_, 0, Qt::AlignLeft);

    sources_ = new QWidget(this);
    sources_->setObjectName(u"workplace.sourceIssues.list"_s);
    auto* sources = new QVBoxLayout(sources_);
    sources->setContentsMargins(0, 8, 0, 0);
    sources->setSpacing(8);
    column_->addWidget(sources_);

    portfolioLines_ = new QWidget(this);
    auto* lines = new QVBoxLayout(portfolioLines_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    column_->addWidget(portfolioLines_);

    commandRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(commandRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    command_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::attention,
                               commandRow_);
    command_->setObjectName(u"workplace.commandNotice"_s);
    command_->setWrapping();
    row->addWidget(command_, 1, Qt::AlignVCenter);
    check_ = new QPushButton(u"Check previous change"_s, commandRow_);
    check_->setObjectName(u"workplace.checkPreviousChange"_s);
    check_->setToolTip(u"Asks the computer whether the last priority or urgency change was applied. Those controls "
                       "stay off until it answers."_s);
    pelorinSecondaryAction(check_);
    connect(check_, &QPushButton::clicked, this, &WorkNoticeBand::checkPrevious);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    column_->addWidget(commandRow_);

    if (portfolio_)
        connect(portfolio_, &DeskPortfolioStore::changed, this, &WorkNoticeBand::render);
    // Last, since it uses every widget made above; with no notices and no message it hides the
    // band from the start.
    render();
}

WorkNoticeBand::~WorkNoticeBand() = default;

QString WorkNoticeBand::sourcesTitle(std::size_t count)
{
    // Gives "1 source needs attention" but "2 sources need attention".
    return QString::number(count) + (count == 1 ? u" source needs"_s : u" sources need"_s) + u" attention"_s;
}

void WorkNoticeBand::setNotices(std::vector<WorkNotice> notices, std::vector<Host> hosts)
{
    // Only kept for the next check: hosts that change alone cause no widget to be made again.
    hosts_ = std::move(hosts);
    notices_ = std::move(notices);
    render();
}

void WorkNoticeBand::render()
{
    // These point into `notices_`, which stays unaltered until `render` returns; they must not be
    // kept beyond it.
    std::vector<const WorkNotice*> inventory;
    std::vector<const WorkNotice*> portfolio;
    for (const WorkNotice& notice : notices_)
        (notice.source == WorkNotice::Source::inventory ? inventory : portfolio).push_back(&notice);
    const std::optional<QString> message =
        portfolio_ ? WorkNotices::commandMessage(portfolio_->commandMessage(), portfolio_->recoveryNeeded())
                   : std::nullopt;

    // The notices' widgets are made again only when the notices change.
    if (!shownNotices_ || *shownNotices_ != notices_) {
        clearNoticeLayout(*sources_->layout());
        for (const WorkNotice* notice : inventory) {
            auto* shown = new PelorinNotice(notice->text, PelorinNotice::Kind::warning, sources_);
            shown->setObjectName(u"workplace.notice."_s + notice->id);
            sources_->layout()->addWidget(shown);
        }
        clearNoticeLayout(*portfolioLines_->layout());
        for (const WorkNotice* notice : portfolio) {
            auto* line = new PelorinText(notice->text, PelorinTypography::font(13, QFont::Normal),
                                         PelorinColorRole::attention, portfolioLines_);
            line->setObjectName(u"workplace.notice."_s + notice->id);
            line->setWrapping();
            portfolioLines_->layout()->addWidget(line);
        }
        // Remembered after the widgets are made, so a click or a change in the store leaves them
        // standing. Unset before the first call, which therefore builds even for an empty list.
        shownNotices_ = notices_;
    }

    toggle_->setVisible(!inventory.empty());
    toggle_->setText(sourcesTitle(inventory.size()));
    // The cast holds because the constructor makes `toggle_` a `WorkDisclosureButton`; the member
    // must not be given another kind of button.
    static_cast<WorkDisclosureButton*>(toggle_)->setOpen(open_);
    toggle_->setAccessibleDescription(open_ ? u"Expanded"_s : u"Collapsed"_s);
    // `open_` outlives an empty list: sources that come back show opened or closed as the owner
    // left them.
    sources_->setVisible(!inventory.empty() && open_);
    portfolioLines_->setVisible(!portfolio.empty());

    commandRow_->setVisible(message.has_value());
    command_->setText(message.value_or(QString()));
    const bool recovery = portfolio_ && portfolio_->recoveryNeeded();
    // A message alone shows without the button; it takes a pending recovery as well.
    check_->setVisible(message.has_value() && recovery);
    check_->setEnabled(!(portfolio_ && portfolio_->commandBusy()));

    // Nothing to say: no room taken.
    setVisible(!notices_.empty() || message.has_value());
}

void WorkNoticeBand::checkPrevious()
{
    // Asked again at the click, so no second command starts while one is under way, whatever the
    // button last showed.
    if (!portfolio_ || portfolio_->commandBusy())
        return;
    spawn(&checkPreviousChangeOn, portfolio_, hosts_);
}

} // namespace pelorin
