/*
 * Feeds pairing links to `DevicePairingInvitation::fromLink` and checks the fields read, the links
 * refused and the tokens that `makeDeviceToken` makes. A link is put together in two steps:
 * `standardQuery` fills five query items with sound defaults, and `link` sets the scheme and host
 * in front. A test overrides the item it is about, so that a refusal can be put down to that item.
 * Values go in already percent-encoded, since neither helper encodes anything.
 */
#include "client/devices/DevicePairingInvitation.h"
#include "tests/client/devices/PairingSamples.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace pelorin;

namespace {

using test::sampleHostId;
using test::samplePairingCode;

QString link(const QString& query) { return QStringLiteral("vantra://pair?") + query; }

QString standardQuery(const QString& name = QStringLiteral("Studio"),
                      const QString& url = QStringLiteral("https%3A%2F%2Fstudio.example%3A8443%2F"),
                      const QString& codeText = samplePairingCode, const QString& hostText = sampleHostId,
                      const QString& expiry = QStringLiteral("2026-08-16T09:12:00Z"))
{
    // The `arg` overload taking several strings fills the markers in one pass. With chained single
    // calls, the `%3A` in the default url would be taken for marker `%3` and the code would land
    // inside the address.
    return QStringLiteral("name=%1&url=%2&code=%3&hostId=%4&expiresAt=%5").arg(name, url, codeText, hostText, expiry);
}

} // namespace

TEST(DevicePairingInvitation, ReadsAWellFormedLink)
{
    const auto invitation = DevicePairingInvitation::fromLink(link(standardQuery()));
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->host.name, "Studio");
    // The address is percent-decoded and loses its closing slash, but keeps its port.
    EXPECT_EQ(invitation->host.baseURL, "https://studio.example:8443");
    EXPECT_EQ(invitation->hostId, sampleHostId);
    EXPECT_EQ(invitation->code, samplePairingCode);
    EXPECT_EQ(invitation->expiresAt.toUTC().toString(Qt::ISODate), "2026-08-16T09:12:00Z");
    // Reading one link twice gives two unequal invitations, because the invitation and its host
    // get new ids on each read. Compare single fields to tell whether two links say the same.
    const auto again = DevicePairingInvitation::fromLink(link(standardQuery()));
    ASSERT_TRUE(again);
    EXPECT_NE(invitation->id, again->id);
    EXPECT_NE(invitation->host.id, again->host.id);
    EXPECT_NE(*invitation, *again);
}

TEST(DevicePairingInvitation, ItemOrderDoesNotMatterAndHostIdIsLowered)
{
    // The offset is written `%2B02:00` because a bare plus would be decoded as a space and spoil
    // the time. The unencoded url and the fraction of a second are accepted too.
    const auto invitation = DevicePairingInvitation::fromLink(link(
        QStringLiteral("expiresAt=2026-08-16T09:12:00.250%2B02:00&hostId=") + sampleHostId.toUpper() +
        QStringLiteral("&code=") + samplePairingCode + QStringLiteral("&url=https://a.example&name=A")));
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->hostId, sampleHostId);
}

