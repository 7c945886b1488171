#pragma once

// The shapes of keys that once made putting a large object's members in order slow or wrong, for
// each road that reads JSON objects to go through alike: each key written as the text has it, some
// repeated, the members shuffled.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace pelorin::test {

struct LargeObjectKeys {
    const char* name;
    QByteArray (*key)(int);  // the key as written, of a number below `count`
    int repeats;
    int count = 400;
};

inline const std::vector<LargeObjectKeys>& largeObjectKeys()
{
    static const std::vector<LargeObjectKeys> cases = {
        {"short keys, each twice", [](int n) { return "k" + QByteArray::number(n); }, 2},
        {"an empty key among them, each twice",
         [](int n) { return n == 0 ? QByteArray() : "k" + QByteArray::number(n); }, 2},
        {"keys alike in their first 16 bytes", [](int n) { return "a-long-common-prefix-" + QByteArray::number(n); },
         1},
        {"keys alike but for their length",
         [](int n) { return QByteArray(n % 40 + 1, 'x') + QByteArray::number(n / 40); }, 1},
        // Past 65,536 members the keys are put in order two bytes a pass.
        {"70,000 short keys, each twice", [](int n) { return "k" + QByteArray::number(n); }, 2, 70000},
        {"70,000 keys alike but for their length",
         [](int n) { return QByteArray(n % 40 + 1, 'x') + QByteArray::number(n / 40); }, 1, 70000},
        {"keys outside ASCII, written raw",
         [](int n) {
             const char* const starts[] = {"\xc3\xa9", "\xef\xbd\x9e", "\xf0\x9f\x98\x80", "z"};
             return QByteArray(starts[n % 4]) + QByteArray::number(n);
         },
         2},
        {"keys outside ASCII and escaped among plain ones",
         [](int n) {
             const char* const starts[] = {"\xc3\xa9", "\xef\xbd\x9e", "\xf0\x9f\x98\x80", "\\u0041", "z"};
             return QByteArray(starts[n % 5]) + QByteArray::number(n);
         },
         2},
        {"one key escaped among them",
         [](int n) { return n == 7 ? QByteArray("\\ud83d\\ude00") : "\xef\xbd\x9e" + QByteArray::number(n); }, 1},
        // Keys alike far past their first prefix, as paths, dotted names and ids are.
        {"keys of one prefix, one escaped, each twice",
         [](int n) { return (n == 7 ? "\\u0073ession-" : "session-") + QByteArray::number(n).rightJustified(6, '0'); },
         2, 3000},
        {"70,000 keys of one prefix, one escaped",
         [](int n) { return (n == 7 ? "\\u0073ession-" : "session-") + QByteArray::number(n).rightJustified(6, '0'); },
         1, 70000},
        {"keys written escaped and plain, each spelling once",
         [](int n) {
             return (n % 2 ? "\\u0073ession-" : "session-") + QByteArray::number(n / 2).rightJustified(6, '0');
         },
         1, 3000},
        {"keys of one prefix, some a lone surrogate escaped, each twice",
         [](int n) {
             return "session-" + QByteArray(n % 50 == 7 ? "\\ud800" : (n % 50 == 8 ? "\\udc00\\ud800" : "")) +
                    QByteArray::number(n);
         },
         2, 3000},
        {"keys of one prefix, one not ASCII, each twice",
         [](int n) { return "session-" + QByteArray::number(n).rightJustified(6, '0') + (n == 7 ? "\xc3\xa9" : ""); },
         2, 3000},
        {"keys alike in their first 24 bytes, each twice",
         [](int n) { return "workspace/sessions/of/a/" + QByteArray::number(n % 50) + "/" + QByteArray::number(n); }, 2,
         3000},
        {"keys alike past 8 units, outside ASCII past them, one escaped",
         [](int n) {
             const char* const marks[] = {"\xef\xbd\x9e", "\xf0\x9f\x98\x80", "z", "\xc3\xa9"};
             return "session-" + QByteArray(n == 7 ? "\\ud83d\\ude00" : marks[n % 4]) + QByteArray::number(n);
         },
         2, 3000},
        {"keys of one prefix but for zeros at their end, one escaped",
         [](int n) {
             return "session-of-one-computer-" + QByteArray::number(n / 9) +
                 QByteArray(n % 9, 'x').replace("x", "\\u0000");
         },
         2, 900},
    };
    return cases;
}

// One object of these keys: its text, and each member in the text's order as the key reads (by
// Qt's own parser) with its value; a repeated key's values differ.
struct LargeObject {
    QByteArray text;
    std::vector<std::pair<QString, int>> members;
};

inline LargeObject largeObjectOf(const LargeObjectKeys& keys)
{
    std::vector<std::pair<int, int>> written;  // key number, value
    for (int repeat = 0; repeat < keys.repeats; ++repeat)
        for (int n = 0; n < keys.count; ++n)
            written.emplace_back(n, n + 100000 * repeat);
    std::shuffle(written.begin(), written.end(), std::mt19937(132));
    LargeObject object;
    object.text = "{";
    for (const auto& [n, value] : written) {
        object.text += (object.text.size() > 1 ? ",\"" : "\"") + keys.key(n) + "\":" + QByteArray::number(value);
        const QJsonObject one = QJsonDocument::fromJson("{\"" + keys.key(n) + "\":0}").object();
        object.members.emplace_back(one.size() == 1 ? one.begin().key() : QStringLiteral("(not read)"), value);
    }
    object.text += "}";
    return object;
}

} // namespace pelorin::test
