/*
 * Checks how effort levels are read from JSON into a table keyed by account, looked up for an
 * offer, account and model, and turned into picker visibility, labels and refusal sentences. The
 * lookup tests and the picker tests share one offer builder whose models carry such tables, so a
 * change to its entries affects both. Absent input, whether a null pointer or an empty optional,
 * is expected to give an empty or default result.
 */
#include "desktop/conversation/MainEffort.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::jsonOf;
using Table = std::map<QString, std::vector<QString>>;

TEST(MainEffortTest, ReadsOnlyKnownLevelsInTheirOrder)
{
    struct Case {
        const char* efforts;
        Table table;
    };
    // Levels come out once each and from lowest to highest, so max, low, low, turbo becomes low,
    // max. Matching is exact, which drops HIGH and " high", and an account left with no level gets
    // no entry at all: in the second row only a4 survives. Keys holding a space or starting with a
    // dash are skipped, as are list elements that are not strings.
    const std::vector<Case> cases{
        {R"({"a1":["max","low","low","turbo"]})", {{"a1", {"low", "max"}}}},
        {R"({"a1":"high","a2":[],"a3":["Turbo","HIGH"," high"],"a4":["xhigh","medium"]})", {{"a4", {"medium", "xhigh"}}}},
        {R"({"a b":["low"],"-x":["low"],"ok.1_-":["high",3,null]})", {{"ok.1_-", {"high"}}}},
        {R"(["low"])", {}},
        {R"("low")", {}},
        {R"(null)", {}},
    };
    for (const auto& c : cases) {
        const JSONValue value = jsonOf(c.efforts);
        EXPECT_EQ(MainEffort::read(&value), c.table) << c.efforts;
    }
    EXPECT_EQ(MainEffort::read(nullptr), Table());
}

MainOffer effortOffer(const char* provider = "ondrel-lead", std::vector<QString> capabilities = {"effort"})
{
    MainOffer offer;
    offer.sessionProvider = QString::fromUtf8(provider);
    offer.capabilities = std::move(capabilities);
    // m1 is listed twice with different levels on purpose: a lookup that took the last entry, or
    // merged both, would return max and fail the first row of the lookup test. m2 has an empty
    // table.
    offer.models = {{"m1", "m1", true, std::nullopt, std::nullopt, {{"a1", {"low", "high"}}}},
                    {"m1", "m1 again", true, std::nullopt, std::nullopt, {{"a1", {"max"}}}},
                    {"m2", "m2", true, std::nullopt, std::nullopt, {}}};
    return offer;
}

TEST(MainEffortTest, AdvertisedEffortsNeedTheCapabilityAnAccountAndAListedModel)
{
    const MainOffer offer = effortOffer();
    const MainOffer velka = effortOffer("velka-main");
    const MainOffer withoutCapability = effortOffer("ondrel-lead", {"models"});
    struct Case {
        const char* name;
        const MainOffer* offer;
        std::optional<QString> account;
        std::optional<QString> model;
        std::vector<QString> efforts;
    };
    // The first row is the one that succeeds; the others depart from it in a single input, so a
    // failure points at the condition that was lost.
    const std::vector<Case> cases{
        {"first listed model counts", &offer, "a1", "m1", {"low", "high"}},
        {"account without an entry", &offer, "a2", "m1", {}},
        {"model without a table", &offer, "a1", "m2", {}},
        {"model not listed", &offer, "a1", "m9", {}},
        {"no account", &offer, std::nullopt, "m1", {}},
        {"no model", &offer, "a1", std::nullopt, {}},
        {"velka", &velka, "a1", "m1", {}},
        {"without the capability", &withoutCapability, "a1", "m1", {}},
        {"no offer", nullptr, "a1", "m1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainEffort::advertised(c.offer, c.account, c.model), c.efforts) << c.name;
}

TEST(MainEffortTest, ThePickerShowsWhenSomethingCanBeChosen)
{
    const MainOffer offer = effortOffer();
    // This offer has no capabilities, and the picker must show even so and without a choice,
    // although the lookup above returns nothing for this provider.
    const MainOffer velka = effortOffer("velka-main", {});
    const MainChoice advertising{"ondrel-lead", std::nullopt, "a1", "m1", std::nullopt, std::nullopt};
    const MainChoice silent{"ondrel-lead", std::nullopt, "a1", "m2", std::nullopt, std::nullopt};
    // An effort already chosen keeps the picker visible for m2, which advertises none; with the
    // picker hidden, that effort could not be changed there.
    MainChoice silentWithEffort = silent;
    silentWithEffort.effortID = "high";
    EXPECT_FALSE(MainEffort::showsPicker(nullptr, &advertising));
    EXPECT_TRUE(MainEffort::showsPicker(&velka, nullptr));
    EXPECT_TRUE(MainEffort::showsPicker(&offer, &advertising));
    EXPECT_FALSE(MainEffort::showsPicker(&offer, &silent));
    EXPECT_TRUE(MainEffort::showsPicker(&offer, &silentWithEffort));
    EXPECT_FALSE(MainEffort::showsPicker(&offer, nullptr));
}

TEST(MainEffortTest, LabelsAndRefusals)
{
    // Only the exact lower-case ids have a label. Others are returned unaltered, so XHigh stays
    // XHigh and does not become Extra high.
    const std::vector<std::pair<const char*, const char*>> labels{
        {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}, {"xhigh", "Extra high"},
        {"max", "Max"}, {"XHigh", "XHigh"},   {"turbo", "turbo"}};
    for (const auto& [effort, label] : labels)
        EXPECT_EQ(MainEffort::label(QString::fromUtf8(effort)), QString::fromUtf8(label));

    const QString unchanged = QStringLiteral("The computer did not change the effort. The effort did not change.");
    // Codes are matched exactly, including case. A missing code, an unlisted one and
    // Effort_unavailable with a capital all end in the same general sentence.
    const std::vector<std::pair<std::optional<QString>, QString>> refusals{
        {"effort_unavailable",
         "That effort is not offered for this conversation's account and model. The effort did not change."},
        {"session_not_running", "This conversation is not running, so its effort did not change."},
        {"effort_change_in_progress", "Another effort change is still being applied. The effort did not change."},
        {std::nullopt, unchanged},
        {"model_unavailable", unchanged},
        {"Effort_unavailable", unchanged},
    };
    for (const auto& [code, sentence] : refusals)
        EXPECT_EQ(MainEffort::refusal(code), sentence);
}

} // namespace
} // namespace pelorin
