/*
 * Carries a pending request to open the unfinished list, and at quit turns the latest count into a
 * posted notice. The count must have been set before the quit call; a Binding lends the shared
 * instance its preferences and poster and withdraws both when destroyed. Dates are stored as UTC
 * ISO text with milliseconds, so lastShown reads back what storeLastShown wrote, cut to the
 * millisecond.
 */
#include "desktop/today/DeskUnfinishedSummary.h"

#include "client/models/ActiveWorkBoard.h"
#include "platform/preferences/PreferencesStore.h"

#include <QDateTime>

namespace pelorin {

namespace {

QString lastShownKeyText()
{
    return QString::fromLatin1(DeskUnfinishedSummary::lastShownKey);
}

} // namespace

DeskUnfinishedSummary& DeskUnfinishedSummary::shared()
{
    static DeskUnfinishedSummary instance;
    return instance;
}

DeskUnfinishedSummary::Binding::Binding(PreferencesStore& defaults, Poster poster)
{
    shared().setDefaults(&defaults);
    shared().setPoster(std::move(poster));
}

DeskUnfinishedSummary::Binding::~Binding()
{
    // The preferences are held as a borrowed raw pointer, so a Binding must be destroyed before
    // the store it was given.
    shared().setDefaults(nullptr);
    shared().setPoster({});
}

DeskUnfinishedSummary::DeskUnfinishedSummary(PreferencesStore* defaults, Poster poster, QObject* parent)
    : QObject(parent), defaults_(defaults), poster_(std::move(poster))
{
}

void DeskUnfinishedSummary::setOpenRequested(bool requested)
{
    if (openRequested_ == requested)
        return;
    openRequested_ = requested;
    emit openRequestedChanged(requested);
}

bool DeskUnfinishedSummary::takeOpenRequest()
{
    if (!openRequested_)
        return false;
    // The flag is already down when the signal goes out, so a listener that calls takeOpenRequest
    // again from it gets false.
    setOpenRequested(false);
    return true;
}

std::optional<WallClock::time_point> DeskUnfinishedSummary::lastShown() const
{
    if (!defaults_)
        return std::nullopt;
    const QJsonValue stored = defaults_->value(lastShownKeyText());
    if (!stored.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return WallClock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

void DeskUnfinishedSummary::storeLastShown(WallClock::time_point when)
{
    if (!defaults_)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    defaults_->setValue(lastShownKeyText(),
                        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
}

DeskUnfinishedSummary::Request DeskUnfinishedSummary::request(std::int64_t count)
{
    return Request{QString::fromLatin1(identifier), ActiveWorkCopy::unfinishedTitle(count), QString::fromLatin1(body)};
}

void DeskUnfinishedSummary::postAtQuit(WallClock::time_point now)
{
    // An absent, zero or negative count, or an empty poster, leaves the stored date untouched.
    if (!latestCount_ || *latestCount_ <= 0 || !poster_)
        return;
    if (poster_(request(*latestCount_)))
        storeLastShown(now);
}

} // namespace pelorin
