/*
 * Shows a spinner and a title, then changes once to a slow-load message with an optional retry
 * button. Being shown starts a coroutine that sleeps on the clock; being hidden cancels it, and
 * waking uncancelled leads to becomeSlow. wait_ holds a value only while a sleep counts, and slow_
 * stays set once reached, so together they tell showEvent whether to start another.
 */
#include "design/PelorinLoadingState.h"

#include "client/core/async/RealClock.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {
namespace {

// A function static lives until the program exits, so clock_ stays valid for a placeholder given
// no clock.
ContinuousClock& systemClock()
{
    static RealContinuousClock clock;
    return clock;
}

} // namespace

PelorinLoadingState::PelorinLoadingState(const QString& title, ContinuousClock* clock,
                                         std::chrono::nanoseconds slowAfter, std::function<void()> retry,
                                         QWidget* parent)
    : QWidget(parent),
      titleWhileLoading_(title),
      clock_(clock ? *clock : systemClock()),
      slowAfter_(slowAfter),
      retry_(std::move(retry))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(12);
    // With the equal stretch at the end, this keeps the block centred vertically.
    outer->addStretch(1);

    auto* status = new QWidget(this);
    auto* inner = new QVBoxLayout(status);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    spinner_ = new PelorinSpinner(PelorinSpinner::regularSize, status);
    title_ = new PelorinText(title, PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary, status);
    check_ = new PelorinText(checkLine(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                             status);
    for (PelorinText* text : {title_, check_}) {
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        text->setWordWrap(true);
    }
    check_->hide();
    inner->addWidget(spinner_, 0, Qt::AlignHCenter);
    inner->addWidget(title_);
    inner->addWidget(check_);
    setAccessibleTreatment(status, AccessibleTreatment::combined);
    outer->addWidget(status);

    // Without a retry retryButton_ stays null, which becomeSlow checks.
    if (retry_) {
        retryButton_ = new QPushButton(retryTitle(), this);
        pelorinSecondaryAction(retryButton_);
        retryButton_->hide();
        connect(retryButton_, &QPushButton::clicked, this, [this] {
            // The caller decides what a retry means, usually a new placeholder in this one's place.
            if (retry_)
                retry_();
        });
        outer->addWidget(retryButton_, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}

QString PelorinLoadingState::slowTitle()
{
    return QStringLiteral("This is taking longer than usual");
}

QString PelorinLoadingState::checkLine()
{
    return QStringLiteral("Check that your computer is on and connected.");
}

QString PelorinLoadingState::retryTitle()
{
    return QStringLiteral("Try again");
}

void PelorinLoadingState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A second show event with no hide between keeps the running wait, and a slow placeholder
    // starts none.
    if (slow_ || wait_)
        return;
    wait_.emplace(scope_.token());
    scope_.spawn(&PelorinLoadingState::waitUntilSlow, wait_->token());
}

void PelorinLoadingState::hideEvent(QHideEvent* event)
{
    // Off screen the wait starts over: a placeholder shown again waits its full time.
    if (wait_) {
        // Clearing wait_ lets the next showEvent start afresh: with a limit of 12 seconds, 8
        // seconds shown, a hide and another show mean 12 more.
        wait_->cancel();
        wait_.reset();
    }
    QWidget::hideEvent(event);
}

QCoro::Task<> PelorinLoadingState::waitUntilSlow(CancellationToken cancel)
{
    // The widget can be destroyed during the sleep, so the sleep works from locals and self is
    // tested before a member is touched again.
    const QPointer self(this);
    ContinuousClock& clock = clock_;
    const auto span = slowAfter_;
    const Slept slept = co_await clock.sleepFor(span, cancel);
    // The token is tested as well as the result because a hide can come after the sleep ends but
    // before this resumes.
    if (!self || slept == Slept::cancelled || cancel.isCancelled())
        co_return;
    becomeSlow();
}

void PelorinLoadingState::becomeSlow()
{
    wait_.reset();
    slow_ = true;
    title_->setText(slowTitle());
    check_->show();
    if (retryButton_)
        retryButton_->show();
}

} // namespace pelorin
