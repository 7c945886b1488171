/*
 * Lays out a notice beside two link buttons and makes the notice anew whenever its count changes.
 * The buttons last as long as the widget and only pass their clicks on as signals; nothing here
 * alters the count, which comes in through setState. The constructor ends with a setState on the
 * default, absent count, so a new widget starts hidden and without a notice.
 */
#include "desktop/today/views/ActiveWorkEndOfDayNotice.h"

#include "client/models/ActiveWorkBoard.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinNotice.h"
#include "desktop/support/DeskLinkButton.h"

#include <QHBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

QString ActiveWorkEndOfDayNoticeState::message(std::int64_t count)
{
    return ActiveWorkCopy::unfinishedTitle(count) + u". Each one is listed with what it needs next."_s;
}

ActiveWorkEndOfDayNotice::ActiveWorkEndOfDayNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"work.endOfDay"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    show_ = new DeskLinkButton(u"Show unfinished"_s, DeskLinkButton::linkFont(), this);
    show_->setObjectName(u"work.endOfDay.show"_s);
    dismiss_ = new DeskLinkButton(u"Dismiss"_s, DeskLinkButton::linkFont(), this);
    dismiss_->setObjectName(u"work.endOfDay.dismiss"_s);
    row->addWidget(show_, 0, Qt::AlignVCenter);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    connect(show_, &QPushButton::clicked, this, &ActiveWorkEndOfDayNotice::showRequested);
    connect(dismiss_, &QPushButton::clicked, this, &ActiveWorkEndOfDayNotice::dismissRequested);
    setState(state_);
}

void ActiveWorkEndOfDayNotice::setState(const ActiveWorkEndOfDayNoticeState& state)
{
    // Compared before state_ is overwritten. A count of 4 given again keeps its notice; an absent
    // count given again has no notice to keep and leaves at the test further down.
    const bool sameMessage = notice_ && state_.count == state.count;
    state_ = state;
    // Shown only inside whatever places it: an unplaced notice must not become a window.
    if (!state_.count)
        hide();
    else if (isHidden() && parentWidget())
        show();
    if (sameMessage)
        return;
    delete notice_;
    notice_ = nullptr;
    if (!state_.count)
        return;
    // A notice's message is fixed when it is made.
    notice_ = new PelorinNotice(ActiveWorkEndOfDayNoticeState::message(*state_.count), PelorinNotice::Kind::info, this);
    notice_->setObjectName(u"work.endOfDay.message"_s);
    notice_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Index 0 puts the new notice ahead of the buttons, which the constructor added first.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, notice_, 1, Qt::AlignVCenter);
}

} // namespace pelorin
