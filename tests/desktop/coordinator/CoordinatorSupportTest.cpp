/*
 * Checks which access receipts pairing accepts, and which preferences store the coordinator picks.
 * A table runs receipts through the validity check, and a decoding test feeds a JSON answer into
 * the same check, so the wire form and the rule are tested together. The storage test asks for one
 * standard store and two isolated ones, then writes to one and looks for leaks in the others. It
 * points the configuration folder at a temporary one first, so the standard store's file lands
 * there.
 */
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/coordinator/FixturePreferencesSuite.h"
#include "platform/preferences/JsonFilePreferencesStore.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// One receipt, given as its access word and optional device, with the verdict expected for it.
struct ReceiptCase {
    const char* name;
    QString access;
    std::optional<PairedDevice> device;
    bool accepted;
};

// Only the id and the revocation matter to the cases; the name and creation time are fixed filler.
PairedDevice device(QString id, std::optional<QString> revokedAt = std::nullopt)
{
    return {std::move(id), QStringLiteral("Phone"), QStringLiteral("2025-01-06T09:00:00Z"), std::move(revokedAt)};
}

class AccessReceipts : public testing::TestWithParam<ReceiptCase> {};

TEST_P(AccessReceipts, AcceptsOwnerWithoutDeviceOrALiveDevice)
{
    const ReceiptCase& c = GetParam();
    EXPECT_EQ(DeskPairing::validAccess({QStringLiteral("H"), c.access, c.device}), c.accepted);
}

// The one well-formed id. The cases derive their variants from it, so each differs from an
// accepted receipt in a single respect.
const QString lower = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Access words must match exactly: "Owner", "DEVICE" and " owner" all fail. An owner must come
// without a device, and a device must come with one. Its id may be in either letter case but needs
// its hyphens and no braces. A revocation that is present refuses the device, even when its text
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Receipts, AccessReceipts,
    testing::Values(ReceiptCase{"owner", "owner", std::nullopt, true},
                    ReceiptCase{"owner_with_device", "owner", device(lower), false},
                    ReceiptCase{"device_lower_case_id", "device", device(lower), true},
                    ReceiptCase{"device_upper_case_id", "device", device(lower.toUpper()), true},
                    ReceiptCase{"device_revoked", "device", device(lower, QString("2025-01-07T00:00:00Z")), false},
                    ReceiptCase{"device_revoked_empty_text", "device", device(lower, QString("")), false},
                    ReceiptCase{"device_id_not_uuid", "device", device("phone-1"), false},
                    ReceiptCase{"device_id_without_hyphens", "device", device("0f8fad5bd9cb469fa16570867728950e"), false},
                    ReceiptCase{"device_id_in_braces", "device", device("{" + lower + "}"), false},
                    ReceiptCase{"device_without_record", "device", std::nullopt, false},
                    ReceiptCase{"capital_owner", "Owner", std::nullopt, false},
                    ReceiptCase{"capitals_device", "DEVICE", device(lower), false},
                    ReceiptCase{"empty_access", "", std::nullopt, false},
                    ReceiptCase{"other_word", "admin", std::nullopt, false},
                    ReceiptCase{"padded_owner", " owner", std::nullopt, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AccessReceiptRecord, DecodesTheDevicesSelfAnswer)
{
    const auto receipt = decodeJson<DeviceAccessReceipt>(
        R"({"hostId":"h1","access":"device","device":{"id":"d","name":"n","createdAt":"c","revokedAt":""}})");
    ASSERT_TRUE(receipt);
    ASSERT_TRUE(receipt->device);
    // An absent optional never equals a value, so this also proves that the field was decoded as
    // present.
    EXPECT_EQ(receipt->device->revokedAt, QString());
    EXPECT_FALSE(DeskPairing::validAccess(*receipt));
}

TEST(StorageDefaults, EachIsolatedSuiteIsFreshAndPrivate)
{
    QTemporaryDir config;
    // Has to come before the standard store is made, because its file path is taken from this
    // folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const auto standard = DesktopCoordinator::storageDefaults(false);
    const auto first = DesktopCoordinator::storageDefaults(true);
    const auto second = DesktopCoordinator::storageDefaults(true);

    const auto* a = dynamic_cast<FixturePreferencesSuite*>(first.get());
    const auto* b = dynamic_cast<FixturePreferencesSuite*>(second.get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->name(), b->name());
    // The prefix is 16 characters long, which leaves 36, the length of a UUID with hyphens.
    EXPECT_EQ(a->name().size(), 52);
    EXPECT_TRUE(a->name().startsWith("desktop-fixture-"));
    // Upper-casing the part after the prefix must change nothing, so its letters are capitals
    // already.
    EXPECT_EQ(a->name().mid(16), a->name().mid(16).toUpper());

    // The write comes after all three stores exist, so storage shared between any of them would
    // show up in the reads below.
    first->setValue(QStringLiteral("vantra.hosts"), QJsonArray{1});
    EXPECT_TRUE(second->value(QStringLiteral("vantra.hosts")).isUndefined());
    EXPECT_TRUE(standard->value(QStringLiteral("vantra.hosts")).isUndefined());

    const auto* file = dynamic_cast<JsonFilePreferencesStore*>(standard.get());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->filePath().startsWith(config.path()));
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace pelorin
