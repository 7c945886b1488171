#include "desktop/settings/views/ScreenControlPermissionCard.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/settings/HandsPermissionPresentation.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int screenCardSmallSpinner = 16;

QWidget* screenCardProgress(const QString& label, PelorinText** text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PelorinSpinner(screenCardSmallSpinner, row));
    auto* words = new PelorinText(label, PelorinTextRole::body, PelorinColorRole::textSecondary, row);
    layout->addWidget(words);
    layout->addStretch(1);
    if (text)
        *text = words;
    return row;
}

QCoro::Task<> screenCardCheck(QPointer<HandsPermissionStatusModel> status, bool restart)
{
    if (status)
        co_await status->check(restart);
}

} // namespace

QCoro::Task<> screenCardSetup(QPointer<ScreenControlPermissionCard> card, ScreenControlPermissionCard::RequestSetup request)
{
    QString sentence = co_await request();
    if (card)
        card->setupAnswered(std::move(sentence));
}

ScreenControlPermissionCard::ScreenControlPermissionCard(HandsPermissionStatusModel& status, bool allowsHelperActions,
                                                         RequestSetup requestSetup, Announcer* announcer,
                                                         QWidget* parent)
    : QWidget(parent), status_(&status), allowsHelperActions_(allowsHelperActions),
      requestSetup_(std::move(requestSetup)), announcer_(announcer)
{
    setObjectName(u"hands.permissions"_s);
    if (!announcer_) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        announcer_ = ownAnnouncer_.get();
    }
    auto* outer = PelorinLayout::column(this, 0);
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 12);

    auto* heading = new PelorinText(title(), PelorinTextRole::emphasis, PelorinColorRole::textPrimary, content);
    heading->setObjectName(u"hands.permissions.title"_s);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    column->addWidget(heading);
    auto* introText = new PelorinText(intro(), PelorinTextRole::callout, PelorinColorRole::textSecondary, content);
    introText->setObjectName(u"hands.permissions.intro"_s);
    introText->setWrapping();
    column->addWidget(introText);
    auto* stop = new PelorinText(howToStop(), PelorinTextRole::callout, PelorinColorRole::textSecondary, content);
    stop->setObjectName(u"hands.permissions.howToStop"_s);
    stop->setWrapping();
    column->addWidget(stop);

    setup_ = new QPushButton(u"Allow screen control\u2026"_s, content);
    setup_->setObjectName(u"hands.permissions.setup"_s);
    setup_->setAccessibleDescription(u"Opens screen control so it can set up what it needs."_s);
    pelorinSecondaryAction(setup_);
    connect(setup_, &QPushButton::clicked, this, [this] { pressSetup(); });
    column->addWidget(setup_, 0, Qt::AlignLeft);
    setupProgress_ = screenCardProgress(u"Opening screen control\u2026"_s, nullptr, content);
    setupProgress_->setObjectName(u"hands.permissions.setupProgress"_s);
    column->addWidget(setupProgress_);
    result_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary, content);
    result_->setObjectName(u"hands.permissions.result"_s);
    result_->setWrapping();
    column->addWidget(result_);

    statusSlot_ = new QVBoxLayout;
    statusSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(statusSlot_);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    check_ = new QPushButton(u"Check permissions"_s, content);
    check_->setObjectName(u"hands.permissions.check"_s);
    pelorinSecondaryAction(check_);
    connect(check_, &QPushButton::clicked, this, [this] { pressCheck(); });
    restart_ = new QPushButton(u"Restart screen control"_s, content);
    restart_->setObjectName(u"hands.permissions.restart"_s);
    restart_->setAccessibleDescription(
        u"Restarts screen control on this computer so permissions you turned on take effect."_s);
    pelorinSecondaryAction(restart_);
    connect(restart_, &QPushButton::clicked, this, [this] { pressRestart(); });
    actions->addWidget(check_, 0, Qt::AlignVCenter);
    actions->addWidget(restart_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);

    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 16));

    connect(&status, &HandsPermissionStatusModel::changed, this, [this] {
        // Every change of the state counts, even one undone before the card draws again (a
        // check answered at once goes through checking and back to the same report).
        if (status_ && seenState_ != status_->state()) {
            seenState_ = status_->state();
            stateChanged_ = true;
        }
        if (redrawPending_)
            return;
        redrawPending_ = true;
        QTimer::singleShot(0, this, [this] { render(); });
    });
    render();
}

ScreenControlPermissionCard::~ScreenControlPermissionCard() = default;

QString ScreenControlPermissionCard::title()
{
    return u"Screen sharing & control"_s;
}

QString ScreenControlPermissionCard::intro()
{
    return u"Lets any iPhone paired with this computer see its screen and control the pointer. It needs Screen "
           u"Recording, Accessibility and Input Monitoring. Input Monitoring lets Pelorin Desk notice when you use "
           u"this computer so it can hand control back to you."_s;
}

QString ScreenControlPermissionCard::howToStop()
{
    return u"To stop this, turn off the background service in Settings."_s;
}

QWidget* ScreenControlPermissionCard::statusElement() const
{
    return statusBlock_ && statusBlock_->objectName() == u"hands.permissions.status"_s ? statusBlock_ : nullptr;
}

void ScreenControlPermissionCard::pressSetup()
{
    if (!allowsHelperActions_ || openingSetup_ || !status_)
        return;
    openingSetup_ = true;
    status_->setSetupMessage(std::nullopt);
    render();
    spawn(&screenCardSetup, QPointer(this), requestSetup_);
}