TEST(DevicePairingInvitation, RefusesLinksThatBreakARule)
{
    const QString name80 = QString(80, u'n');
    QString emoji80;
    // Adds one emoji as four encoded bytes. Eighty of them take 160 UTF-16 units in a `QString`,
    // so a name limit counted with `size()` would refuse the row that expects them to pass.
    for (int i = 0; i < 80; ++i)
        emoji80 += QString::fromUtf8("%F0%9F%98%80");
    struct Case {
        const char* what;
        QString link;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"sixth item", link(standardQuery() + QStringLiteral("&extra=1")), false},
        {"item twice", link(standardQuery().replace(QStringLiteral("name=Studio"), QStringLiteral("name=Studio&name=B"))
                                .replace(QStringLiteral("&code="), QStringLiteral("&xcode="))),
         false},
        {"missing item", link(QStringLiteral("name=A&url=https://a.example&code=%1&hostId=%2").arg(samplePairingCode, sampleHostId)), false},
        {"capital scheme", QStringLiteral("VANTRA://pair?") + standardQuery(), false},
        {"capital host", QStringLiteral("vantra://PAIR?") + standardQuery(), false},
        {"path", QStringLiteral("vantra://pair/?") + standardQuery(), false},
        {"user", QStringLiteral("vantra://me@pair?") + standardQuery(), false},
        {"fragment", link(standardQuery() + QStringLiteral("#x")), false},
        {"80 characters", link(standardQuery(name80)), true},
        {"81 characters", link(standardQuery(name80 + u'n')), false},
        {"80 emoji", link(standardQuery(emoji80)), true},
        {"blank name", link(standardQuery(QStringLiteral("+++"))), false},
        {"empty name", link(standardQuery(QString())), false},
        {"tab in name", link(standardQuery(QStringLiteral("a%09b"))), false},
        {"trailing line feed", link(standardQuery(QStringLiteral("Studio%0A"))), true},
        {"http loopback", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://127.0.0.1:8787"))), true},
        {"http localhost", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://localhost:8787"))), true},
        {"http tailscale", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://box.tail1.ts.net:8787"))), false},
        {"http cgnat", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://100.64.0.2:8787"))), false},
        {"http ipv6 loopback", link(standardQuery(QStringLiteral("A"), QStringLiteral("http%3A%2F%2F%5B%3A%3A1%5D%3A8787"))),
         true},
        {"http other loopback address", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://127.0.0.2:8787"))),
         false},
        {"http name starting localhost", link(standardQuery(QStringLiteral("A"), QStringLiteral("http://localhost.example"))),
         false},
        {"https with port and slash", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://10.0.0.5:8443/"))),
         true},
        {"origin with path", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example/x"))), false},
        {"host id not uuid", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"), samplePairingCode,
                                                QStringLiteral("gw-double"))),
         false},
        {"code 42", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"),
                                       QStringLiteral("vt_pair_") + QString(42, u'A'))),
         false},
        {"code 44", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"),
                                       QStringLiteral("vt_pair_") + QString(44, u'A'))),
         false},
        {"code with slash", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"),
                                               QStringLiteral("vt_pair_") + QString(42, u'A') + QStringLiteral("%2F"))),
         false},
        {"other prefix", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"),
                                            QStringLiteral("vt_pain_") + QString(43, u'A'))),
         false},
        {"no zone", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"), samplePairingCode, sampleHostId,
                                       QStringLiteral("2026-08-16T09:12:00"))),
         false},
        {"space for T", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"), samplePairingCode, sampleHostId,
                                           QStringLiteral("2026-08-16%2009:12:00Z"))),
         false},
        {"past expiry", link(standardQuery(QStringLiteral("A"), QStringLiteral("https://a.example"), samplePairingCode, sampleHostId,
                                           QStringLiteral("2001-01-01T00:00:00Z"))),
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePairingInvitation::fromLink(c.link).has_value(), c.accepted) << c.what;
}

TEST(DevicePairingInvitation, PlusIsASpaceAndAnEncodedPlusIsAPlus)
{
    // Plus becomes a space before percent codes are decoded. In the other order `%2B` would turn
    // into a plus and then a space, giving `A b c`.
    const auto invitation = DevicePairingInvitation::fromLink(link(standardQuery(QStringLiteral("A+b%2Bc"))));
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->host.name, "A b+c");
}

TEST(DevicePairingInvitation, DeviceTokensHaveTheExactForm)
{
    // Anchored with `\A` and `\z`, since `$` would also match before a final line feed. The prefix
    // has 10 characters and the rest 43, hence the size of 53 below.
    const QRegularExpression form(QStringLiteral("\\Avt_device_[A-Za-z0-9_-]{43}\\z"));
    const auto first = DevicePairingInvitation::makeDeviceToken();
    const auto second = DevicePairingInvitation::makeDeviceToken();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 53);
    EXPECT_TRUE(form.match(*first).hasMatch()) << first->toStdString();
    EXPECT_NE(*first, *second);
    // The argument fills the token's bytes. When it reports false no token may come out, and the
    // caller gets an error with a readable text.
    const auto failed = DevicePairingInvitation::makeDeviceToken([](std::span<std::byte>) { return false; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "The phone could not create a secure credential. Try again.");
}
