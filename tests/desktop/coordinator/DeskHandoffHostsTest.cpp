/*
 * Checks the stored record that ties a paired computer to the gateway id it reported. Reports go
 * in through remember() together with the list of paired computers, and known() reads them back
 * for whichever list it is given. Pruning removes a computer from the record and makes its gateway
 * id count as unpaired until a new report brings it back. The record is one JSON object under a
 * single preferences key, so the tests look at both the answers and the stored value.
 */
#include "desktop/coordinator/DeskHandoffHosts.h"

#include "client/models/UuidText.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QJsonObject>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using DesktopCoordinatorKeys::computerKey;
using Known = DesktopHandoffResolver::KnownHost;

const QString key = QStringLiteral("handoff-hosts");

Host computer(int n)
{
    // Each call draws a new random id, so two calls with the same number give two different
    // computers. Tests keep the Host and reuse it.
    return Host{QUuid::createUuid(), QStringLiteral("Computer %1").arg(n),
                QStringLiteral("https://computer-%1.test").arg(n)};
}

// Counts the writes, so a test sees that an unchanged record is not written again.
class CountingPreferences final : public InMemoryPreferencesStore {
public:
    bool setValue(const QString& name, const QJsonValue& value) override
    {
        ++writes;
        return InMemoryPreferencesStore::setValue(name, value);
    }
    int writes = 0;
};

class HandoffHosts : public ::testing::Test {
protected:
    // Declared before hosts, which is constructed with it. Members are initialised in declaration
    // order.
    CountingPreferences preferences;
    DeskHandoffHosts hosts{preferences, key};
    const Host alpha = computer(1);
    const Host beta = computer(2);
    const QUuid alphaGateway = QUuid::createUuid();
    const QUuid betaGateway = QUuid::createUuid();
};

TEST_F(HandoffHosts, KeepsTheIdsOfPairedComputersAndWritesOnlyAChange)
{
    const std::vector<Host> paired{alpha, beta};
    const Host stranger = computer(3);
    // One of the three reports survives: beta's text does not parse as an id, and stranger is not
    // in the paired list. The whole call costs one write.
    hosts.remember({{alpha, upperUuidText(alphaGateway)},
                    {beta, QStringLiteral("not an id")},
                    {stranger, upperUuidText(QUuid::createUuid())}},
                   paired);
    EXPECT_EQ(hosts.known(paired), (std::vector<Known>{{alpha.id, alphaGateway}}));
    EXPECT_EQ(preferences.value(key).toObject(),
              (QJsonObject{{computerKey(alpha), upperUuidText(alphaGateway)}}));
    EXPECT_EQ(preferences.writes, 1);

    // The same id in lower case is no change, so the count stays at 1.
    hosts.remember({{alpha, upperUuidText(alphaGateway).toLower()}}, paired);
    EXPECT_EQ(preferences.writes, 1);
    hosts.remember({{beta, upperUuidText(betaGateway)}}, paired);
    EXPECT_EQ(preferences.writes, 2);
    // In the order of the saved computers, whatever order they were reported in.
    EXPECT_EQ(hosts.known({beta, alpha}), (std::vector<Known>{{beta.id, betaGateway}, {alpha.id, alphaGateway}}));
}

TEST_F(HandoffHosts, AComputerUnpairedIsForgottenAndItsIdCountsAsUnpairedUntilReportedAgain)
{
    hosts.remember({{alpha, upperUuidText(alphaGateway)}, {beta, upperUuidText(betaGateway)}}, {alpha, beta});
    hosts.pruneHandoffHosts({beta});
    // Alpha is asked for here, so its absence comes from the pruning and not from the list passed
    // in.
    EXPECT_EQ(hosts.known({alpha, beta}), (std::vector<Known>{{beta.id, betaGateway}}));
    EXPECT_TRUE(hosts.unpaired(alphaGateway));
    EXPECT_FALSE(hosts.unpaired(betaGateway));

    hosts.remember({{alpha, upperUuidText(alphaGateway)}}, {alpha, beta});
    EXPECT_FALSE(hosts.unpaired(alphaGateway));
}

TEST_F(HandoffHosts, ARecordThatIsNotADictionaryOfTextsReadsAsNone)
{
    // In the last record alpha's entry is good, yet the null beside it makes the whole record read
    // as none.
    const std::vector<QJsonValue> records{
        QJsonValue(QStringLiteral("not a record")),
        QJsonObject{{computerKey(alpha), 7}},
        QJsonObject{{computerKey(alpha), upperUuidText(alphaGateway)}, {computerKey(beta), QJsonValue::Null}},
    };
    for (const QJsonValue& record : records) {
        preferences.setValue(key, record);
        EXPECT_TRUE(hosts.known({alpha, beta}).empty()) << record.toVariant().toString().toStdString();
    }
}

} // namespace
} // namespace pelorin
