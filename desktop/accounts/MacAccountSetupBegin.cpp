/*
 * Starts a sign-in attempt on the bound computer, opens its page in the owner's browser and
 * controls whether the attempt is followed. begin records a note, sends the request, and then
 * either settles from the receipt or hands the operation id to follow. Each page goes through
 * openableURL before it reaches open_, both on the first opening and when reopenInstruction
 * repeats it. attempt_, instruction_ and recovering_ hold the state between these calls, and
 * working_ keeps a second begin out while one is in flight.
 */
#include "base/FaultPoints.h"
#include "desktop/accounts/MacAccountSetupActionText.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <QTextBoundaryFinder>

#include <array>

namespace pelorin {

namespace {

// The only pages a sign-in instruction may send the owner's browser to.
const std::array<QString, 4> signInHosts{QStringLiteral("auth.openai.com"), QStringLiteral("auth.chatgpt.com"),
                                         QStringLiteral("chatgpt.com"), QStringLiteral("platform.openai.com")};

// Counted in graphemes, not in QString's UTF-16 units.
constexpr qsizetype longestSignInAddress = 4096;

// Each boundary after the start closes one grapheme and -1 ends the walk, so "ab" gives boundaries
// 1 and 2 and a count of 2.
qsizetype signInCharacterCount(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

// The authority exactly as typed: QUrl forgets an empty user part ("https://@host").
bool signInAuthorityNamesUser(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return false;
    qsizetype end = start + 3;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return text.mid(start + 3, end - start - 3).contains(u'@');
}

// The page an instruction asks the owner to open, by its kind; none for any other kind.
std::optional<QString> signInPage(const std::optional<AccountSetupInstruction>& instruction)
{
    if (!instruction)
        return std::nullopt;
    if (instruction->kind == QStringLiteral("browser"))
        return instruction->authorizationUrl;
    if (instruction->kind == QStringLiteral("device-code"))
        return instruction->verificationUrl;
    return std::nullopt;
}

} // namespace

// Returns a URL only if every test passes. The text comes from the computer's reply, so each
// doubtful form is refused outright, not repaired.
std::optional<QUrl> MacAccountSetupStore::openableURL(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // A text never has more graphemes than UTF-16 units, so the slower count runs only when size()
    // is already over the limit. 5000 units forming 4000 graphemes are accepted.
    if (text->size() > longestSignInAddress && signInCharacterCount(*text) > longestSignInAddress)
        return std::nullopt;
    for (const QChar each : *text) {
        if (each.isSpace())
            return std::nullopt;
    }
    // StrictMode rejects malformed text where the default mode would try to correct it, so the URL
    // opened is the one that was sent.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QStringLiteral("https"))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || signInAuthorityNamesUser(*text))
        return std::nullopt;
    // port() is -1 when the address names none; an explicit 443 is the same https port.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    QString host = url.host().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return std::nullopt;
    // Whole-name comparison: "chatgpt.com" matches, but "login.chatgpt.com" does not, as
    // subdomains aren't implied.
    for (const QString& allowed : signInHosts) {
        if (host == allowed)
            return url;
    }
    return std::nullopt;
}

// Returns silently while another begin or an unsettled attempt is in the way, and with a message
// when the request names a different host or the note can't be recorded. In those cases nothing is
// sent.
QCoro::Task<> MacAccountSetupStore::begin(Admission admission, MacAccountSetupBeginRequest request)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || working_)
        co_return;
    if (attempt_ && !settled(*attempt_))
        co_return;  // one attempt at a time; a settled one on screen does not stand in the way
    if (!expectedHostID_ || request.hostId.isEmpty() || request.hostId != *expectedHostID_) {
        message_ = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }

    // The key stays out of the note: it lives only in the request sent below.
    const MacAccountSetupPendingOperation note{request.operationId,
                                               request.hostId,
                                               request.accountId,
                                               request.intent,
                                               request.method,
                                               MacAccountSetupPendingOperation::referenceSeconds(now_.now())};
    bool noted = false;
    if (!stepSurvived([&] { noted = pending_->record(note); }))
        co_return;
    if (!noted) {
        pendingObstruction_ = pending_->obstruction();
        pendingCanSetAside_ = pending_->canSetAside();
        message_ = pendingObstruction_.value_or(MacAccountSetupActionText::notNoted());
        publish();
        co_return;
    }
    if (!faultPointPassed("account-setup.begin.noted"))
        co_return;
    pendingObstruction_.reset();
    working_ = true;
    browserOpenFailed_ = false;
    stall_.reset();
    publish();

    // Sent once; whatever becomes of the reply, the change is only ever read back by its id.
    auto sending = api->begin(std::move(request));
    // The request has been moved from by now, so everything below relies on note.
    const auto reply = co_await std::move(sending);
    if (!self || !faultPointPassed("account-setup.begin.answered"))
        co_return;

    if (!reply) {
        if (generationMatches(admission)) {
            message_ = MacAccountSetupMessages::lostReply(reply.error());
            // An unknown outcome is not a failed one: the note goes into recovering_ and the
            // operation is followed by its id until something is learned.
            recovering_ = note;
            publish();
            follow(admission, note.operationId);
        }
    } else if (!live(admission)) {
        // The note stays; the next load of that computer reads it back.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !matches(reply->receipt, note)) {
        message_ = MacAccountSetupActionText::answeredElsewhere();
        recovering_ = note;
        publish();
        follow(admission, note.operationId);
    } else {
        const AccountSetupReceipt receipt = reply->receipt;
        const bool done = settled(receipt);
        attempt_ = receipt;
        recovering_.reset();
        // A settled attempt needs no further step from the owner, so its instruction is dropped
        // and no page is opened for it.
        if (done)
            instruction_.reset();
        else
            instruction_ = reply->instruction;
        message_.reset();
        const std::optional<AccountSetupInstruction> given = reply->instruction;
        // An unset open_ counts as a failed opening. A page that openableURL refuses leaves the
        // flag false, as no opening was tried.
        if (const auto page = openableURL(signInPage(given)); page && !done)
            browserOpenFailed_ = !(open_ && open_(*page));
        publish();
        if (done) {
            // The note stays until the owner dismisses the attempt or a later load settles it.
            const bool succeeded = receipt.state == QStringLiteral("succeeded");
            co_await reloadAfterSettling(admission, succeeded);
            if (!self)
                co_return;
        } else {
            follow(admission, receipt.operationId);
        }
    }

    if (generationMatches(admission)) {
        working_ = false;
        publish();
    }
}

// A settled attempt is followed again only while its receipt is still marked unresolved.
QCoro::Task<> MacAccountSetupStore::resumeFollowing(Admission admission)
{
    if (!attempt_)
        co_return;
    if (settled(*attempt_) && !attempt_->unresolved)
        co_return;  // nothing left to learn
    stall_.reset();
    publish();
    follow(admission, attempt_->operationId);
    co_return;
}

// Ends the watching, not the change: attempt_ and the note are kept, and nothing is sent to the
// computer.
void MacAccountSetupStore::stopFollowing()
{
    stopFollowTask();
    stall_ = MacAccountSetupActionText::stoppedWatching();
    publish();
}

// Validates the stored instruction afresh and does nothing if it has no page that may be opened.
void MacAccountSetupStore::reopenInstruction()
{
    const auto page = openableURL(signInPage(instruction_));
    if (!page)
        return;
    browserOpenFailed_ = !(open_ && open_(*page));
    publish();
}

} // namespace pelorin
