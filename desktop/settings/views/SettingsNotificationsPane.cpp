/*
 * Stacks the screen header, the question alerts block and a wrapped note in one column. The pane
 * takes no coordinator and connects no signals, so it needs nothing from the place but a parent.
 */
#include "desktop/settings/views/SettingsNotificationsPane.h"

#include "design/DeskScreenHeader.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

SettingsNotificationsPane::SettingsNotificationsPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"settings.notifications"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 0);
    column->setSpacing(12);
    column->addWidget(new DeskScreenHeader(u"Notifications"_s, std::nullopt, nullptr, this));
    status_ = new QuestionAlertsStatusView(std::nullopt, u"settings.place.notifications"_s, this);
    column->addWidget(status_);
    note_ = new PelorinText(note(), PelorinTextRole::callout, PelorinColorRole::textSecondary, this);
    note_->setObjectName(u"settings.place.notifications.note"_s);
    note_->setWrapping();
    // The cap keeps lines readable on a wide pane, and the left alignment stops the layout from
    // centring the capped note.
    note_->setMaximumWidth(880);
    column->addWidget(note_, 0, Qt::AlignLeft);
    // Takes up the spare height, so the blocks stay together at the top.
    column->addStretch(1);
}

QString SettingsNotificationsPane::note()
{
    // The desktop's own notification settings: this pane has no switch for them.
    return u"Closing this window doesn't stop your sessions. Keep Desk open and turn on notifications in your "
           u"desktop's settings to hear when Zorevu needs you."_s;
}

} // namespace pelorin
