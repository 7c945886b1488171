#include "desktop/work/views/WorkNoticeBand.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/portfolio/DeskPortfolioStore.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> checkPreviousChangeOn(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->recoverPending(std::move(hosts));
}

void clear(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

WorkNoticeBand::WorkNoticeBand(DeskPortfolioStore* portfolio, QWidget* parent) : QWidget(parent), portfolio_(portfolio)
{
    setObjectName(u"workplace.notices"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(32, 8, 32, 8);
    column_->setSpacing(8);

    toggle_ = new QToolButton(this);
    toggle_->setObjectName(u"workplace.sourceIssues"_s);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(PelorinTypography::font(12, QFont::Normal));
    toggle_->setCheckable(true);
    connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        open_ = open;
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
    render();
}

WorkNoticeBand::~WorkNoticeBand() = default;

QString WorkNoticeBand::sourcesTitle(std::size_t count)
{
    return QString::number(count) + (count == 1 ? u" source needs"_s : u" sources need"_s) + u" attention"_s;
}

void WorkNoticeBand::setNotices(std::vector<WorkNotice> notices, std::vector<Host> hosts)
{
    hosts_ = std::move(hosts);
    notices_ = std::move(notices);
    render();
}

void WorkNoticeBand::render()
{
    std::vector<const WorkNotice*> inventory;
    std::vector<const WorkNotice*> portfolio;
    for (const WorkNotice& notice : notices_)
        (notice.source == WorkNotice::Source::inventory ? inventory : portfolio).push_back(&notice);
    const std::optional<QString> message =
        portfolio_ ? WorkNotices::commandMessage(portfolio_->commandMessage(), portfolio_->recoveryNeeded())
                   : std::nullopt;

    // The notices' widgets are made again only when the notices change.
    if (!shownNotices_ || *shownNotices_ != notices_) {
        clear(*sources_->layout());
        for (const WorkNotice* notice : inventory) {
            auto* shown = new PelorinNotice(notice->text, PelorinNotice::Kind::warning, sources_);
            shown->setObjectName(u"workplace.notice."_s + notice->id);
            sources_->layout()->addWidget(shown);
        }
        clear(*portfolioLines_->layout());
        for (const WorkNotice* notice : portfolio) {
            auto* line = new PelorinText(notice->text, PelorinTypography::font(13, QFont::Normal),
                                         PelorinColorRole::attention, portfolioLines_);
            line->setObjectName(u"workplace.notice."_s + notice->id);
            line->setWrapping();
            portfolioLines_->layout()->addWidget(line);
        }
        shownNotices_ = notices_;
    }

    toggle_->setVisible(!inventory.empty());
    toggle_->setText(sourcesTitle(inventory.size()));
    toggle_->setArrowType(open_ ? Qt::DownArrow : Qt::RightArrow);
    sources_->setVisible(!inventory.empty() && open_);
    portfolioLines_->setVisible(!portfolio.empty());

    commandRow_->setVisible(message.has_value());
    command_->setText(message.value_or(QString()));
    const bool recovery = portfolio_ && portfolio_->recoveryNeeded();
    check_->setVisible(message.has_value() && recovery);
    check_->setEnabled(!(portfolio_ && portfolio_->commandBusy()));

    // Nothing to say: no room taken.
    setVisible(!notices_.empty() || message.has_value());
}

void WorkNoticeBand::checkPrevious()
{
    if (!portfolio_ || portfolio_->commandBusy())
        return;
    spawn(&checkPreviousChangeOn, portfolio_, hosts_);
}

} // namespace pelorin
