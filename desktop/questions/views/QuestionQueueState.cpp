/*
 * Turns the workspace's live data into a plain state that the questions sheet can draw.
 * QuestionQueueFacts::of() takes a snapshot of the workspace, and make() derives everything shown
 * from that snapshot and the website link alone, so the same facts give the same state. make()
 * also flattens the sections into one order list, which keyTarget() later uses to turn an arrow
 * step into a row.
 */
#include "desktop/questions/views/QuestionQueueState.h"

#include "desktop/questions/QuestionProjectName.h"
#include "desktop/questions/QuestionWorkspace.h"

#include <chrono>

namespace pelorin {

using namespace Qt::StringLiterals;

QuestionQueueFacts QuestionQueueFacts::of(const QuestionWorkspace& workspace)
{
    const DecisionInboxStore& inbox = workspace.inbox();
    QuestionQueueFacts facts;
    std::vector<HostedAttention> confirmed = inbox.confirmedDecisions();
    // Read before visible() gets the list, so it speaks for all confirmed questions. If visible()
    // drops every one of them, facts.confirmed is empty while anyConfirmed stays true. It also has
    // to come before the move, which gives the vector away.
    facts.anyConfirmed = !confirmed.empty();
    facts.confirmed = workspace.visible(std::move(confirmed));
    facts.checking = workspace.visible(inbox.checking());
    facts.projectRequests = workspace.visible(inbox.projectRequests());
    facts.needsChecking = workspace.visible(inbox.needsChecking());
    facts.lapsed = workspace.lapsed();
    facts.selectedID = workspace.selectedID();
    facts.sending = workspace.sending();
    facts.destination = workspace.projectDestination();
    facts.issues = inbox.issues();
    using namespace std::chrono;
    // Counting in microseconds before dividing keeps the fraction of a millisecond: 1500
    // microseconds become 1.5.
    facts.nowMs = double(duration_cast<microseconds>(workspace.clock().now().time_since_epoch()).count()) / 1000.0;
    return facts;
}

namespace QuestionQueueText {

// A saved project request shows its direction's question only while that direction is valid at
// nowMs; otherwise the row falls back to the source's headline. The check for a direction must
// stay ahead of isValid(), which dereferences it.
QString headline(const AttentionRow& item, double nowMs)
{
    if (isSavedProjectRequest(item) && item.direction && isValid(*item.direction, nowMs))
        return item.direction->question;
    return sourceQuestionHeadline(item);
}

QString meta(const HostedAttention& row)
{
    QStringList parts;
    if (row.item.project) {
        const QString project = QuestionProjectName::display(*row.item.project);
        // A project whose display name is empty is left out, so the line doesn't start with a bare
        // separator.
        if (!project.isEmpty())
            parts << project;
    }
    parts << row.host.displayName();
    return parts.join(u" \u00b7 "_s);
}

} // namespace QuestionQueueText

QuestionQueueState QuestionQueueState::make(const QuestionQueueFacts& facts, const std::optional<QUrl>& webDeckURL)
{
    QuestionQueueState state;
    if (facts.destination)
        state.project = QuestionQueueProject{QuestionProjectName::display(facts.destination->projectSlug),
                                             facts.destination->projectSlug, facts.destination->host.displayName()};
    state.webDeckURL = webDeckURL;
    state.sources = QuestionSourceSummary::make(facts.issues);
    // While an answer is being sent the rows are disabled, and keyTarget() refuses steps for the
    // same reason.
    state.rowsEnabled = !facts.sending;
    state.openID = facts.selectedID;

    // The order of this table is the order of the sections on the sheet and of keyboard steps. The
    // rows are references into facts, so nothing is copied here. The waiting count is that of the
    // visible rows: two give "Waiting for you · 2".
    const struct {
        const std::vector<HostedAttention>& rows;
        QuestionQueueSection::Kind kind;
        QString header;
    } lists[] = {
        {facts.confirmed, QuestionQueueSection::Kind::waiting,
         u"Waiting for you \u00b7 "_s + QString::number(facts.confirmed.size())},
        {facts.checking, QuestionQueueSection::Kind::checking, u"Checking delivery"_s},
        {facts.projectRequests, QuestionQueueSection::Kind::projectRequests, u"Saved project requests"_s},
        {facts.needsChecking, QuestionQueueSection::Kind::needsVerification, u"Needs verification"_s},
        {facts.lapsed, QuestionQueueSection::Kind::lapsed, u"No answer in time"_s},
    };
    for (const auto& list : lists) {
        // An empty list gets no section, so no header ever shows a count of 0.
        if (list.rows.empty())
            continue;
        QuestionQueueSection section{list.kind, list.header, {}};
        section.rows.reserve(list.rows.size());
        for (const HostedAttention& row : list.rows) {
            const QString id = row.id();
            QuestionQueueRowState shown{id,
                                        row.item.id,
                                        QuestionQueueText::headline(row.item, facts.nowMs),
                                        QuestionQueueText::meta(row),
                                        row.stale,
                                        facts.selectedID == id};
            // Copied into order first, because the next line moves the row away and would leave
            // its strings empty.
            state.order.push_back(shown);
            section.rows.push_back(std::move(shown));
            if (row.stale) {
                // Each stale computer is listed once, in the order first met: two stale rows from
                // one host add a single entry.
                const bool known = std::any_of(state.staleHosts.begin(), state.staleHosts.end(),
                                               [&row](const Host& host) { return host.id == row.host.id; });
                if (!known)
                    state.staleHosts.push_back(row.host);
            }
        }
        state.sections.push_back(std::move(section));
    }
    state.staleNotice = !state.staleHosts.empty();

    using Case = QuestionQueueDetail::Case;
    // The first match wins: an open question, then a project filter, then nothing waiting, then
    // the prompt to choose. selectedID is not looked up in the rows, so the question case holds
    // even when its row is in none of the lists. Rows in other sections don't prevent the
    // nothing-waiting case, which looks at anyConfirmed alone.
    if (facts.selectedID)
        state.detail = {Case::question, {}, {}};
    else if (facts.destination)
        state.detail = {Case::project, QString::fromUtf8(QuestionQueueText::projectTitle),
                        QString::fromUtf8(QuestionQueueText::projectMessage)};
    else if (!facts.anyConfirmed)
        state.detail = {Case::nothingWaiting, QString::fromUtf8(QuestionQueueText::nothingTitle),
                        QString::fromUtf8(QuestionQueueText::nothingMessage)};
    else
        state.detail = {Case::chooseOne, QString::fromUtf8(QuestionQueueText::chooseTitle),
                        QString::fromUtf8(QuestionQueueText::chooseMessage)};
    return state;
}

// Gives a copy of the row a step leads to, or nothing when rows are disabled or the step has no
// target. The state itself does not change; moving the selection is up to the caller.
std::optional<QuestionQueueRowState> QuestionQueueState::keyTarget(QuestionKeyboardNavigation::Step step) const
{
    if (!rowsEnabled)
        return std::nullopt;
    // The ids run through all sections in drawn order, so the last row of one section is followed
    // by the first row of the next.
    std::vector<QString> ids;
    ids.reserve(order.size());
    for (const QuestionQueueRowState& row : order)
        ids.push_back(row.id);
    const std::optional<QString> id = QuestionKeyboardNavigation::target(step, ids, openID);
    if (!id)
        return std::nullopt;
    for (const QuestionQueueRowState& row : order)
        if (row.id == *id)
            return row;
    // Reached only if the target id matches no row in order.
    return std::nullopt;
}

} // namespace pelorin
