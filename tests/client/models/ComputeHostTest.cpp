/*
 * Checks the decoding of an inventory of hosts and the texts a host gives for display. The
 * decoding tests start from one complete JSON host, alter it with small change functions, send it
 * through decodeHosts as bytes and look at the fields or the error path. The text tests skip JSON:
 * they fill in a ComputeHost directly, or pass a time and a fixed present to the static
 * observation method.
 */
#include "client/models/ComputeHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace compute_host_test {

using namespace Qt::StringLiterals;

// The starting point for the decoding tests. It carries a key the decoder does not read,
// futureKey, and leaves out identity.publicKey and observations.tailscaleAt, so one decode shows
// unknown keys being ignored and absent optionals staying empty.
QJsonObject fullHost()
{
    const QJsonObject system{{"cpuCores", 16},
                             {"cpuModel", "Ryzen 9"},
                             {"architecture", "x86_64"},
                             {"osVersion", "Debian 12"},
                             {"memoryTotalBytes", 68719476736.0},
                             {"memoryUsedBytes", 1073741824.0},
                             {"storageTotalBytes", 1.0e12},
                             {"storageUsedBytes", 2.5e11},
                             {"cpuUtilizationPercent", 12.5}};
    return QJsonObject{
        {"id", "5b0e7f9a-1c2d-4e3f-8a9b-0c1d2e3f4a5b"},
        {"revision", 7},
        {"label", "Build box"},
        {"aliases", QJsonArray{"build.local"}},
        {"platform", "linux"},
        {"machineClass", "vps"},
        {"disposition", QJsonObject{{"kind", "reserved"}, {"reason", "Nightly builds"}}},
        {"capacity", QJsonObject{{"declared", QJsonObject{{"cpuCores", 16}, {"memoryGb", 64}, {"diskGb", 1000}}},
                                 {"measured", QJsonObject{{"cpuCores", 15.5},
                                                          {"memoryGb", 63},
                                                          {"diskGb", 750},
                                                          {"observedAt", "2026-12-18T08:00:00Z"},
                                                          {"system", system}}}}},
        {"capabilities", QJsonArray{"build", "test"}},
        {"connections", QJsonArray{QJsonObject{{"transport", "tailscale"}, {"reference", "ts-1"}}}},
        {"identity", QJsonObject{{"algorithm", "ed25519"}, {"fingerprint", "SHA256:abc"}}},
        {"observations", QJsonObject{{"sshAt", "2026-12-18T08:01:00.250+01:00"}}},
        {"readiness", QJsonObject{{"eligible", false}, {"reasons", QJsonArray{"ssh_authorization_unverified"}}}},
        {"futureKey", "ignored"}};
}

// Wraps the hosts in a reply and goes through its bytes, so error paths start with hosts[n] and
// the parsing is covered too.
Expected<ComputeInventoryResponse, DecodeError> decodeHosts(const QJsonArray& hosts)
{
    return decodeJson<ComputeInventoryResponse>(
        QJsonDocument(QJsonObject{{"hosts", hosts}}).toJson(QJsonDocument::Compact));
}

using Change = std::function<void(QJsonObject&)>;

// The closure keeps the pointer, not a copy of the text, so the key must outlive it; the callers
// pass string literals.
Change without(const char* key)
{
    return [key](QJsonObject& host) { host.remove(QLatin1String(key)); };
}

Change setting(const char* key, QJsonValue value)
{
    return [key, value](QJsonObject& host) { host[QLatin1String(key)] = value; };
}

// Sets a member of a nested object, one level per path step.
Change settingIn(std::vector<QString> path, QJsonValue value)
{
    // The path needs at least one step, as the end is found by at + 1 reaching its size. Both
    // arguments are copied because the change runs after settingIn has returned.
    return [path, value](QJsonObject& host) {
        // The lambda calls itself, so it needs a named std::function. Capturing by reference is
        // enough, since step is finished before the enclosing call ends.
        std::function<void(QJsonObject&, size_t)> step = [&](QJsonObject& object, size_t at) {
            if (at + 1 == path.size()) {
                // An undefined value asks for removal, which lets one helper make both missing and
                // altered members.
                if (value.isUndefined())
                    object.remove(path[at]);
                else
                    object[path[at]] = value;
                return;
            }
            // toObject() gives a copy, so each level must be stored back after the recursive call
            // or the change is lost. For capacity, measured, cpuCores the value is set in the copy
            // of measured, that goes into the copy of capacity, and that into the host. A missing
            // level starts as an empty object.
            QJsonObject inner = object[path[at]].toObject();
            step(inner, at + 1);
            object[path[at]] = inner;
        };
        step(host, 0);
    };
}

