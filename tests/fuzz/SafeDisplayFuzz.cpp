// The display guard under any text a computer could report: whatever it lets through is the
// trimmed input, 1 to 240 characters on one line, with no backslash, address or leading slash,
// and passes the guard again unchanged. The first byte picks how the rest is read: as UTF-8, or
// as a sequence of fragments near the guard's edges (key prefixes, line breaks, combining marks,
// lone surrogates, long runs). The same bytes, read as numbers, go through every phrase, which
// must give a text for any number at all.

#include "desktop/accounts/MacAccountUsage.h"

#include "client/models/CharacterText.h"
#include "tests/fuzz/FuzzBytes.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstring>

using namespace pelorin;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const std::array<const char16_t*, 32> fragments{
    u"sk-",   u"SK-",    u"bearer", u"Bearer", u"api",     u"_",          u"-",          u"key",
    u"KEY",   u"token",  u"=",      u":",      u" ",       u"\t",         u"\u00A0",     u"/",
    u":/",    u"\\",     u"a",      u"7",      u"e\u0301", u"\U0001F680", u"\u212A",     u"\u017F",
    u"\n",    u"\r",     u"\v",     u"\f",     u"\u0085",  u"\u2028",     u"\u2029",     u"aaaaaaaaaaaaaaaa",
};

QString composed(fuzz::Bytes& bytes)
{
    QString text;
    while (bytes.more()) {
        const unsigned pick = bytes.byte();
        if (pick & 0x80u)
            text += QChar(char16_t(0xD800u + (pick & 0x7u) * 0x100u + (pick & 0x8u) * 0x80u));  // lone surrogates
        else
            text += QString::fromUtf16(fragments[pick % fragments.size()]);
    }
    return text;
}

bool hasLineBreak(const QString& text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case u'\u0085':
        case u'\u2028':
        case u'\u2029':
            return true;
        default:
            break;
        }
    }
    return false;
}

void checkPhrases(const uint8_t* data, size_t size)
{
    if (size < sizeof(double))
        return;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    namespace U = MacAccountUsage;
    require(!U::quantity(value).isEmpty());
    require(!U::relative(value).isEmpty());
    require(!U::ahead(value).isEmpty());
    require(!U::agePhrase(value, now, false).isEmpty());
    require(!U::expirySentence(value, now).isEmpty());
    require(!U::resetPhrase(value, now).isEmpty());
    const AccountSetupUsageWindow window{QStringLiteral("w"), QStringLiteral("Weekly"), QString(), value, value, value};
    require(U::windowLines({window}, QStringLiteral("p"), now).size() == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkPhrases(data, size);

    fuzz::Bytes bytes{data, size};
    const bool asFragments = bytes.byte() & 1u;
    const QString input = asFragments
        ? composed(bytes)
        : QString::fromUtf8(QByteArrayView(data + bytes.at, qsizetype(size - bytes.at)));

    const auto shown = MacAccountUsage::safeDisplay(input);
    if (!shown)
        return 0;
    const QString& text = *shown;
    require(text == input.trimmed());
    require(text == text.trimmed());
    const qsizetype characters = graphemeCount(text);
    require(characters >= 1 && characters <= 240);
    require(!hasLineBreak(text));
    require(!text.contains(u'\\'));
    require(!text.contains(QStringLiteral("://")));
    require(!text.startsWith(u'/'));
    require(MacAccountUsage::safeDisplay(text) == text);
    return 0;
}
