/*
 * Builds the fixed pictures of the Codex identity card for the gallery, one per named state and
 * none with a live store. Small helpers assemble sample accounts, bindings and rows, and
 * CodexIdentitySectionState::make turns them into states just as it does for a store's values, so
 * chips, tones and buttons follow the card's own rules. identityPicture then wraps each state in a
 * factory that creates a section and hands it that state.
 */
#include "desktop/accounts/views/CodexIdentityGallery.h"

#include "desktop/accounts/views/CodexIdentitySection.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

DriverAccountCapability codexIdentitySampleAccount(const QString& accountId, const QString& label, bool connected)
{
    // Fields not set here, unavailableReason among them, keep their defaults.
    DriverAccountCapability account;
    account.label = label;
    account.provider = u"codex"_s;
    account.accountId = accountId;
    account.connected = connected;
    account.authMode = u"chatgpt"_s;
    account.models = {DriverAccountCapability::Model{u"gpt-5"_s, {u"medium"_s, u"high"_s}}};
    return account;
}

CodexIdentityStore::Row codexIdentitySampleRow(const DriverAccountCapability& account,
                                               std::optional<CodexIdentityStatus> status)
{
    CodexIdentityStore::Row row;
    row.capability = account;
    row.status = std::move(status);
    return row;
}

CodexIdentityStatus codexIdentitySampleStatus(bool enrolled)
{
    // Every sample carries the same revision, so two samples differ only in `enrolled`.
    return CodexIdentityStatus{enrolled, u"3f9c1e0a7b2d4c6e8f10a2b4c6d8e0f1"_s};
}

namespace {

GalleryState identityPicture(const QString& name, CodexIdentitySectionState state)
{
    // The factory holds its own copy of the state, since it can run after codexIdentityGallery has
    // returned. Each call creates a new section without a parent, so whoever calls it has to take
    // ownership.
    return {name, [state] {
                auto* section = new CodexIdentitySection;
                section->setState(state);
                return section;
            },
            560};
}

} // namespace

std::vector<GalleryEntry> codexIdentityGallery()
{
    using State = CodexIdentitySectionState;
    const auto work = codexIdentitySampleAccount(u"acct-work"_s, u"Work (ChatGPT Pro)"_s, true);
    const auto laptop = codexIdentitySampleAccount(u"acct-laptop"_s, u"Laptop login"_s, false);
    const auto personal = codexIdentitySampleAccount(u"acct-personal"_s, u"Personal (ChatGPT Plus)"_s, true);

    GalleryEntry entry{u"CodexIdentitySection"_s, {}};
    entry.states.push_back(identityPicture(u"empty"_s, State::make({}, false, std::nullopt, std::nullopt)));
    entry.states.push_back(identityPicture(u"loading"_s, State::make({}, true, std::nullopt, std::nullopt)));

    // The laptop is enrolled but not connected, so its chip reads "Verification saved; connected
    // identity unknown" in the neutral tone, and it offers a refresh of the account above the
    // removal.
    entry.states.push_back(identityPicture(
        u"verified"_s,
        State::make({codexIdentitySampleRow(work, codexIdentitySampleStatus(true)),
                     codexIdentitySampleRow(laptop, codexIdentitySampleStatus(true))},
                    false, std::nullopt, std::nullopt)));

    // The reply to an enrolment never came; the binding was read back and awaits the owner's review.
    auto uncertain = codexIdentitySampleRow(work, codexIdentitySampleStatus(false));
    // With this set the row offers the review button alone, and its chip tells of an unconfirmed
    // change although `enrolled` is false.
    uncertain.uncertain = true;
    uncertain.message =
        u"The change was not acknowledged. Checking the current binding; no account refresh will start. "
        u"Current binding: not verified."_s;
    entry.states.push_back(identityPicture(
        u"unconfirmed"_s,
        State::make({uncertain, codexIdentitySampleRow(personal, codexIdentitySampleStatus(false))}, false,
                    std::nullopt, std::nullopt)));

    // Without a status the row gets no buttons at all; only its message and the section's refresh
    // button point the way on.
    auto unknown = codexIdentitySampleRow(work, std::nullopt);
    unknown.message = u"Verification status could not be checked. Refresh to try again."_s;
    entry.states.push_back(identityPicture(
        u"statusUnknown"_s,
        State::make({unknown, codexIdentitySampleRow(personal, codexIdentitySampleStatus(true))}, false,
                    std::nullopt, std::nullopt)));

    // A removal went through; the connected account is being refreshed, so every action waits.
    auto removed = codexIdentitySampleRow(work, CodexIdentityStatus{false, std::nullopt});
    // On a row that is not enrolled this adds "Refresh connected account" beside "Verify
    // subscription", while the chip still reads "Subscription not verified".
    removed.needsRefresh = true;
    removed.message = u"Verification removed. Refresh the account before scheduling more work."_s;
    // make only tests whether a working id is present, not whose it is, so "acct-work" also
    // disables the removal button of the personal account and the refresh button.
    entry.states.push_back(identityPicture(
        u"working"_s, State::make({removed, codexIdentitySampleRow(personal, codexIdentitySampleStatus(true))},
                                  false, u"acct-work"_s, std::nullopt)));

    entry.states.push_back(identityPicture(
        u"message"_s,
        State::make({}, false, std::nullopt,
                    u"Confirming your Codex plan could not be checked on this owner connection."_s)));
    return {entry};
}

} // namespace pelorin::gallery
