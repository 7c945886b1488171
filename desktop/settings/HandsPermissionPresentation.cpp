/*
 * Turns a permission report into the flags and words of the card. Readiness and the spoken list of
 * missing permissions both come from the same rows, so a change to how a row is judged also
 * changes the summary that is picked.
 */
#include "desktop/settings/HandsPermissionPresentation.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

std::vector<HandsPermissionPresentation::Row> HandsPermissionPresentation::rows(const HandsPermissionReport& report)
{
    // An activityTracker with no value counts as present: with inputMonitoring true, the third row
    // is on for an empty value and off for false.
    return {
        Row{u"Screen Recording"_s, report.screenRecording},
        Row{u"Accessibility"_s, report.accessibility},
        Row{u"Input Monitoring"_s, report.inputMonitoring && report.activityTracker.value_or(true)},
    };
}

bool HandsPermissionPresentation::ready(const HandsPermissionReport& report)
{
    const std::vector<Row> all = rows(report);
    return std::ranges::all_of(all, [](const Row& row) { return row.on; });
}

QString HandsPermissionPresentation::summary(const HandsPermissionReport& report)
{
    if (ready(report))
        return u"Screen control is ready."_s;
    if (report.restarted == true)
        return u"Screen control restarted, and these are still off. Screen control needs an X11 desktop session that "
               u"offers them. Then check again."_s;
    return u"Screen control can't use the ones that are off. It needs an X11 desktop session that offers them. "
           u"Already on? Restart screen control so it takes effect."_s;
}

QString HandsPermissionPresentation::spokenSummary(const HandsPermissionReport& report)
{
    // With the first and third rows off, the text begins "Off: Screen Recording, Input Monitoring.
    // " and the summary follows.
    QStringList off;
    for (const Row& row : rows(report)) {
        if (!row.on)
            off.append(row.name);
    }
    if (off.isEmpty())
        return summary(report);
    return u"Off: "_s + off.join(u", "_s) + u". "_s + summary(report);
}

} // namespace pelorin
