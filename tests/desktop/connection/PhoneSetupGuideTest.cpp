// The guide built from a computer's reply, the commands its steps name, its links and the rules
// of a phone's address.

#include "desktop/connection/PhoneInvitationStore.h"
#include "desktop/connection/PhoneSetupGuide.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pelorin::phone_setup_guide_test {

namespace {

using namespace Qt::StringLiterals;
using Kind = PhoneSetupGuide::PhaseKind;

PhoneReachability reply(QString state, std::vector<QString> origins, std::vector<QString> steps = {},
                        QString detail = u"Reach it over Tailscale."_s)
{
    return PhoneReachability{std::move(state), std::move(origins), std::move(detail), std::move(steps)};
}

std::string shown(const std::optional<QString>& text) { return text ? text->toStdString() : "(none)"; }

} // namespace

TEST(PhoneSetupGuide, PhaseFromTheReply)
{
    struct Case {
        const char* what;
        PhoneReachability reply;
        PhoneSetupGuide::Phase phase;
    };
    const std::vector<Case> cases{
        {"ready, trailing slash dropped", reply(u"ready"_s, {u"https://studio.tail.ts.net/"_s}),
         PhoneSetupGuide::Phase::ready(u"https://studio.tail.ts.net"_s)},
        {"ready at a port", reply(u"ready"_s, {u" https://studio.example:8443 "_s}),
         PhoneSetupGuide::Phase::ready(u"https://studio.example:8443"_s)},
        {"first origin is loopback", reply(u"ready"_s, {u"https://127.0.0.1:8443"_s, u"https://studio.example"_s}),
         PhoneSetupGuide::Phase::of(Kind::needsSetup)},
        {"first origin is localhost", reply(u"ready"_s, {u"https://localhost"_s}),
         PhoneSetupGuide::Phase::of(Kind::needsSetup)},
        {"no origins", reply(u"ready"_s, {}), PhoneSetupGuide::Phase::of(Kind::needsSetup)},
        {"not ready", reply(u"needs_setup"_s, {u"https://studio.example"_s}),
         PhoneSetupGuide::Phase::of(Kind::needsSetup)},
        {"ready in another case", reply(u"Ready"_s, {u"https://studio.example"_s}),
         PhoneSetupGuide::Phase::of(Kind::needsSetup)},
    };
    for (const Case& c : cases) {
        const PhoneSetupGuide guide = PhoneSetupGuide::fromReachability(c.reply);
        EXPECT_EQ(guide.phase, c.phase) << c.what;
        EXPECT_EQ(guide.detail, u"Reach it over Tailscale."_s) << c.what;
    }
}

TEST(PhoneSetupGuide, StepsAndDetailAreBounded)
{
    std::vector<QString> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(u"Step %1"_s.arg(i));
    // The command sits past the cut: it is still read from the whole step.
    const QString command = u"tailscale serve --bg 8443"_s;
    twenty[1] = QString(1001, u'x') + u" Open Terminal on this computer and run: "_s + command;
    twenty[2] = QString(1001, u's');
    const PhoneSetupGuide guide =
        PhoneSetupGuide::fromReachability(reply(u"ready"_s, {u"https://a.example"_s}, twenty, QString(1001, u'd')));
    ASSERT_EQ(guide.steps.size(), 12u);
    EXPECT_EQ(guide.steps.front().id, 1);
    EXPECT_EQ(guide.steps.back().id, 12);
    EXPECT_EQ(guide.steps.back().text, u"Step 12"_s);
    EXPECT_EQ(guide.steps[1].text, twenty[1].left(1000) + QChar(0x2026));
    EXPECT_EQ(guide.steps[1].command, command);
    EXPECT_EQ(guide.steps[2].text, QString(1000, u's') + QChar(0x2026));
    EXPECT_FALSE(guide.steps[2].command);
    EXPECT_EQ(guide.detail, QString(1000, u'd') + QChar(0x2026));

    // Exactly 1,000 characters, and an empty detail, stay as they are.
    const PhoneSetupGuide edge =
        PhoneSetupGuide::fromReachability(reply(u"x"_s, {}, {QString(1000, u's')}, QString()));
    EXPECT_EQ(edge.steps[0].text, QString(1000, u's'));
    EXPECT_EQ(edge.detail, QString());
    // A character made of two code units is one character, and is never cut in half.
    const QString face = u"\U0001F600"_s;
    QString faces;
    for (int i = 0; i < 1001; ++i)
        faces += face;
    const PhoneSetupGuide wide = PhoneSetupGuide::fromReachability(reply(u"x"_s, {}, {}, faces));
    EXPECT_EQ(wide.detail, faces.left(2000) + QChar(0x2026));
}

