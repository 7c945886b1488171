#include "desktop/sessions/ManagedLaunchWording.h"

#include "desktop/sessions/MacManagedLaunchStore.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <map>

#ifndef PELORIN_ZOREVU_CODE_INSTALL_PAGE
#define PELORIN_ZOREVU_CODE_INSTALL_PAGE "https://zorevu.example/code/install"
#endif

namespace pelorin {

namespace {

const QString signedOut = QStringLiteral("Zorevu Code on this computer isn't signed in. ");
const QString launchRefusal =
    QStringLiteral("The computer refused this creation. Check the account, project and model, then start again.");
const QString noAccounts = QStringLiteral("No Zorevu accounts can start a session on this computer right now. Choose "
                                          "Refresh. If this stays, choose Help → Contact Support.");
const QString checkUnfinished =
    QStringLiteral("Desk couldn't finish checking your Zorevu login. Choose Verify now to try again.");

std::optional<QString> wordedMember(const JSONValue& value, const QString& key)
{
    const JSONValue* member = value.object() ? value.member(key) : nullptr;
    if (!member || !member->string())
        return std::nullopt;
    return *member->string();
}

// The user-perceived characters of a text.
qsizetype launchGraphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The locale's long date without the weekday and with the month's short name: "Jan 5, 2026".
QString launchResetDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd ")).remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

} // namespace

// ---- shared -----------------------------------------------------------------------------------------

QString ManagedLaunchWording::installPage()
{
    return QString::fromUtf8(PELORIN_ZOREVU_CODE_INSTALL_PAGE);
}

QString ManagedLaunchWording::installAdvice()
{
    return signedOut + QStringLiteral("Install Zorevu Code from ") + installPage() +
           QStringLiteral(", then run zorevu once in a terminal and sign in with a Zorevu Pro or Max plan.");
}

QString ManagedLaunchWording::startRefusal(const QString& reason, std::optional<double> resetsAt,
                                           const QDateTime& now, const QLocale& locale, const QTimeZone& zone)
{
    if (reason.startsWith(u"native_zorevu_admission_"))
        return QString(processUnavailable);
    if (MacManagedLaunchStore::unverifiedLoginReasons().contains(reason))
        return QString(verifyFirst);
    static const std::map<QString, QString> sentences{
        {QStringLiteral("model_unavailable"),
         QStringLiteral("The selected model is no longer available for this account. Choose another model or the "
                        "account default.")},
        {QStringLiteral("project_or_account_unavailable"),
         QStringLiteral("The project or account is no longer available on this computer. Refresh and choose again.")},
        {QStringLiteral("launch_context_changed"),
         QStringLiteral("The project or account is no longer available on this computer. Refresh and choose again.")},
        {QStringLiteral("zorevu_account_config_mismatch"),
         QStringLiteral("The project or account is no longer available on this computer. Refresh and choose again.")},
        {QStringLiteral("caller_access_revoked"),
         QStringLiteral("This computer is no longer allowed to use this connection. Open Settings › Computers & "
                        "connection and choose Verify this connection, then start again.")},
        {QStringLiteral("expired"), QStringLiteral("This request ran out of time before Zorevu could start. Start again.")},
        {QStringLiteral("stale_generation"),
         QStringLiteral("This request ran out of time before Zorevu could start. Start again.")},
        {QStringLiteral("stale_turn"), QStringLiteral("This request ran out of time before Zorevu could start. Start again.")},
        {QStringLiteral("zorevu_code_running_in_project"),
         QStringLiteral("Zorevu Code is already running in this project folder on this computer. Close it, or wait "
                        "for it to finish, then try again.")},
        {QStringLiteral("zorevu_account_live_session"),
         QStringLiteral("A Zorevu session is already using this account. Open it in Work to keep working, or choose "
                        "End session there, then start again.")},
        {QStringLiteral("zorevu_subscription_unverified"), QString(subscriptionUnverified)},
        {QStringLiteral("native_zorevu_process_unavailable"), QString(processUnavailable)},
        {QStringLiteral("zorevu_managed_admission_unavailable"), QString(processUnavailable)},
    };
    if (reason == u"zorevu_sign_in_required")
        return installAdvice() + QStringLiteral(" Then start again.");
    if (reason == u"account_cooling")
        return ManagedLaunchAccountsNotice::usageLimit(resetsAt, now, locale, zone);
    const auto found = sentences.find(reason);
    return found != sentences.end() ? found->second : launchRefusal;
}

// ---- accounts notice --------------------------------------------------------------------------------

QString ManagedLaunchAccountsNotice::usageLimit(std::optional<double> resetsAt, const QDateTime& now,
                                                const QLocale& locale, const QTimeZone& zone)
{
    const QString hit = QStringLiteral("Your Zorevu plan hit its usage limit.");
    if (!resetsAt || !std::isfinite(*resetsAt) || *resetsAt / 1000.0 <= double(now.toMSecsSinceEpoch()) / 1000.0)
        return hit + QStringLiteral(" Try again after it resets.");
    // Seconds, as the moment is compared; far beyond any calendar it still gives a valid date.
    const QDateTime reset = QDateTime::fromMSecsSinceEpoch(qint64(std::min(*resetsAt, 8.64e15)), zone);
    const QDateTime today = now.toTimeZone(zone);
    const QString time = locale.toString(reset.time(), QLocale::ShortFormat);
    const QString when = reset.date() == today.date()
                             ? QStringLiteral("at ") + time
                             : launchResetDate(reset.date(), locale) + QStringLiteral(" at ") + time;
    return hit + QStringLiteral(" It resets ") + when + QLatin1Char('.');
}

QString ManagedLaunchAccountsNotice::text(const ManagedLaunchOptions& options, const QDateTime& now,
                                          const QLocale& locale, const QTimeZone& zone)
{
    const QString setup = options.zorevuSetup.value_or(QString());
    if (setup == u"sign_in_required")
        return ManagedLaunchWording::installAdvice() +
               QStringLiteral(" Run it in a terminal window: Desk's own Terminal section needs tmux. Then choose "
                              "Refresh.");
    if (setup == u"verification_required")
        return QString(ManagedLaunchWording::verifyFirst);
    if (setup == u"seat_in_use")
        return QStringLiteral("Only one Zorevu session can run from Pelorin Desk at a time on this computer. Open it "
                              "in Work to keep working, or choose End session there to start another.");
    if (setup == u"seat_held_after_restart")
        return QStringLiteral("A Zorevu session from before this computer's Pelorin Desk service restarted may still "
                              "be running, so a new one can't start yet. It frees up on its own once that session "
                              "stops; restarting this computer also frees it.");
    if (setup == u"usage_limit")
        return usageLimit(options.zorevuResetsAt, now, locale, zone);
    return noAccounts;
}

// ---- login verification -----------------------------------------------------------------------------

std::optional<DriverAccountCapability>
ManagedLaunchVerification::refreshable(const std::optional<QString>& account,
                                       const std::optional<DriverRuntimeOptions>& driver)
{
    if (!account || !driver)
        return std::nullopt;
    const auto found = std::ranges::find_if(driver->accounts, [&](const DriverAccountCapability& a) {
        return a.provider == u"zorevu" && a.accountId == *account;
    });
    if (found == driver->accounts.end())
        return std::nullopt;
    return *found;
}

QString ManagedLaunchVerification::refusal(const RuntimeReceipt& receipt)
{
    const QString reason = receipt.reason.value_or(QString());
    if (reason.startsWith(u"zorevu_") || reason == u"account_cooling") {
        // The computer's own words, when they read as a sentence of sensible length.
        if (const auto message = wordedMember(receipt.result, QStringLiteral("message"))) {
            const QString trimmed = message->trimmed();
            if (!trimmed.isEmpty() && launchGraphemes(trimmed) <= 400 && trimmed.contains(QLatin1Char(' ')))
                return trimmed;
        }
    }
    if (reason == u"zorevu_sign_in_required")
        return signedOut + QStringLiteral("Open a terminal, run zorevu and sign in, then choose Verify now again.");
    if (reason == u"zorevu_subscription_unverified")
        return QString(ManagedLaunchWording::subscriptionUnverified);
    return checkUnfinished;
}

std::optional<QString> ManagedLaunchVerification::result(const std::optional<SavedRuntimeOperation>& operation,
                                                         const std::optional<ManagedLaunchOptions>& options)
{
    if (!operation)
        return QStringLiteral("Desk couldn't check your Zorevu login just now. Wait a moment, then choose Verify now "
                              "again.");
    if (!operation->receipt || operation->unresolved())
        return QStringLiteral("Desk didn't hear back from this computer about the check. You can choose Verify now "
                              "again in two minutes.");
    if (operation->receipt->state == RuntimeOperationState::rejected)
        return refusal(*operation->receipt);
    if (!options)
        return std::nullopt;
    if (!options->accounts.empty())
        return QStringLiteral("Your Zorevu login is verified. Choose it as the Zorevu account to start.");
    if (options->zorevuSetup == u"verification_required")
        return QString(ManagedLaunchWording::subscriptionUnverified);
    return std::nullopt;
}

} // namespace pelorin
