// The add-computer form's values as tables: the input checks at their limits, the enrollment body
// for a new and a registered computer, and when closing asks first.

#include "desktop/machines/AddComputerFields.h"

#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {

namespace add_computer_fields_test {

namespace {

// Covers the form's values as plain data, with no request sent. computeFields() supplies a filled
// form and computeHost() a registered computer, and each test changes just the part it is about.
// The values follow one path: saved() fills the form from a host, validInput() judges what was
// typed, and enrollmentBody() merges the form with the host being edited, or with nothing for a
// new one. needsDiscardConfirmation() compares the typed form with the saved one again when it is
// closed.
TEST(AddComputerFieldsTest, ValidInputAtItsLimits)
{
    struct Case {
        const char* name;
        std::function<void(AddComputerFields&)> change;
        bool valid;
    };
    // Each case changes a form that is valid as it stands, so a false result comes from that one
    // change. Label length is counted in characters and not in UTF-16 units: 80 emoji are 160
    // units and still pass. Spaces before text are accepted, but spaces and line breaks alone are
    // no label. The final line break cases matter because a pattern that ends in a plain $ would
    // let them through. leftJustified() pads to the total length, so the 12 characters of the
    // algorithm and its space count towards the 6000.
    const Case cases[] = {
        {"everything filled", [](AddComputerFields&) {}, true},
        {"a label of spaces only", [](AddComputerFields& f) { f.label = QStringLiteral("   \n"); }, false},
        {"80 characters", [](AddComputerFields& f) { f.label = QString(80, u'a'); }, true},
        {"81 characters", [](AddComputerFields& f) { f.label = QString(81, u'a'); }, false},
        {"80 characters that are two units each",
         [](AddComputerFields& f) { f.label = QString::fromUtf8("😀").repeated(80); },
         true},
        {"leading spaces before text", [](AddComputerFields& f) { f.label = QStringLiteral("  Lab"); }, true},
        {"a one-letter alias", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("b"); }, true},
        {"an alias with dots and a colon", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("lab.local:2222"); },
         true},
        {"an alias starting with a hyphen", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("-lab"); }, false},
        {"an alias with a space", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("lab box"); }, false},
        {"an empty alias", [](AddComputerFields& f) { f.sshAlias.clear(); }, false},
        {"an alias with a final line break", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("lab\n"); }, false},
        {"an alias of 128", [](AddComputerFields& f) { f.sshAlias = QString(128, u'a'); }, true},
        {"an alias of 129", [](AddComputerFields& f) { f.sshAlias = QString(129, u'a'); }, false},
        {"an alias beyond ASCII", [](AddComputerFields& f) { f.sshAlias = QStringLiteral("läb"); }, false},
        {"a Tailscale reference by the alias rule",
         [](AddComputerFields& f) { f.tailscaleReference = QStringLiteral("lab.tail-net.ts.net"); }, true},
        {"a Tailscale reference with a space", [](AddComputerFields& f) { f.tailscaleReference = QStringLiteral("a b"); },
         false},
        {"a Tailscale reference with a final line break",
         [](AddComputerFields& f) { f.tailscaleReference = QStringLiteral("lab\n"); }, false},
        {"an RSA key", [](AddComputerFields& f) { f.publicKey = QStringLiteral("ssh-rsa AAAAB3Nza lab"); }, false},
        {"the algorithm without its space", [](AddComputerFields& f) { f.publicKey = QStringLiteral("ssh-ed25519"); },
         false},
        {"a key of 6000", [](AddComputerFields& f) { f.publicKey = QStringLiteral("ssh-ed25519 ").leftJustified(6000, u'A'); },
         true},
        {"a key of 6001", [](AddComputerFields& f) { f.publicKey = QStringLiteral("ssh-ed25519 ").leftJustified(6001, u'A'); },
         false},
        {"platform and class are not checked",
         [](AddComputerFields& f) {
             f.platform = QStringLiteral("plan9");
             f.machineClass.clear();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case keeps one change from leaking into the next.
        AddComputerFields fields = test::computeFields();
        c.change(fields);
        EXPECT_EQ(fields.validInput(), c.valid);
    }
    // An untouched form has empty required fields and must not count as valid.
    EXPECT_FALSE(AddComputerFields{}.validInput());
}