void ScreenControlPermissionCard::setupAnswered(QString sentence)
{
    openingSetup_ = false;
    if (status_) {
        status_->setSetupMessage(sentence);
        status_->setRequested(true);
    }
    if (!sentence.isEmpty())
        announcer_->announce(sentence);
    render();
}

void ScreenControlPermissionCard::pressCheck()
{
    if (!allowsHelperActions_ || !status_ || status_->isChecking())
        return;
    status_->setFocusAfterCheck(false);
    status_->setRequested(true);
    spawn(&screenCardCheck, status_, false);
}

void ScreenControlPermissionCard::pressRestart()
{
    if (!allowsHelperActions_ || !status_ || status_->isChecking() || !status_->showsRestart())
        return;
    status_->setFocusAfterCheck(true);
    status_->setRequested(true);
    spawn(&screenCardCheck, status_, true);
}

void ScreenControlPermissionCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    shown_ = true;
    render();
    deliver();
}

void ScreenControlPermissionCard::render()
{
    redrawPending_ = false;
    if (!status_)
        return;
    const bool checking = status_->isChecking();
    setup_->setEnabled(allowsHelperActions_ && !openingSetup_);
    setupProgress_->setVisible(openingSetup_);
    result_->setText(status_->setupMessage().value_or(QString()));
    result_->setVisible(status_->setupMessage().has_value());
    check_->setEnabled(allowsHelperActions_ && !checking);
    restart_->setVisible(status_->showsRestart());
    restart_->setEnabled(allowsHelperActions_ && !checking);
    if (!drawnState_ || stateChanged_ || *drawnState_ != status_->state()) {
        const bool firstDrawing = !drawnState_.has_value();
        const bool changed = stateChanged_;
        stateChanged_ = false;
        rebuildStatus();
        drawnState_ = status_->state();
        seenState_ = status_->state();
        // The state the card first shows is no change; later ones are delivered once each.
        if (shown_ && !firstDrawing && changed)
            deliver();
    }
}

void ScreenControlPermissionCard::rebuildStatus()
{
    delete statusBlock_;
    statusBlock_ = nullptr;
    checkingLabel_ = nullptr;
    statusText_ = nullptr;
    statusFocused_ = false;
    const HandsPermissionStatusModel::State& state = status_->state();
    if (const auto* checking = std::get_if<HandsPermissionStatusModel::Checking>(&state)) {
        statusBlock_ = screenCardProgress(checking->restarting ? u"Restarting screen control\u2026"_s
                                                               : u"Checking permissions\u2026"_s,
                                          &checkingLabel_, this);
        statusBlock_->setObjectName(u"hands.permissions.progress"_s);
    } else if (const auto* unavailable = std::get_if<HandsPermissionStatusModel::Unavailable>(&state)) {
        statusText_ = new PelorinText(unavailable->text, PelorinTextRole::body, PelorinColorRole::textPrimary, this);
        statusText_->setWrapping();
        statusText_->setFocusPolicy(Qt::TabFocus);
        statusBlock_ = statusText_;
        statusBlock_->setObjectName(u"hands.permissions.status"_s);
    } else if (const auto* report = std::get_if<HandsPermissionReport>(&state)) {
        statusBlock_ = new QWidget(this);
        statusBlock_->setObjectName(u"hands.permissions.status"_s);
        auto* column = PelorinLayout::column(statusBlock_, 8);
        for (const HandsPermissionPresentation::Row& row : HandsPermissionPresentation::rows(*report)) {
            auto* line = new QWidget(statusBlock_);
            line->setObjectName(u"hands.permissions.row."_s + row.name);
            auto* layout = new QHBoxLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            const PelorinColorRole color = row.on ? PelorinColorRole::textPrimary : PelorinColorRole::textSecondary;
            layout->addWidget(
                new PelorinSymbol(row.on ? u"checkmark.circle.fill"_s : u"xmark.circle"_s, 14, color, line));
            layout->addWidget(new PelorinText(row.name + u": "_s + (row.on ? u"On"_s : u"Off"_s),
                                              PelorinTextRole::body, color, line));
            layout->addStretch(1);
            setAccessibleTreatment(line, AccessibleTreatment::combined);
            column->addWidget(line);
        }
        statusText_ = new PelorinText(HandsPermissionPresentation::summary(*report), PelorinTextRole::body,
                                      PelorinColorRole::textPrimary, statusBlock_);
        statusText_->setObjectName(u"hands.permissions.summary"_s);
        statusText_->setWrapping();
        statusText_->setFocusPolicy(Qt::TabFocus);
        column->addWidget(statusText_);
    }
    if (statusBlock_)
        statusSlot_->addWidget(statusBlock_);
}

void ScreenControlPermissionCard::deliver()
{
    if (!status_)
        return;
    const std::optional<HandsPermissionStatusModel::Delivery> delivery = status_->takeDelivery();
    if (!delivery)
        return;
    if (std::holds_alternative<HandsPermissionStatusModel::FocusStatus>(*delivery)) {
        statusFocused_ = true;
        if (statusText_)
            statusText_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString& text = std::get<HandsPermissionStatusModel::Announce>(*delivery).text;
    if (!text.isEmpty())
        announcer_->announce(text);
}

} // namespace pelorin
