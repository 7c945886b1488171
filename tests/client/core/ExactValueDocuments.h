#pragma once

// Documents whose characters and signs are easy to lose, for each road that reads JSON text to
// go through alike: a U+FEFF wherever it may stand in a string, and every spelling of a zero.

#include <QByteArray>
#include <QString>

#include <vector>

namespace pelorin::test {

struct StringWritten {
    const char* name;
    QByteArray written;  // between the quotes
    QString read;
};

inline const std::vector<StringWritten>& stringsWithAByteOrderMark()
{
    const QString mark(QChar(0xFEFF));
    const QByteArray raw = "\xEF\xBB\xBF";
    static const std::vector<StringWritten> cases = {
        {"raw, at the start", raw + "hello", mark + "hello"},
        {"raw, twice at the start", raw + raw + "hello", mark + mark + "hello"},
        {"raw, alone", raw, mark},
        {"raw, in the middle", "hel" + raw + "lo", "hel" + mark + "lo"},
        {"raw, at the end", "hello" + raw, "hello" + mark},
        {"raw, at the start, before other text outside ASCII", raw + "h\xC3\xA9llo", mark + QStringLiteral("h\u00e9llo")},
        {"raw, at the start, before an escape", raw + "hello\\n", mark + "hello\n"},
        {"escaped, at the start", "\\ufeffhello", mark + "hello"},
        {"escaped, in upper case", "\\uFEFFhello", mark + "hello"},
        {"raw, at the start of a string past 64 KiB", raw + "hello" + QByteArray(70 * 1024, 'x'),
         mark + "hello" + QString(70 * 1024, u'x')},
        {"raw, at the start of a string past 2 MiB", raw + "hello" + QByteArray(3 * 1024 * 1024, 'x'),
         mark + "hello" + QString(3 * 1024 * 1024, u'x')},
        {"none", "hello", "hello"},
    };
    return cases;
}

struct ZeroWritten {
    const char* written;
    bool negative;  // the sign a double reads with
    bool whole;     // a zero exactly, rather than a number too small for a double
};

// A zero with a fraction or an exponent is a double's zero and keeps its sign. A plain -0 is the
// integer zero, which has none, as every reader that keeps integers apart reads it.
inline const std::vector<ZeroWritten>& everyZero()
{
    static const std::vector<ZeroWritten> cases = {
        {"-0.0", true, true},     {"-0e0", true, true},   {"-0E+0", true, true},  {"-0e-0", true, true},
        {"-0.000", true, true},   {"-0E5", true, true},   {"-0.0e-5", true, true}, {"-0.0E+10", true, true},
        {"-1e-400", true, false}, {"-0", false, true},    {"0", false, true},     {"0.0", false, true},
        {"0e0", false, true},     {"0E-5", false, true},  {"1e-400", false, false},
    };
    return cases;
}

} // namespace pelorin::test