TEST(PhoneSetupGuide, ReplyDecoding)
{
    struct Case {
        QByteArray json;
        bool decodes;
    };
    const std::vector<Case> cases{
        {R"({"state":"ready","origins":["https://a.example"],"detail":"d","steps":[],"extra":1})", true},
        {R"({"state":"ready","origins":["https://a.example"],"detail":"d"})", false},
        {R"({"state":"ready","origins":"https://a.example","detail":"d","steps":[]})", false},
        {R"({"state":"ready","origins":[],"detail":null,"steps":[]})", false},
        {R"({"state":1,"origins":[],"detail":"d","steps":[]})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeJson<PhoneReachability>(c.json).has_value(), c.decodes) << c.json.toStdString();
}

TEST(PhoneSetupGuide, CommandInAStep)
{
    struct Case {
        QString text;
        std::optional<QString> command;
    };
    const std::vector<Case> cases{
        {u"Open Terminal on this computer and run: tailscale up"_s, u"tailscale up"_s},
        {u"Open Terminal on your computer:   sudo tailscale serve 443  \n"_s, u"sudo tailscale serve 443"_s},
        {u"Terminal on it: first: second"_s, u"first: second"_s},
        {u"Open terminal on this computer and run: tailscale up"_s, std::nullopt},
        {u"Open TERMINAL ON this computer: tailscale up"_s, std::nullopt},
        {u"Run: tailscale up, then open Terminal on this computer"_s, std::nullopt},
        {u"Open Terminal on this computer and run:tailscale up"_s, std::nullopt},
        {u"Open Terminal on this computer and run: "_s, std::nullopt},
        {u"Open Terminal on this computer and run: tailscale up\ntailscale serve"_s, std::nullopt},
        {u"Open Terminal on this computer and run: tailscale up\u2028then serve"_s, std::nullopt},
        {u"Open Terminal on x: "_s + QString(512, u'c'), QString(512, u'c')},
        {u"Open Terminal on x: "_s + QString(513, u'c'), std::nullopt},
        {u"No command here."_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneSetupGuide::command(c.text), c.command) << c.text.toStdString();
}

TEST(PhoneSetupGuide, OnlyHttpsLinksBecomeLinks)
{
    const QString text = u"See http://plain.example/a or https://tailscale.com/kb/1017 (or https://a.example/x_(y)). "
                         u"Also https://b.example, and mailto:me@example.com."_s;
    const auto links = PhoneSetupGuide::links(text);
    std::vector<QString> found;
    for (const auto& link : links) {
        found.push_back(text.mid(link.start, link.length));
        EXPECT_EQ(link.url.toString(), found.back());
    }
    EXPECT_EQ(found, (std::vector<QString>{u"https://tailscale.com/kb/1017"_s, u"https://a.example/x_(y)"_s,
                                           u"https://b.example"_s}));

    EXPECT_EQ(PhoneSetupGuide::linkified(u"Use <b>https://a.example/?q=1&r=2</b> & http://b.example\nnext"_s),
              u"Use &lt;b&gt;<a href=\"https://a.example/?q=1&amp;r=2\">https://a.example/?q=1&amp;r=2</a>&lt;/b&gt; "
              u"&amp; http://b.example<br>next"_s);
    EXPECT_EQ(PhoneSetupGuide::linkified(u"no links"_s), u"no links"_s);
}

TEST(PhoneInvitationStore, PhoneOrigin)
{
    // A host name of exactly `bytes` bytes in the whole address.
    const auto sized = [](int bytes) {
        const QString head = u"https://"_s;
        const QString tail = u".example"_s;
        QString labels;
        const qsizetype length = bytes - head.size() - tail.size();
        for (qsizetype i = 0; i + 1 < length; ++i)
            labels += i % 2 == 0 ? u'a' : u'.';
        return head + labels + u'a' + tail;
    };
    struct Case {
        QString text;
        std::optional<QString> origin;
    };
    const std::vector<Case> cases{
        {u"https://studio.example"_s, u"https://studio.example"_s},
        {u"  https://studio.example:8443/  \n"_s, u"https://studio.example:8443"_s},
        {u"HTTPS://Studio.Example"_s, u"HTTPS://Studio.Example"_s},
        {u"https://100.101.102.103"_s, u"https://100.101.102.103"_s},
        {u"https://[2001:db8::1]:443"_s, u"https://[2001:db8::1]:443"_s},
        {u"https://[::ffff:10.0.0.1]"_s, u"https://[::ffff:10.0.0.1]"_s},
        {u"https://studio.example:65535"_s, u"https://studio.example:65535"_s},
        {u"http://studio.example"_s, std::nullopt},
        {u"http://localhost:8443"_s, std::nullopt},
        {u"https://localhost"_s, std::nullopt},
        {u"https://LOCALHOST."_s, std::nullopt},
        {u"https://phone.localhost"_s, std::nullopt},
        {u"https://.studio.example"_s, std::nullopt},
        {u"https://127.0.0.1"_s, std::nullopt},
        {u"https://127.9.9.9:8443"_s, std::nullopt},
        {u"https://0.0.0.0"_s, std::nullopt},
        {u"https://0.1.2.3"_s, std::nullopt},
        {u"https://127.1"_s, std::nullopt},
        {u"https://10.1"_s, std::nullopt},
        {u"https://10.0.1"_s, std::nullopt},
        {u"https://0x7f.1"_s, std::nullopt},
        {u"https://0x0a.0.0.1"_s, std::nullopt},
        {u"https://010.0.0.1"_s, std::nullopt},
        {u"https://[::1]"_s, std::nullopt},
        {u"https://[::]"_s, std::nullopt},
        {u"https://[::ffff:127.0.0.1]"_s, std::nullopt},
        {u"https://[::ffff:0.1.2.3]"_s, std::nullopt},
        {u"https://[fe80::1%25en0]"_s, std::nullopt},
        {u"https://studio.example:0"_s, std::nullopt},
        {u"https://studio.example:65536"_s, std::nullopt},
        {u"https://user:secret@studio.example"_s, std::nullopt},
        {u"https://studio.example/phone"_s, std::nullopt},
        {u"https://studio.example?x=1"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"studio.example"_s, std::nullopt},
        {sized(2048), sized(2048)},
        {sized(2049), std::nullopt},
    };
    ASSERT_EQ(sized(2048).toUtf8().size(), 2048);
    ASSERT_EQ(sized(2049).toUtf8().size(), 2049);
    for (const Case& c : cases)
        EXPECT_EQ(PhoneInvitationStore::phoneOrigin(c.text), c.origin) << c.text.left(80).toStdString() << " → "
                                                                        << shown(PhoneInvitationStore::phoneOrigin(c.text));
}

} // namespace pelorin::phone_setup_guide_test
