/*
 * Checks the state behind the profile editor without building a widget. Helper functions make a
 * profile and a catalog of reported accounts, stateOf() passes them to
 * DriverProfileEditorState::make(), and tables of named cases compare the resulting choices, notes
 * and flags. The rule running through the choice tables is that a value saved in the profile stays
 * selectable, with a label saying so, even when the catalog does not offer it.
 */
#include "desktop/automation/views/DriverProfileEditor.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Choice = DriverProfileEditorState::Choice;

DriverAccountCapability account(const QString& provider, const QString& id, const QString& label,
                                std::vector<DriverAccountCapability::Model> models = {})
{
    DriverAccountCapability a;
    a.provider = provider;
    a.accountId = id;
    a.label = label;
    a.connected = true;
    a.models = std::move(models);
    return a;
}

// The entries are picked to tell lookups apart. "gpt-5" appears under two providers with different
// efforts, so efforts must be found by account as well as by model, and "gpt-5-mini" has no
// efforts, which leaves just the provider default.
DriverRuntimeOptions catalog()
{
    DriverRuntimeOptions options;
    options.launcher = {u"gw-1"_s, u"driver-control"_s, u"launcher"_s, u"boot-1"_s};
    options.accounts = {
        account(u"codex"_s, u"me@work"_s, u"Work"_s,
                {{u"gpt-5"_s, {u"low"_s, u"high"_s}}, {u"gpt-5-mini"_s, {}}}),
        account(u"openai-api"_s, u"key-1"_s, u"API"_s, {{u"gpt-5"_s, {u"low"_s}}}),
        account(u"zorevu"_s, u"team"_s, u"Team"_s, {{u"opus"_s, {u"max"_s}}}),
    };
    return options;
}

// The limits are fixed here, and LimitsReadAsWritten relies on them: 600'000 ms must read as "600
// seconds", 100'000 bytes as "100 KB" and 30 tool calls as "30".
DriverProfile profile(const QString& provider, const QString& accountId, const QString& model,
                      std::optional<QString> effort)
{
    DriverProfile p;
    p.id = u"p-1"_s;
    p.label = u"Night builder"_s;
    p.role = u"implementation"_s;
    p.provider = provider;
    p.accountId = accountId;
    p.model = model;
    p.effort = std::move(effort);
    p.timeoutMs = 600'000;
    p.maxOutputBytes = 100'000;
    p.maxToolCalls = 30;
    return p;
}

// The defaults describe an editor that can configure and save, with no error and no save running,
// so the choice tests need to name only a profile and its options.
DriverProfileEditorState stateOf(const DriverProfile& p, const std::optional<DriverRuntimeOptions>& options,
                                 bool canConfigure = true, bool canSave = true,
                                 const std::optional<QString>& error = std::nullopt, bool saving = false)
{
    return DriverProfileEditorState::make(p, options, canConfigure, canSave, error, saving);
}

TEST(DriverProfileEditorStateTest, AccountsOfferOnlyCodexAndZorevuAndKeepAnUnreportedOne)
{
    // A choice's key is the provider and the account id joined by a bar. An unset account gives
    // "|", the key of the first entry, so a new profile selects "Choose an account".
    const std::vector<Choice> reported{{u"Choose an account"_s, u"|"_s},
                                       {u"Work \u00B7 Codex"_s, u"codex|me@work"_s},
                                       {u"Team \u00B7 Zorevu"_s, u"zorevu|team"_s}};
    struct Case {
        const char* name;
        DriverProfile profile;
        std::optional<DriverRuntimeOptions> options;
        std::vector<Choice> accounts;
    };
    std::vector<Choice> withGone = reported;
    withGone.push_back({u"old@home (not reported)"_s, u"codex|old@home"_s});
    std::vector<Choice> withApi = reported;
    // This account is in the catalog, but its provider is not among those offered. It therefore
    // takes the same path as a vanished account: added last, and labelled as not reported.
    withApi.push_back({u"key-1 (not reported)"_s, u"openai-api|key-1"_s});
    const std::vector<Case> cases{
        {"reported account", profile(u"codex"_s, u"me@work"_s, u"gpt-5"_s, std::nullopt), catalog(), reported},
        {"no account yet", profile(QString(), QString(), QString(), std::nullopt), catalog(), reported},
        {"account no longer reported", profile(u"codex"_s, u"old@home"_s, u"gpt-5"_s, std::nullopt), catalog(),
         withGone},
        {"an api account is never offered", profile(u"openai-api"_s, u"key-1"_s, u"gpt-5"_s, std::nullopt),
         catalog(), withApi},
        {"no options", profile(u"codex"_s, u"me@work"_s, u"gpt-5"_s, std::nullopt), std::nullopt,
         {{u"Choose an account"_s, u"|"_s}, {u"me@work (not reported)"_s, u"codex|me@work"_s}}},
    };
    for (const Case& c : cases) {
        const DriverProfileEditorState state = stateOf(c.profile, c.options);
        EXPECT_EQ(state.accounts, c.accounts) << c.name;
        EXPECT_EQ(state.accountKey, c.profile.provider + u'|' + c.profile.accountId) << c.name;
    }
}

