#include "desktop/conversation/views/ConversationRows.h"

#include "client/models/LeadText.h"
#include "client/models/RuntimeEventCopy.h"
#include "desktop/conversation/ConversationTimelineRow.h"
#include "desktop/conversation/ManagedToolActivity.h"

#include <QDateTime>

#include <cmath>

namespace pelorin {
namespace {

qsizetype utf8Length(const QString& text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    // The locale's long date without the weekday and with the month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd ")).remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

std::optional<QDateTime> localTime(const std::optional<QString>& text, const ConversationRowClock& clock)
{
    const auto seconds = ConversationTimeline::timeOf(text);
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), clock.zone);
}

QString speakerOf(LeadMessageRole role, const QString& assistantName, bool ownerVerified)
{
    switch (role) {
    case LeadMessageRole::user:
        return ownerVerified ? QStringLiteral("You") : QStringLiteral("User");
    case LeadMessageRole::assistant:
        return assistantName;
    case LeadMessageRole::unknown:
        break;
    }
    return QStringLiteral("Unattributed");
}

} // namespace

QString ConversationRowText::messageText(const QString& text)
{
    const qsizetype bytes = utf8Length(text);
    if (bytes < 20001 || bytes > LeadText::maximumBytes)
        return LeadText::display(text);

    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        qsizetype scalars = 0;
        while (end < size && scalars < pieceScalars) {
            end += (text.at(end).isHighSurrogate() && end + 1 < size && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
            ++scalars;
        }
        // A CR LF pair split between two pieces would read as two line breaks.
        if (end < size && text.at(end - 1) == u'\r' && text.at(end) == u'\n')
            ++end;
        result += LeadText::display(text.mid(start, end - start));
        start = end;
    }
    return result;
}

std::optional<QString> ConversationRowText::dateAndTime(const std::optional<QString>& text,
                                                        const ConversationRowClock& clock)
{
    const auto local = localTime(text, clock);
    if (!local)
        return std::nullopt;
    return abbreviatedDate(local->date(), clock.locale) + QStringLiteral(", ") +
           clock.locale.toString(local->time(), QLocale::ShortFormat);
}

std::optional<QString> ConversationRowText::timeOnly(const std::optional<QString>& text,
                                                     const ConversationRowClock& clock)
{
    const auto local = localTime(text, clock);
    if (!local)
        return std::nullopt;
    return clock.locale.toString(local->time(), QLocale::ShortFormat);
}

QString ConversationRowText::timeOfMilliseconds(double epochMilliseconds, const ConversationRowClock& clock)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(epochMilliseconds)), clock.zone);
    return clock.locale.toString(local.time(), QLocale::ShortFormat);
}

ConversationMessageRowState ConversationMessageRowState::make(const LeadHistoryMessage& message,
                                                              const QString& assistantName, bool ownerVerified,
                                                              const ConversationRowClock& clock)
{
    ConversationMessageRowState state;
    state.id = message.id;
    switch (message.role) {
    case LeadMessageRole::user:
        state.symbol = QStringLiteral("person.crop.circle");
        break;
    case LeadMessageRole::assistant:
        state.symbol = QStringLiteral("sparkle");
        state.symbolColor = PelorinColorRole::accent;
        state.raised = true;
        break;
    case LeadMessageRole::unknown:
        state.symbol = QStringLiteral("questionmark.circle");
        break;
    }
    state.speaker = speakerOf(message.role, LeadText::display(assistantName), ownerVerified);
    state.time = ConversationRowText::dateAndTime(message.at, clock);
    state.shortened = message.truncated;
    state.text = ConversationRowText::messageText(message.text);
    state.accessibleName = state.speaker + QStringLiteral(", message ") + QString::number(message.ordinal);
    return state;
}

QString LeadToolActivityRowState::titleOf(const LeadActivityEvent& event)
{
    const bool completed = event.phase && *event.phase == u"completed";
    const bool named = event.tool && *event.tool != u"tool";
    return (completed ? QStringLiteral("Ran ") : QStringLiteral("Running ")) +
           (named ? LeadText::display(*event.tool) : QStringLiteral("a tool"));
}

LeadToolActivityRowState LeadToolActivityRowState::make(const LeadActivityEvent& event,
                                                        const ConversationRowClock& clock)
{
    LeadToolActivityRowState state;
    state.identifier = QStringLiteral("conversation.activityRow.") + event.id;
    state.title = titleOf(event);
    if (event.preview) {
        Preview preview;
        preview.text = LeadText::display(event.preview->text);
        preview.toolName = event.tool ? LeadText::display(*event.tool) : QStringLiteral("tool");
        preview.phaseName = event.phase ? LeadText::display(*event.phase) : QStringLiteral("activity");
        if (event.preview->redacted && event.preview->truncated)
            preview.notice = QStringLiteral("Preview redacted and truncated");
        else if (event.preview->redacted)
            preview.notice = QStringLiteral("Preview redacted");
        else if (event.preview->truncated)
            preview.notice = QStringLiteral("Preview truncated");
        state.preview = std::move(preview);
    }
    state.time = ConversationRowText::timeOnly(event.at, clock);
    return state;
}

QString LeadToolActivityRowState::toggleTitle(bool expanded) const
{
    return expanded ? QStringLiteral("Hide preview") : QStringLiteral("Show preview");
}

QString LeadToolActivityRowState::toggleAccessibleName(bool expanded) const
{
    if (!preview)
        return {};
    return (expanded ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + preview->toolName + u' ' +
           preview->phaseName + QStringLiteral(" preview");
}

ConversationActivityRowState ConversationActivityRowState::make(const RuntimeReplayItem& item,
                                                                const ConversationRowClock& clock)
{
    ConversationActivityRowState state;
    if (const GapMarker* marker = item.gap()) {
        state.identifier = QStringLiteral("conversation.activityRow.") + marker->id();
        state.heading = Heading::warning;
        state.headingText = marker->label();
        return state;
    }
    const RuntimeEvent& event = *item.event();
    state.identifier =
        QStringLiteral("conversation.activityRow.") + event.hostId + u':' + QString::number(event.seq);
    const bool output = event.kind == u"ondrel.output";
    if (const auto tool = ManagedToolActivity::present(event)) {
        state.heading = Heading::tool;
        state.headingText = LeadText::display(tool->title) + QStringLiteral(" · ") + LeadText::display(tool->status);
        if (tool->preview) {
            state.previewLabel = LeadText::display(tool->previewLabel);
            state.preview = LeadText::display(*tool->preview);
        }
        if (tool->previewNotice)
            state.previewNotice = *tool->previewNotice;
    } else if (const auto gap = ManagedActivityGap::label(event)) {
        state.heading = Heading::warning;
        state.headingText = *gap;
    } else {
        state.headingText = output ? QStringLiteral("Assistant output") : RuntimeEventCopy::describe(event.kind);
    }
    if (output) {
        const JSONValue* member = event.payload.object() ? event.payload.member(QStringLiteral("text")) : nullptr;
        if (const QString* text = member ? member->string() : nullptr; text && !text->isEmpty())
            state.output = LeadText::display(*text);
    }
    state.time = ConversationRowText::timeOfMilliseconds(event.at, clock);
    return state;
}

} // namespace pelorin
