/*
 * Shows the store's recent decisions as entries with a title, a local time, the picks and the
 * reasons. The texts come from functions that need no widget, and makeList() puts them together.
 * render() compares the store's message and rows with what it last drew and replaces only the part
 * that differs, rebuilding a changed list whole. Refresh only spawns a load; its outcome appears
 * at the next render().
 */
#include "desktop/routing/views/RoutingDecisions.h"

#include "client/core/async/TaskScope.h"
#include "client/models/MainModelLabel.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingEffortGrid.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString decisionsSeparator = u" \u00B7 "_s;

// An internet date-time: a full date, a full time with optional fraction, and a zone.
std::optional<QDateTime> decisionsMoment(const QString& ts)
{
    // Requires a zone because Qt would read a time without one as local: "2026-12-17T09:30:00Z"
    // passes, the same text without the Z does not.
    static const QRegularExpression form(
        u"^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"_s);
    if (!form.match(ts).hasMatch())
        return std::nullopt;
    QString text = ts;
    // The pattern guarantees a ten-character date, so index 10 is the date-time separator. It and
    // a final z may be lower case in the input and are raised before parsing.
    text[10] = u'T';
    if (text.endsWith(u'z'))
        text[text.size() - 1] = u'Z';
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The pattern checks only the shape: month 13 gets through it and is turned down here.
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// The locale's long date without the weekday and with the month's short name: "Dec 17, 2026".
QString decisionsDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longest form goes first, or a comma would be left behind. "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy", then "MMM d, yyyy". The later trim handles formats that end with the
    // weekday.
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

} // namespace

QString RoutingDecisions::title(const RoutingDecisionRow& row)
{
    QStringList parts{RoutingPresentation::classTitle(row.klass),
                      RoutingPresentation::riskTitle(row.risk).toLower() + u" risk"_s};
    if (row.urgent)
        parts << u"urgent"_s;
    return parts.join(decisionsSeparator);
}

QString RoutingDecisions::pickText(const RoutingDecisionPick& pick)
{
    QStringList details;
    // Falls back to the raw model name when no product name is known for it.
    if (pick.model)
        details << MainModelLabel::product(*pick.model).value_or(*pick.model);
    if (pick.effort)
        details << RoutingEffortGrid::effortText(*pick.effort) + u" effort"_s;
    if (pick.seat)
        details << u"account \u201C"_s + *pick.seat + u"\u201D"_s;
    const QString name = RoutingPresentation::laneTitle(pick.lane);
    // Only the details that are set go into the brackets: a pick with just the seat "work" gives
    // the lane's title and (account “work”), and one with none gives the title alone.
    return details.isEmpty() ? name : name + u" ("_s + details.join(u", "_s) + u")"_s;
}

QString RoutingDecisions::picksLine(const RoutingDecisionRow& row)
{
    if (row.picks.empty())
        return u"No worker was picked."_s;
    QStringList texts;
    for (const RoutingDecisionPick& pick : row.picks)
        texts << pickText(pick);
    // Semicolons separate the picks because the details within one pick already use commas.
    return texts.join(u"; "_s);
}

QString RoutingDecisions::when(const QString& ts, const QLocale& locale)
{
    // A timestamp that cannot be read is shown exactly as it came rather than dropped.
    const std::optional<QDateTime> moment = decisionsMoment(ts);
    if (!moment)
        return ts;
    // The conversion can move the date too: 23:30Z on Dec 17 is shown as Dec 18 in a zone two
    // hours ahead.
    const QDateTime local = moment->toLocalTime();
    // Some locales' short time still carries seconds; an entry shows hours and minutes only.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Takes the separator along with the seconds: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP"
    // keeps its AP.
    timeFormat.remove(QRegularExpression(u"[:.]ss?"_s));
    return decisionsDate(local.date(), locale) + u", "_s + locale.toString(local.time(), timeFormat);
}

