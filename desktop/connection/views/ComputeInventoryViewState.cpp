#include "desktop/connection/views/ComputeInventoryViewState.h"

#include "desktop/today/DashboardPresentation.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

QString computeNumber(double value, const QLocale& locale)
{
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

QDateTime computeInstant(std::chrono::system_clock::time_point at, const QTimeZone& zone)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

} // namespace

QString ComputeInventoryViewState::explanation()
{
    return u"Computers known to this computer. Starting work on them is not available in Desk yet."_s;
}

QString ComputeInventoryViewState::checkingText() { return u"Checking computers…"_s; }

QString ComputeInventoryViewState::emptyText() { return u"This computer has no other computers registered yet."_s; }

QString ComputeInventoryViewState::fixtureText() { return u"Offline fixture: no compute inventory read is made."_s; }

QString ComputeInventoryViewState::missingCredentialText()
{
    return u"This computer\u2019s saved credential is missing. Reconnect it to verify compute inventory."_s;
}

QString ComputeInventoryViewState::chooseText()
{
    return u"Choose a connected computer to see its compute inventory."_s;
}

QString ComputeInventoryViewState::byteCount(double bytes, const QLocale& locale)
{
    return DashboardPresentation::bytes(bytes, locale);
}

QStringList ComputeInventoryViewState::technicalDetails(const ComputeHost& host, const QDateTime& now,
                                                        const QLocale& locale)
{
    QStringList lines;
    lines.append(host.capabilities.empty() ? host.capabilitiesLabel() : u"Capabilities: "_s + host.capabilitiesLabel());
    lines.append(u"SSH: "_s + ComputeHost::observation(host.observations.sshAt, now));
    lines.append(u"Tailscale: "_s + ComputeHost::observation(host.observations.tailscaleAt, now));
    const auto number = [&](double value) { return computeNumber(value, locale); };
    if (const auto& measured = host.capacity.measured) {
        lines.append(u"Measured: "_s + number(measured->cpuCores) + u" cores · "_s + number(measured->memoryGb) +
                     u" GB memory · "_s + number(measured->diskGb) + u" GB free disk · "_s +
                     ComputeHost::observation(measured->observedAt, now));
        if (const auto& system = measured->system) {
            lines.append(system->architecture + u" · "_s + system->osVersion + u" · "_s +
                         system->cpuModel.value_or(u"CPU model unknown"_s));
            const QString utilization =
                system->cpuUtilizationPercent ? number(*system->cpuUtilizationPercent) + u"%"_s : u"unknown"_s;
            lines.append(u"CPU at sample "_s + utilization + u" · Memory "_s +
                         byteCount(system->memoryUsedBytes, locale) + u" used of "_s +
                         byteCount(system->memoryTotalBytes, locale) + u" · Storage "_s +
                         byteCount(system->storageUsedBytes, locale) + u" used of "_s +
                         byteCount(system->storageTotalBytes, locale));
        }
    } else if (const auto& declared = host.capacity.declared) {
        lines.append(u"Declared: "_s + number(declared->cpuCores) + u" cores · "_s + number(declared->memoryGb) +
                     u" GB memory · "_s + number(declared->diskGb) + u" GB storage. Current utilization unknown."_s);
    } else {
        lines.append(u"Measured capacity unavailable"_s);
    }
    return lines;
}

ComputeInventoryViewState::Card ComputeInventoryViewState::card(const ComputeHost& host, const QDateTime& now,
                                                                const QLocale& locale)
{
    Card card;
    card.id = host.id;
    card.label = host.label;
    card.chip = ComputeHostText::disposition(host.disposition.kind);
    card.platformLine = ComputeHostText::platformLine(host.platform, host.machineClass);
    card.reason = host.disposition.reason;
    card.ready = host.readiness.eligible;
    if (card.ready) {
        card.readiness = u"Reported ready. Starting work from Desk is unavailable."_s;
    } else {
        card.readiness = u"Not ready for work"_s;
        for (const QString& sentence : host.readinessReasons())
            card.readinessLines.append(u"• "_s + sentence);
        if (card.readinessLines.isEmpty())
            card.readinessLines.append(u"No readiness reason was given."_s);
    }
    card.details = technicalDetails(host, now, locale);
    return card;
}

ComputeInventoryViewState ComputeInventoryViewState::make(const ComputeInventoryInputs& in, const QDateTime& now,
                                                          const QLocale& locale, const QTimeZone& zone)
{
    ComputeInventoryViewState state;
    state.refreshEnabled = !in.loading && !in.fixture;
    state.checking = in.loading;
    state.notice = in.message;
    if (in.checkedAt) {
        const QString format = DashboardPresentation::mediumDateFormat(locale) + u", "_s +
                               locale.timeFormat(QLocale::ShortFormat);
        state.checkedLine = u"Checked "_s + locale.toString(computeInstant(*in.checkedAt, zone), format);
        state.empty = in.hosts.empty();
        state.cards.reserve(in.hosts.size());
        for (const ComputeHost& host : in.hosts)
            state.cards.push_back(card(host, now, locale));
    } else if (!in.loading && !in.message) {
        if (in.fixture)
            state.noRead = fixtureText();
        else if (in.missingSelectedCredential)
            state.noRead = missingCredentialText();
        else
            state.noRead = chooseText();
    }
    return state;
}

} // namespace pelorin