TEST(AddComputerFieldsTest, SavedValuesComeFromTheFirstConnectionOfEachKind)
{
    // With no saved computer the form starts from its defaults, the same value that the closing
    // check later compares against.
    EXPECT_EQ(AddComputerFields::saved(std::nullopt), AddComputerFields{});
    const AddComputerFields fields = AddComputerFields::saved(test::computeHost());
    EXPECT_EQ(fields.label, QStringLiteral("Lab server"));
    EXPECT_EQ(fields.sshAlias, QStringLiteral("lab-old"));
    EXPECT_EQ(fields.tailscaleReference, QStringLiteral("lab.tail"));
    EXPECT_EQ(fields.publicKey, test::computeKey);
    EXPECT_EQ(fields.platform, QStringLiteral("linux"));
    EXPECT_EQ(fields.machineClass, QStringLiteral("server"));

    // A host without connections and without a public key must give empty fields instead of
    // failing.
    const AddComputerFields bare =
        AddComputerFields::saved(test::computeHost({{"connections", QJsonArray{}}, {"identity", QJsonObject{{"fingerprint", ""}}}}));
    EXPECT_TRUE(bare.sshAlias.isEmpty());
    EXPECT_TRUE(bare.tailscaleReference.isEmpty());
    EXPECT_TRUE(bare.publicKey.isEmpty());
}

TEST(AddComputerFieldsTest, EnrollmentBodyAddedAndEdited)
{
    // Given in upper case so that the expected body below shows the id being written in lower
    // case.
    const QUuid requestId = QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
    AddComputerFields fields = test::computeFields();
    // The leading spaces stay in the body: validInput() accepts them, and the label is sent as
    // typed.
    fields.label = QStringLiteral("  Build box");

    const QJsonObject added = enrollmentBody(fields, requestId, std::nullopt);
    // The whole object is compared, so an unexpected key fails the test as well; a new computer
    // therefore carries no expectedRevision. A default QJsonValue is null, which means that times
    // and capacities not yet known are present as null and not left out. The form has no Tailscale
    // reference, so ssh is the only connection.
    const QJsonObject expectedAdded{
        {"requestId", "abcdef01-2345-4678-9abc-def012345678"},
        {"label", "  Build box"},
        {"aliases", QJsonArray{"build-box"}},
        {"connections", QJsonArray{QJsonObject{{"transport", "ssh"}, {"reference", "build-box"}}}},
        {"identity", QJsonObject{{"algorithm", "ssh-ed25519"}, {"publicKey", test::computeKey}, {"verifiedAt", QJsonValue()}}},
        {"machineClass", "server"},
        {"platform", "linux"},
        {"capabilities", QJsonArray{}},
        {"disposition", QJsonObject{{"kind", "reserved"}, {"reason", "Pending verification"}}},
        {"capacity", QJsonObject{{"declared", QJsonValue()}, {"measured", QJsonValue()}}},
        {"observations", QJsonObject{{"sshAt", QJsonValue()}, {"tailscaleAt", QJsonValue()}}},
    };
    EXPECT_EQ(added, expectedAdded);

    // Edited: the old SSH alias and any spelling of the new one leave the aliases; what the form
    // does not edit is carried over.
    fields.sshAlias = QStringLiteral("Lab");
    fields.tailscaleReference = QStringLiteral("lab.tail");
    const QJsonObject edited = enrollmentBody(fields, requestId, test::computeHost());
    // The new SSH alias comes first and the old one, lab-old, is gone. lab.local stays because it
    // is a different name and not another spelling of Lab.
    EXPECT_EQ(edited["aliases"].toArray(), (QJsonArray{"Lab", "lab.local"}));
    EXPECT_EQ(edited["connections"].toArray(),
              (QJsonArray{QJsonObject{{"transport", "ssh"}, {"reference", "Lab"}},
                          QJsonObject{{"transport", "tailscale"}, {"reference", "lab.tail"}}}));
    EXPECT_EQ(edited["capabilities"].toArray(), (QJsonArray{"build", "test"}));
    EXPECT_EQ(edited["disposition"].toObject(),
              (QJsonObject{{"kind", "reserved"}, {"reason", "Waiting for the owner"}}));
    EXPECT_EQ(edited["capacity"].toObject(),
              (QJsonObject{{"declared", QJsonObject{{"cpuCores", 16}, {"memoryGb", 64}, {"diskGb", 512}}},
                           {"measured", QJsonValue()}}));
    // The observation times come from the saved host, including the one that is null there.
    EXPECT_EQ(edited["observations"].toObject(),
              (QJsonObject{{"sshAt", QJsonValue()}, {"tailscaleAt", "2026-12-18T08:00:00Z"}}));
    // An edit names the revision it started from, here 3 from the saved host.
    EXPECT_EQ(edited["expectedRevision"].toInteger(), 3);
    // An edited body sends no verification time.
    EXPECT_EQ(edited["identity"].toObject()["verifiedAt"], QJsonValue());

    // Without an SSH connection no alias is the old one; a reason absent reads as pending.
    const ComputeHost bare = test::computeHost({{"connections", QJsonArray{}},
                                                {"disposition", QJsonObject{{"kind", "excluded"}}},
                                                {"aliases", QJsonArray{"lab", "LAB"}}});
    const QJsonObject fromBare = enrollmentBody(fields, requestId, bare);
    EXPECT_EQ(fromBare["aliases"].toArray(), (QJsonArray{"Lab"}));
    // The kind is carried over unchanged; only the absent reason is filled in.
    EXPECT_EQ(fromBare["disposition"].toObject(), (QJsonObject{{"kind", "excluded"}, {"reason", "Pending verification"}}));

    const QByteArray bytes = enrollmentBytes(fields, requestId, std::nullopt);
    EXPECT_FALSE(bytes.contains('\n'));
    // Searching the raw bytes shows that the key is absent altogether for a new computer, and not
    // sent as null.
    EXPECT_FALSE(bytes.contains("expectedRevision"));
}