RoutingDecisions::RoutingDecisions(RoutingStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    spinner_ = new PelorinSpinner(16, this);
    spinner_->setAccessibleName(u"Reading recent decisions"_s);
    column_->addWidget(spinner_, 0, Qt::AlignLeft);

    refresh_ = new QPushButton(u"Refresh decisions"_s, this);
    refresh_->setObjectName(u"routing.decisions.refresh"_s);
    pelorinSecondaryAction(refresh_);
    column_->addWidget(refresh_, 0, Qt::AlignLeft);

    connect(refresh_, &QPushButton::clicked, this,
            [this] { spawn(&RoutingDecisions::loadDecisions, QPointer(&store_)); });
    render();
}

QCoro::Task<> RoutingDecisions::loadDecisions(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->loadDecisions();
}

void RoutingDecisions::render()
{
    // Compares the optionals whole, so a message that appears, changes or goes away all lead here.
    // Remembering it keeps an unchanged notice from being rebuilt on every render.
    if (store_.decisionsMessage() != shownMessage_) {
        delete message_;
        message_ = nullptr;
        shownMessage_ = store_.decisionsMessage();
        if (shownMessage_) {
            message_ = new PelorinNotice(*shownMessage_, PelorinNotice::Kind::warning, this);
            message_->setObjectName(u"routing.decisions.message"_s);
            column_->insertWidget(0, message_);
        }
    }
    // Shown only until the first rows or the first message arrive; a later refresh with rows on
    // screen does not bring it back.
    spinner_->setVisible(!store_.decisions() && !store_.decisionsMessage());
    // Rows not yet read differ from an empty list, so a first read that finds nothing still builds
    // a list, holding only the empty sentence.
    if (store_.decisions() != shownRows_) {
        delete list_;
        list_ = nullptr;
        shownRows_ = store_.decisions();
        if (shownRows_) {
            list_ = makeList(*shownRows_);
            // The button's index is looked up because a message at the top shifts it; the list
            // always goes right above the button.
            column_->insertWidget(column_->indexOf(refresh_), list_);
        }
    }
}

QWidget* RoutingDecisions::makeList(const std::vector<RoutingDecisionRow>& rows)
{
    // The entries and texts are all created under this widget, so deleting list_ in render()
    // removes them in one step.
    auto* list = new QWidget(this);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (rows.empty()) {
        auto* empty = new PelorinText(u"No decisions have been recorded on this computer yet."_s,
                                      PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, list);
        empty->setObjectName(u"routing.decisions.empty"_s);
        column->addWidget(empty);
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const RoutingDecisionRow& row = rows[i];
        auto* entry = new QWidget(list);
        // Named by position, so routing.decision.0 is whichever row comes first after a rebuild,
        // not a fixed decision.
        entry->setObjectName(u"routing.decision."_s + QString::number(i));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new PelorinText(title(row), PelorinTypography::font(14, QFont::DemiBold),
                                          PelorinColorRole::textPrimary, entry));
        header->addStretch(1);
        header->addSpacing(8);
        header->addWidget(new PelorinText(when(row.ts), PelorinTypography::font(11, QFont::Normal),
                                          PelorinColorRole::textSecondary, entry));
        lines->addLayout(header);

        auto* picks = new PelorinText(picksLine(row), PelorinTypography::font(13, QFont::Normal),
                                      PelorinColorRole::textPrimary, entry);
        picks->setWrapping();
        lines->addWidget(picks);
        // Skipped when there are no reasons, so the entry does not end in an empty line.
        if (!row.reasons.empty()) {
            QStringList reasons;
            for (const QString& reason : row.reasons)
                reasons << reason;
            auto* why = new PelorinText(reasons.join(decisionsSeparator), PelorinTypography::font(12, QFont::Normal),
                                        PelorinColorRole::textSecondary, entry);
            why->setWrapping();
            lines->addWidget(why);
        }
        setAccessibleTreatment(entry, AccessibleTreatment::combined);
        column->addWidget(entry);
    }
    return list;
}

} // namespace pelorin
