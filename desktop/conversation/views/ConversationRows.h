#pragma once

#include "client/models/LeadActivity.h"
#include "client/models/LeadHistory.h"
#include "client/models/RuntimeEvents.h"
#include "design/PelorinColors.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace pelorin {

// What the three rows of the transcript show, as plain values: a message of the history, a tool
// step of the lead, and an item of a main session's replay. Each text from a computer is already
// cleaned for display here; the widgets only place it.

// How times read on the rows: the owner's locale and time zone, injected so tests are fixed.
struct ConversationRowClock {
    QLocale locale = QLocale::system();
    QTimeZone zone = QTimeZone::systemTimeZone();
};

namespace ConversationRowText {

// A message's text cleaned for display. The cleaner keeps at most 20,000 scalars, so a text that
// may have been sent (up to 32,768 bytes) but is longer than that is cleaned in pieces of 16,000
// scalars and joined; anything longer than may be sent is cleaned whole and so cut short.
QString messageText(const QString& text);
inline constexpr qsizetype pieceScalars = 16000;

// An internet date-time text as "Dec 16, 2026, 10:42 PM" (date abbreviated, time short); none
// when the text is missing or is not an internet date-time.
std::optional<QString> dateAndTime(const std::optional<QString>& text, const ConversationRowClock& clock);
// The time alone, shortened.
std::optional<QString> timeOnly(const std::optional<QString>& text, const ConversationRowClock& clock);
QString timeOfMilliseconds(double epochMilliseconds, const ConversationRowClock& clock);

} // namespace ConversationRowText

struct ConversationMessageRowState {
    QString id;
    QString symbol;  // "person.crop.circle", "sparkle" or "questionmark.circle"
    PelorinColorRole symbolColor = PelorinColorRole::textSecondary;
    QString speaker;
    std::optional<QString> time;
    bool shortened = false;  // "Shortened by the computer"
    QString text;
    bool raised = false;  // an assistant's message stands out
    QString accessibleName;  // "<speaker>, message <ordinal>"

    static ConversationMessageRowState make(const LeadHistoryMessage& message, const QString& assistantName,
                                            bool ownerVerified, const ConversationRowClock& clock = {});

    bool operator==(const ConversationMessageRowState&) const = default;
};

struct LeadToolActivityRowState {
    QString identifier;  // "conversation.activityRow.<id>"
    QString title;  // "Ran …" or "Running …"
    // Present only when the event carries a preview.
    struct Preview {
        QString text;
        QString toolName;  // for the button's spoken label: the tool, else "tool"
        QString phaseName;  // the phase, else "activity"
        std::optional<QString> notice;
        bool operator==(const Preview&) const = default;
    };
    std::optional<Preview> preview;
    std::optional<QString> time;

    static LeadToolActivityRowState make(const LeadActivityEvent& event, const ConversationRowClock& clock = {});
    static QString titleOf(const LeadActivityEvent& event);
    // "Show preview"/"Hide preview" and its spoken "Show git activity preview".
    QString toggleTitle(bool expanded) const;
    QString toggleAccessibleName(bool expanded) const;

    bool operator==(const LeadToolActivityRowState&) const = default;
};

struct ConversationActivityRowState {
    enum class Heading { tool, warning, plain };

    QString identifier;  // "conversation.activityRow." and the gap's or "<host>:<seq>"
    Heading heading = Heading::plain;
    QString headingText;
    // A tool activity's bounded preview, with its label and any notice.
    QString previewLabel;
    std::optional<QString> preview;
    std::optional<QString> previewNotice;
    std::optional<QString> output;  // the lead persona's output text
    std::optional<QString> time;  // none for a gap marker

    static ConversationActivityRowState make(const RuntimeReplayItem& item, const ConversationRowClock& clock = {});

    bool operator==(const ConversationActivityRowState&) const = default;
};

} // namespace pelorin
