/*
 * Lays out what is known of one session as a column of titled facts, fixed at construction. A
 * merely detected process gets an explanatory note and its process details in place of the usual
 * facts; both kinds end with the computer and, when no source is current, a warning.
 */
#include "desktop/work/views/WorkSessionFacts.h"

#include "design/PelorinNotice.h"
#include "desktop/work/views/WorkFact.h"
#include "desktop/work/views/WorkNote.h"

#include <QVBoxLayout>

namespace pelorin {

// One fresh source is enough: stale runtime records beside a fresh inventory still count as
// current. An empty source counts for nothing, so a session with all three empty is not current
// and gets the warning.
bool WorkSessionFacts::isCurrent(const UnifiedSession& session)
{
    return (!session.runtimeRecords.empty() && !session.runtimeStale) ||
           (!session.inventory.empty() && !session.inventoryStale) || (!session.agents.empty() && !session.agentsStale);
}

QString WorkSessionFacts::staleText()
{
    return QStringLiteral("This reading is out of date. Reconnect before relying on its state.");
}

QString WorkSessionFacts::detectedProcessText()
{
    return QStringLiteral("A running process was observed. This does not verify its conversation, account or "
                          "available actions, and Desk can’t control it.");
}

WorkSessionFacts::WorkSessionFacts(const UnifiedSession& session, const QDateTime& now, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workplace.session.facts"));
    setMaximumWidth(650);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto add = [&](const QString& title, const std::optional<QString>& value) {
        // The factory may return null, in which case the fact gets no row instead of a blank one.
        if (WorkFact* fact = WorkFact::make(title, value, this))
            column->addWidget(fact);
    };
    if (session.isDetectedProcess()) {
        column->addWidget(new WorkNote(detectedProcessText(), this));
        add(QStringLiteral("Details"), session.processMetadataLabel());
    } else {
        add(QStringLiteral("Doing now"), session.summary());
        add(QStringLiteral("Status"), session.state(now));
        add(QStringLiteral("Provider"), session.provider());
        add(QStringLiteral("Account"), session.account());
        add(QStringLiteral("Model"), session.model());
        add(QStringLiteral("Project"), session.project());
        add(QStringLiteral("What you can do"), session.accessLabel());
    }
    add(QStringLiteral("Computer"), session.host.displayName());
    // The notice is created only here, so staleNotice() stays null for a current session.
    if (!isCurrent(session)) {
        notice_ = new PelorinNotice(staleText(), PelorinNotice::Kind::warning, this);
        column->addWidget(notice_);
    }
}

} // namespace pelorin