TEST(ComputeHostDecoding, ReadsEveryPartAsSent)
{
    const auto decoded = decodeHosts(QJsonArray{fullHost()});
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    ASSERT_EQ(decoded->hosts.size(), 1u);
    const ComputeHost& host = decoded->hosts[0];
    EXPECT_EQ(host.revision, 7);
    EXPECT_EQ(host.aliases, std::vector<QString>{u"build.local"_s});
    EXPECT_EQ(host.disposition.reason, u"Nightly builds"_s);
    ASSERT_TRUE(host.capacity.declared && host.capacity.measured && host.capacity.measured->system);
    // Measured cores may be fractional while the system's count is whole, so 15.5 and 16 also show
    // that the two are not mixed up.
    EXPECT_EQ(host.capacity.measured->cpuCores, 15.5);
    EXPECT_EQ(host.capacity.measured->system->cpuCores, 16);
    EXPECT_EQ(host.capacity.measured->system->cpuUtilizationPercent, 12.5);
    EXPECT_EQ(host.connections.at(0).reference, u"ts-1"_s);
    EXPECT_EQ(host.identity.algorithm, u"ed25519"_s);
    EXPECT_EQ(host.identity.publicKey, std::nullopt);
    EXPECT_EQ(host.observations.tailscaleAt, std::nullopt);
    EXPECT_EQ(host.readiness.reasons, std::vector<QString>{u"ssh_authorization_unverified"_s});
}

TEST(ComputeHostDecoding, HostsAreDecodedWholeOrNotAtAll)
{
    const auto empty = decodeHosts(QJsonArray{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hosts.empty());
    // An empty list is a valid reply, but a missing or null one is an error.
    EXPECT_FALSE(decodeJson<ComputeInventoryResponse>(QByteArray("{}")));
    EXPECT_FALSE(decodeJson<ComputeInventoryResponse>(QByteArray(R"({"hosts":null})")));

    // One unreadable host fails the reply, never only itself.
    QJsonObject broken = fullHost();
    broken.remove("label");
    const auto mixed = decodeHosts(QJsonArray{fullHost(), broken});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().path, u"hosts[1].label"_s);
}

