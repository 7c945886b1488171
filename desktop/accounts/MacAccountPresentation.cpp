#include "desktop/accounts/MacAccountPresentation.h"

#include <cmath>

namespace pelorin::MacAccountPresentation {

namespace {

const QString notVerified = QStringLiteral("Not verified");

// Checked 0 to 300,000 ms ago, both ends included; a time to come is no evidence.
bool signInFresh(const ProviderAccount& account, const QDateTime& now)
{
    const std::optional<double>& checkedAt = account.login.checkedAt;
    if (!checkedAt || !std::isfinite(*checkedAt))
        return false;
    const double age = static_cast<double>(now.toMSecsSinceEpoch()) - *checkedAt;
    return age >= 0 && age <= 300'000;
}

} // namespace

QString login(const ProviderAccount& account, const QDateTime& now, bool connectionStale)
{
    if (connectionStale || !signInFresh(account, now))
        return notVerified;
    if (account.login.status == QLatin1String("required"))
        return QStringLiteral("Sign in on the connected computer");
    if (account.login.status == QLatin1String("ready"))
        return QStringLiteral("Provider reported signed in");
    return notVerified;
}

QString session(const ProviderAccount& account, const QDateTime& now, bool connectionStale)
{
    if (connectionStale || account.login.status != QLatin1String("ready") || !signInFresh(account, now))
        return notVerified;
    if (account.execution.status == QLatin1String("ready")) {
        if (account.execution.reason == QLatin1String("owned_acp_session_verified"))
            return QStringLiteral("Owned session reported");
        return QStringLiteral("Ready reported by the background service");
    }
    if (account.execution.status == QLatin1String("unavailable"))
        return QStringLiteral("Requires provider/project verification");
    return notVerified;
}

QString setup(const QString& provider)
{
    if (provider == QLatin1String("codex"))
        return QStringLiteral("Sign in through Codex on the connected computer. The background service there holds the "
                              "account folders; this panel leaves that setup alone. A connected app-server does not "
                              "prove subscription allowance.");
    if (provider == QLatin1String("zorevu"))
        return QStringLiteral(
            "Sign in with Zorevu Code on this computer (run `zorevu` once). Accounts appear here automatically.");
    if (provider == QLatin1String("gemini") || provider == QLatin1String("grok") || provider == QLatin1String("kimi"))
        return QStringLiteral("Use the provider\u2019s official CLI on the connected computer for installation and "
                              "sign-in. The background service there is set up with the program\u2019s location and "
                              "account folder. This panel does not register or change that setup.");
    if (provider == QLatin1String("zai"))
        return QStringLiteral("Z.AI uses its separately configured Zorevu Code route and provider account. This panel "
                              "does not offer a direct Z.AI sign-in.");
    if (provider == QLatin1String("qwen"))
        return QStringLiteral("Qwen is listed here, but it cannot be connected from this panel.");
    return QStringLiteral("Follow this provider\u2019s setup on the connected computer. This panel does not establish "
                          "login or paid eligibility.");
}

} // namespace pelorin::MacAccountPresentation