TEST(AddComputerFieldsTest, ClosingAsksOnlyForChangedShowingFields)
{
    const ComputeHost saved = test::computeHost();
    const AddComputerFields fromSaved = AddComputerFields::saved(saved);
    // Differs from an untouched form in the platform alone, so it shows that a picker choice
    // counts as a change.
    AddComputerFields linux;
    linux.platform = QStringLiteral("linux");
    AddComputerFields retyped = fromSaved;
    // A single trailing space makes the forms unequal, since the values are compared exactly and
    // not trimmed.
    retyped.label += u' ';
    struct Case {
        const char* name;
        AddComputerFields typed;
        std::optional<ComputeHost> saved;
        bool showing;
        bool asks;
    };
    // The typed form is compared with the saved host's values, or with an empty form when there is
    // no host. Once the fields no longer show, the answer is no even for changed values: the same
    // retyped form asks in the fourth case and not in the fifth.
    const Case cases[] = {
        {"an untouched new form", AddComputerFields{}, std::nullopt, true, false},
        {"a picker alone", linux, std::nullopt, true, true},
        {"an edit with nothing changed", fromSaved, saved, true, false},
        {"an edit with a space added", retyped, saved, true, true},
        {"the receipt", retyped, saved, false, false},
        {"the receipt of a new form", linux, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddComputerFields::needsDiscardConfirmation(c.typed, c.saved, c.showing), c.asks);
    }
}

TEST(AddComputerFieldsTest, DispositionWordsInSentences)
{
    // The kind is matched exactly, including case, so "Reserved" reads as unknown, just as an
    // empty kind does.
    const std::pair<const char*, const char*> cases[] = {
        {"available", "available"}, {"reserved", "reserved"}, {"excluded", "excluded"},
        {"Reserved", "status unknown"}, {"", "status unknown"}};
    for (const auto& [kind, word] : cases) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(dispositionInSentence(test::computeHost({{"disposition", QJsonObject{{"kind", kind}}}})),
                  QString::fromUtf8(word));
    }
}

} // namespace

} // namespace add_computer_fields_test

} // namespace pelorin