TEST(ComputeHostDecoding, PresenceAndTypeRules)
{
    // Each row makes one change to a complete host, so the path can be tied to that change.
    // Revision and the system's cores must be whole numbers, so 2.5 fails there, while declared
    // and measured cores accept it. An empty reasons list or capacity object passes, though
    // leaving the key out fails.
    const struct {
        const char* name;
        Change change;
        std::optional<const char*> failsAt;  // none: decodes
    } cases[] = {
        {"no label", without("label"), "hosts[0].label"},
        {"null label", setting("label", QJsonValue::Null), "hosts[0].label"},
        {"no platform", without("platform"), "hosts[0].platform"},
        {"no machine class", without("machineClass"), "hosts[0].machineClass"},
        {"no observations", without("observations"), "hosts[0].observations"},
        {"readiness without reasons", settingIn({u"readiness"_s, u"reasons"_s}, QJsonValue::Undefined),
         "hosts[0].readiness.reasons"},
        {"readiness with empty reasons", settingIn({u"readiness"_s, u"reasons"_s}, QJsonArray{}), std::nullopt},
        {"revision 2.5", setting("revision", 2.5), "hosts[0].revision"},
        {"revision as text", setting("revision", "7"), "hosts[0].revision"},
        {"declared cores 2.5", settingIn({u"capacity"_s, u"declared"_s, u"cpuCores"_s}, 2.5), std::nullopt},
        {"measured cores 2.5", settingIn({u"capacity"_s, u"measured"_s, u"cpuCores"_s}, 2.5), std::nullopt},
        {"system cores 2.5", settingIn({u"capacity"_s, u"measured"_s, u"system"_s, u"cpuCores"_s}, 2.5),
         "hosts[0].capacity.measured.system.cpuCores"},
        {"measured without observedAt", settingIn({u"capacity"_s, u"measured"_s, u"observedAt"_s}, QJsonValue::Undefined),
         "hosts[0].capacity.measured.observedAt"},
        {"empty capacity", setting("capacity", QJsonObject{}), std::nullopt},
        {"no capacity", without("capacity"), "hosts[0].capacity"},
        {"identity without fingerprint", setting("identity", QJsonObject{{"algorithm", "ed25519"}}),
         "hosts[0].identity.fingerprint"},
        {"disposition without kind", setting("disposition", QJsonObject{{"reason", "x"}}), "hosts[0].disposition.kind"},
        {"aliases as text", setting("aliases", "build.local"), "hosts[0].aliases"},
        {"unknown codes", [](QJsonObject& h) {
             // Platform, machine class, disposition kind and transport accept codes outside the
             // known ones, so such a host still decodes. The disposition has no reason here, which
             // shows that it is optional.
             h["platform"] = "plan9";
             h["machineClass"] = "mainframe";
             h["disposition"] = QJsonObject{{"kind", "retired"}};
             h["connections"] = QJsonArray{QJsonObject{{"transport", "carrier-pigeon"}, {"reference", "r"}}};
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject host = fullHost();
        c.change(host);
        const auto decoded = decodeHosts(QJsonArray{host});
        if (c.failsAt) {
            // A case that decodes against expectation ends the whole test here, because error()
            // below needs a failed result.
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().path, QString::fromLatin1(*c.failsAt));
        } else {
            EXPECT_TRUE(decoded) << decoded.error().message().toStdString();
        }
    }
}

TEST(ComputeHostDecoding, OptionalListsAndIdentityTakeTheirDefaultsWhetherMissingOrNull)
{
    for (const bool asNull : {false, true}) {
        SCOPED_TRACE(asNull ? "null" : "missing");
        QJsonObject host = fullHost();
        // These keys take a default when absent, unlike label or platform. A wrong type is still
        // an error: revision as text and aliases as text fail in the table above.
        for (const char* key : {"revision", "aliases", "capabilities", "connections", "identity"}) {
            if (asNull)
                host[QLatin1String(key)] = QJsonValue::Null;
            else
                host.remove(QLatin1String(key));
        }
        const auto decoded = decodeHosts(QJsonArray{host});
        ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
        const ComputeHost& read = decoded->hosts.at(0);
        EXPECT_EQ(read.revision, 0);
        EXPECT_TRUE(read.aliases.empty());
        EXPECT_TRUE(read.capabilities.empty());
        EXPECT_TRUE(read.connections.empty());
        // An absent identity becomes a default one with an empty fingerprint, although an identity
        // that is sent without a fingerprint is refused.
        EXPECT_EQ(read.identity, ComputeHost::Identity{});
        EXPECT_TRUE(read.identity.fingerprint.isEmpty());
        EXPECT_FALSE(read.identity.algorithm || read.identity.publicKey || read.identity.verifiedAt);
    }

    QJsonObject bare = fullHost();
    bare["capacity"] = QJsonObject{};
    const auto decoded = decodeHosts(QJsonArray{bare});
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->hosts[0].capacity.declared);
    EXPECT_FALSE(decoded->hosts[0].capacity.measured);
}

TEST(ComputeHostText, CapabilitiesLabel)
{
    // Codes are matched with case and keep their order, and repeats are not merged. One without
    // its own wording is shown as sent: gpu, coding, quantum gives "GPU, coding sessions,
    // quantum", and "Build" stays "Build". An empty list has a text of its own.
    const struct {
        std::vector<QString> codes;
        QString label;
    } cases[] = {
        {{}, u"Capabilities not reported"_s},
        {{u"gpu"_s, u"coding"_s, u"quantum"_s}, u"GPU, coding sessions, quantum"_s},
        {{u"build"_s, u"test"_s, u"browser"_s, u"native-ui"_s}, u"builds, tests, browser work, app control"_s},
        {{u"Build"_s, u"GPU"_s}, u"Build, GPU"_s},
        {{u"test"_s, u"test"_s}, u"tests, tests"_s},
    };
    for (const auto& c : cases) {
        ComputeHost host;
        host.capabilities = c.codes;
        EXPECT_EQ(host.capabilitiesLabel(), c.label);
    }
}