TEST(DriverProfileEditorStateTest, ModelsAndEffortsComeFromTheAccountsCatalogAndKeepWhatIsGone)
{
    struct Case {
        const char* name;
        DriverProfile profile;
        std::optional<DriverRuntimeOptions> options;
        std::vector<Choice> models;
        std::vector<Choice> efforts;
    };
    const Choice noModel{u"Choose a model"_s, QString()};
    // The provider default carries no value at all, while the empty model choice carries a null
    // string. A profile without an effort thus matches the default, and a profile without a model
    // matches "Choose a model".
    const Choice providerDefault{u"Provider default"_s, std::nullopt};
    const std::vector<Case> cases{
        {"in catalog", profile(u"codex"_s, u"me@work"_s, u"gpt-5"_s, u"high"_s), catalog(),
         {noModel, {u"gpt-5"_s, u"gpt-5"_s}, {u"gpt-5-mini"_s, u"gpt-5-mini"_s}},
         {providerDefault, {u"low"_s, u"low"_s}, {u"high"_s, u"high"_s}}},
        {"model gone", profile(u"codex"_s, u"me@work"_s, u"gpt-4"_s, std::nullopt), catalog(),
         {noModel, {u"gpt-5"_s, u"gpt-5"_s}, {u"gpt-5-mini"_s, u"gpt-5-mini"_s},
          {u"gpt-4 (not in current catalog)"_s, u"gpt-4"_s}},
         {providerDefault}},
        {"effort gone", profile(u"codex"_s, u"me@work"_s, u"gpt-5-mini"_s, u"high"_s), catalog(),
         {noModel, {u"gpt-5"_s, u"gpt-5"_s}, {u"gpt-5-mini"_s, u"gpt-5-mini"_s}},
         {providerDefault, {u"high (not in current catalog)"_s, u"high"_s}}},
        {"no options", profile(u"zorevu"_s, u"team"_s, u"opus"_s, u"max"_s), std::nullopt,
         {noModel, {u"opus (not in current catalog)"_s, u"opus"_s}},
         {providerDefault, {u"max (not in current catalog)"_s, u"max"_s}}},
        {"no model chosen", profile(u"zorevu"_s, u"team"_s, QString(), std::nullopt), catalog(),
         {noModel, {u"opus"_s, u"opus"_s}}, {providerDefault}},
    };
    // When the model itself is gone there is no effort list to offer, so "gpt-4" without an effort
    // leaves the provider default alone. A saved effort is still kept: "high" on "gpt-5-mini" is
    // added after the default with the note.
    for (const Case& c : cases) {
        const DriverProfileEditorState state = stateOf(c.profile, c.options);
        EXPECT_EQ(state.models, c.models) << c.name;
        EXPECT_EQ(state.efforts, c.efforts) << c.name;
    }
}

TEST(DriverProfileEditorStateTest, LimitsReadAsWritten)
{
    struct Case {
        qint64 timeoutMs;
        QString timeout;
    };
    // Milliseconds are cut down to whole seconds, not rounded: 1'999 gives 1 and 999 gives 0. The
    // plural is used even for one second.
    for (const Case& c : std::vector<Case>{{600'000, u"600 seconds"_s}, {1'999, u"1 seconds"_s}, {999, u"0 seconds"_s}})
        EXPECT_EQ(DriverProfileEditorState::timeoutText(c.timeoutMs), c.timeout);

    struct Bytes {
        qint64 bytes;
        QString text;
    };
    // Units step by 1'000, not 1'024, so 999 is still bytes and 1'000 is already 1 KB. Fractions
    // are kept without trailing zeros: 1'500'000 / 1'000'000 reads as 1.5 MB. Zero and one have
    // wordings of their own.
    for (const Bytes& c : std::vector<Bytes>{{0, u"Zero KB"_s},
                                              {1, u"1 byte"_s},
                                              {999, u"999 bytes"_s},
                                              {1'000, u"1 KB"_s},
                                              {100'000, u"100 KB"_s},
                                              {1'000'000, u"1 MB"_s},
                                              {1'500'000, u"1.5 MB"_s},
                                              {2'340'000'000, u"2.34 GB"_s}})
        EXPECT_EQ(DriverProfileEditorState::byteCountText(c.bytes), c.text) << c.bytes;

    const DriverProfileEditorState state = stateOf(profile(u"codex"_s, u"me@work"_s, u"gpt-5"_s, std::nullopt),
                                                   catalog());
    EXPECT_EQ(state.timeout, u"600 seconds"_s);
    EXPECT_EQ(state.toolCalls, u"30"_s);
    EXPECT_EQ(state.output, u"100 KB"_s);
}

TEST(DriverProfileEditorStateTest, NotesAndSaveFollowTheStore)
{
    const DriverProfile p = profile(u"codex"_s, u"me@work"_s, u"gpt-5"_s, std::nullopt);
    const QString cannot = u"Profiles can change only while the computer\u2019s automation state is current and no run "
                           u"is active, unconfirmed or being dispatched."_s;
    struct Case {
        const char* name;
        bool canConfigure;
        bool canSave;
        std::optional<QString> error;
        bool saving;
        std::optional<QString> cannotConfigure;
        bool saveEnabled;
    };
    const QString refused = u"API briefing profiles and spending limits are managed on the computer."_s;
    // The two permissions act separately. Only a false canConfigure brings up the explanation; a
    // false canSave just disables the button. A running save disables it too, while an earlier
    // refusal leaves it enabled, so the owner can try again with the error still shown.
    const std::vector<Case> cases{
        {"ready", true, true, std::nullopt, false, std::nullopt, true},
        {"not configurable", false, false, std::nullopt, false, cannot, false},
        {"not savable", true, false, std::nullopt, false, std::nullopt, false},
        {"saving", true, true, std::nullopt, true, std::nullopt, false},
        {"refused", true, true, refused, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const DriverProfileEditorState state = stateOf(p, catalog(), c.canConfigure, c.canSave, c.error, c.saving);
        EXPECT_EQ(state.cannotConfigure, c.cannotConfigure) << c.name;
        EXPECT_EQ(state.error, c.error) << c.name;
        EXPECT_EQ(state.saveEnabled, c.saveEnabled) << c.name;
        EXPECT_EQ(state.saving, c.saving) << c.name;
    }
}

} // namespace
} // namespace pelorin
