/*
 * Shows a login item as a card with a switch, an approval block and a problem line, and passes the
 * user's actions back to the item. The constructor builds every widget once; render() then derives
 * a LoginServiceSettingState from the item and sets texts, visibility and enabling from it. Both
 * the item's changed signal and the switch's own toggle end in render(), so the item decides what
 * is shown, not the click. The fixture flag is tested before each call that would act on the item,
 * and the item is held by a QPointer, so those calls also stop once it is gone.
 */
#include "desktop/setup/views/LoginServiceSettingView.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/Announcer.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinSwitch.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/loginitem/DeskLoginItem.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

LoginServiceSettingView::LoginServiceSettingView(DeskLoginItem& loginItem, bool fixture, Announcer* announcer,
                                                 QWidget* parent)
    : QWidget(parent), loginItem_(&loginItem), fixture_(fixture), announcer_(announcer)
{
    setObjectName(u"connection.startAtLogin.setting"_s);
    // From here on announcer_ is never null, which is why render() uses it unchecked. The view
    // owns only the announcer it makes itself.
    if (!announcer_) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        announcer_ = ownAnnouncer_.get();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The row's label is the title; the switch's own label is hidden and it says the title to
    // assistive technologies.
    auto* row = new QWidget(content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* label = new PelorinText(LoginServiceSettingState::switchTitle(), PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, row);
    label->setObjectName(u"connection.startAtLogin.title"_s);
    label->setWrapping();
    line->addWidget(label, 1, Qt::AlignVCenter);
    switch_ = new PelorinSwitch(LoginServiceSettingState::switchTitle(), row);
    switch_->setObjectName(u"connection.startAtLogin"_s);
    line->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(row);
    auto* explanation = new PelorinText(LoginServiceSettingState::explanation(), PelorinTypography::font(12, QFont::Normal),
                                        PelorinColorRole::textSecondary, content);
    explanation->setObjectName(u"connection.startAtLogin.detail"_s);
    explanation->setWrapping();
    column->addWidget(explanation);

    // Built once with its fixed text and both buttons; render() only shows or hides the block as a
    // whole.
    approvalBlock_ = new QWidget(content);
    auto* approvalColumn = new QVBoxLayout(approvalBlock_);
    approvalColumn->setContentsMargins(0, 0, 0, 0);
    approvalColumn->setSpacing(8);
    approval_ = new PelorinText(LoginServiceSettingState::approvalText(), PelorinTypography::font(12, QFont::Normal),
                                PelorinColorRole::textPrimary, approvalBlock_);
    approval_->setObjectName(u"connection.startAtLogin.approval"_s);
    approval_->setWrapping();
    approvalColumn->addWidget(approval_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    openSettings_ = new QPushButton(LoginServiceSettingState::openSettingsTitle(), approvalBlock_);
    pelorinSecondaryAction(openSettings_);
    checkAgain_ = new QPushButton(u"Check again"_s, approvalBlock_);
    pelorinSecondaryAction(checkAgain_);
    buttons->addWidget(openSettings_, 0, Qt::AlignVCenter);
    buttons->addWidget(checkAgain_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    approvalColumn->addLayout(buttons);
    column->addWidget(approvalBlock_);

    // Starts empty because the text comes from the item; render() fills and shows it.
    problem_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary,
                               content);
    problem_->setObjectName(u"connection.startAtLogin.problem"_s);
    problem_->setWrapping();
    column->addWidget(problem_);
    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 16));

    connect(&loginItem, &DeskLoginItem::changed, this, [this] { render(); });
    // toggled fires for any change of the checked state, not just for clicks, so render() has to
    // block the switch's signals when it sets it.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        // A fixture skips the item, and the render() below undoes the click: with the item on,
        // switching off ends at on again.
        if (!fixture_ && loginItem_) {
            if (on)
                loginItem_->turnOn();
            else
                loginItem_->turnOff();
        }
        // The switch shows what the item left, so a refused turn-on springs back.
        render();
    });
    connect(openSettings_, &QPushButton::clicked, this, [this] {
        // The operation may be an empty function, and calling one would throw, so it is tested
        // first.
        if (!fixture_ && loginItem_ && loginItem_->operations().openSettings)
            loginItem_->operations().openSettings();
    });
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        if (!fixture_ && loginItem_)
            loginItem_->refresh();
    });
    // The first drawing sets drawn_ and fills state_, which gives later drawings something to
    // compare with.
    render();
}

// Defined here because the header only forward-declares Announcer, and destroying the unique_ptr
// needs the complete type.
LoginServiceSettingView::~LoginServiceSettingView() = default;

void LoginServiceSettingView::render()
{
    // With the item gone, the widgets keep what they last showed.
    if (!loginItem_)
        return;
    // Copied before state_ is overwritten; the announcements below depend on what changed.
    const LoginServiceSettingState before = state_;
    state_ = LoginServiceSettingState::of(loginItem_->enabled(), loginItem_->needsApproval(), loginItem_->problem(),
                                          fixture_);
    {
        // setChecked emits toggled when the value changes. Unblocked, a change coming from the
        // item would be sent back to it as turnOn or turnOff and enter render() again. The inner
        // scope ends the blocking right after.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(state_.on);
    }
    switch_->setEnabled(state_.switchEnabled);
    approvalBlock_->setVisible(state_.approval.has_value());
    openSettings_->setEnabled(state_.approvalButtonsEnabled);
    checkAgain_->setEnabled(state_.approvalButtonsEnabled);
    problem_->setText(state_.problem.value_or(QString()));
    problem_->setVisible(state_.problem.has_value());
    // Neither announcement fires for what the view first shows.
    if (std::exchange(drawn_, true)) {
        // Compared by text: none to "A" is announced, "A" to "A" stays silent, and "A" to "B" is
        // announced.
        if (state_.problem && !state_.problem->isEmpty() && state_.problem != before.problem)
            announcer_->announce(*state_.problem);
        // Announced only when it appears; a further drawing while approval is still pending stays
        // silent.
        if (state_.approval && !before.approval)
            announcer_->announce(*state_.approval);
    }
}

void LoginServiceSettingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The status can change outside the application while the view is hidden, so each showing
    // reads it again.
    if (!fixture_ && loginItem_)
        loginItem_->refresh();
}

} // namespace pelorin