TEST(ComputeHostText, ReadinessReasons)
{
    const QString generic = u"An additional readiness check needs attention."_s;
    // Codes starting with reserved: or excluded: give no sentence, so the second row turns three
    // codes into two sentences. The prefix is matched with case: Reserved:x counts as unknown.
    // Each unknown code adds the generic sentence, even when it is already there.
    const struct {
        std::vector<QString> codes;
        QStringList sentences;
    } cases[] = {
        {{}, {}},
        {{u"reserved:nightly"_s, u"ssh_authorization_unverified"_s, u"gpu_driver_missing"_s},
         {u"SSH permission has not been verified."_s, generic}},
        {{u"excluded:owner"_s}, {}},
        {{u"identity_verification_stale_or_future"_s, u"ssh_observation_missing_stale_or_future"_s,
          u"tailscale_observation_missing_stale_or_future"_s, u"measured_capacity_missing_stale_or_future"_s,
          u"measured_free_disk_zero"_s, u"ssh_dispatch_not_implemented"_s},
         {u"Computer identity needs a recent check."_s, u"SSH has no recent observation."_s,
          u"Tailscale has no recent observation."_s, u"Measured capacity needs a recent check."_s,
          u"No free disk was measured."_s, u"Starting work on this computer is not available yet."_s}},
        {{u"Measured_free_disk_zero"_s, u"other"_s, u"Reserved:x"_s}, {generic, generic, generic}},
    };
    for (const auto& c : cases) {
        ComputeHost host;
        host.readiness.reasons = c.codes;
        EXPECT_EQ(host.readinessReasons(), c.sentences);
    }
}

TEST(ComputeHostText, ObservationAge)
{
    const QDateTime now = QDateTime::fromString(u"2026-12-18T12:00:00.000Z"_s, Qt::ISODateWithMs);
    // A negative count gives a time after now: ago(-1) is one second ahead.
    const auto ago = [&](double seconds) {
        return std::optional<QString>(now.addMSecs(-qint64(seconds * 1000)).toString(Qt::ISODateWithMs));
    };
    // Ages are rounded down to the largest whole unit: 3,599 s is 59m and 86,399 s is 23h. Times
    // are compared as instants, so 13:58:00.5+02:00 is 11:58:00.5 UTC, 119.5 s before now, and
    // reads 1m ago. A time that cannot be read or has no zone is treated like a missing one, while
    // one in the future gets its own text.
    const struct {
        const char* name;
        std::optional<QString> time;
        QString text;
    } cases[] = {
        {"none", std::nullopt, u"Not checked yet"_s},
        {"unreadable", u"yesterday"_s, u"Not checked yet"_s},
        {"without a zone", u"2026-12-18T11:00:00"_s, u"Not checked yet"_s},
        {"a second ahead", ago(-1), u"Not confirmed"_s},
        {"0 s", ago(0), u"Just now"_s},
        {"59.9 s", ago(59.9), u"Just now"_s},
        {"60 s", ago(60), u"1m ago"_s},
        {"3,599 s", ago(3599), u"59m ago"_s},
        {"3,600 s", ago(3600), u"1h ago"_s},
        {"86,399 s", ago(86399), u"23h ago"_s},
        {"86,400 s", ago(86400), u"1d ago"_s},
        {"10 days", ago(864000), u"10d ago"_s},
        {"whole seconds, Z", u"2026-12-18T11:55:00Z"_s, u"5m ago"_s},
        {"fraction and an offset", u"2026-12-18T13:58:00.5+02:00"_s, u"1m ago"_s},
        {"negative offset", u"2026-12-18T09:00:00-01:00"_s, u"2h ago"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComputeHost::observation(c.time, now), c.text);
    }
}

} // namespace compute_host_test
} // namespace pelorin
