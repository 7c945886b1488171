#pragma once

// JSON text read value by value, so that records decode straight from the bytes without building
// Qt's JSON values first: one pass over the text, nothing kept but what the record keeps.
//
// It takes a strict subset of what Qt's parser takes, and reads every value it takes exactly as
// Qt would (strings, numbers kept as whole numbers where Qt keeps them so, the last of repeated
// keys winning). Whatever it does not take (a UTF-8 byte order mark, ".5", nesting deeper than
// `maximumDepth`, a number out of range) throws JsonReader::NotTaken; the caller then reads the
// text with Qt's parser, which accepts it or gives its reason. So a document either reads here
// to the same value, or is left to Qt.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>

namespace pelorin {

class JsonReader {
public:
    // Thrown for text this reader does not take; see above.
    struct NotTaken {};

    enum class Kind { object, array, string, number, boolean, null };

    // A number as Qt keeps it: a whole number within the 64-bit range as an integer, anything
    // else as a double.
    struct Number {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;

        double toDouble() const { return isInteger ? static_cast<double>(integer) : real; }
    };

    // Where a value starts, to read it again or skip it after a failed attempt.
    struct Mark {
        qsizetype offset;
        int depth;
    };

    static constexpr int maximumDepth = 512;

    explicit JsonReader(QByteArrayView text);

    // The kind of the next value, after any white space. Throws NotTaken when there is none.
    Kind peek();
    bool nextIsNull() { return peek() == Kind::null; }

    void readNull();
    bool readBool();
    Number readNumber();
    QString readString();
    // The string's UTF-8 bytes: a view into the text, or into a scratch buffer when it has escapes.
    // Valid until the next call.
    QByteArrayView readStringBytes();

    // Objects: enterObject() takes the "{"; each nextMember() then takes a key and its colon and
    // gives the key (as readStringBytes() does), or takes the "}" and gives false.
    void enterObject();
    bool nextMember(QByteArrayView& key);
    // The same, with the key as text exactly as Qt reads it (for maps keyed by any text).
    bool nextMember(QString& key);
    // Arrays: enterArray() takes the "["; each nextElement() says whether a value follows, taking
    // the "]" when none does.
    void enterArray();
    bool nextElement();

    // Skips the next value whole, checking it as strictly as reading it would.
    void skipValue();
    // The number of elements of the array that comes next, which stays to be read.
    qsizetype countElements();
    // The next value as Qt's JSON value, for coders that read those.
    QJsonValue readQt();

    Mark mark() const { return Mark{static_cast<qsizetype>(at_ - begin_), depth_}; }
    // Back to a mark taken before a value, with no container of it entered.
    void rewind(Mark mark);

    // Nothing but white space may follow the document.
    void finish();

    [[noreturn]] static void notTaken() { throw NotTaken{}; }

private:
    void skipSpace()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }
    char nextByte();
    void expect(char c);
    void enter();
    // From an opening quote: the position of the closing quote; whether the string has escapes
    // and whether it has bytes outside ASCII. With `stop` before the end of the text: nullptr when
    // the string goes on to `stop`.
    const char* scanString(bool& escaped, bool& nonAscii, const char* stop);
    // Takes the string that comes next: its bytes between the quotes, unescaped as they stand.
    struct RawString {
        const char* from;
        const char* close;
        bool escaped = false;
        bool nonAscii = false;
    };
    RawString takeString();
    void skipString();
    void skipNumber();
    Number numberFrom(const char* start, const char* end, bool integral) const;
    const char* scanNumber(bool& integral);
    void expectLiteral(const char* rest);
    bool memberStart();
    QString unescaped(const char* from, const char* to) const;
    QString longString(const char* from);

    QString asciiText(const char* from, qsizetype length);

    const char* begin_;
    const char* at_;
    const char* end_;
    int depth_ = 0;
    bool justEntered_ = false;
    QByteArray scratch_;
    // Short texts read lately, to share one copy of a text that many records repeat (an account,
    // a folder, a model name): found by length and first and last bytes, then compared whole.
    static constexpr int recentTexts = 128;
    static constexpr qsizetype longestShared = 128;
    // A string longer than this is read in one pass rather than checked first and copied after:
    // by then its start would have left the cache, and a long one is read from memory twice.
    static constexpr qsizetype longestTwoPass = 64 * 1024;
    // A string with room for more UTF-16 units than this is written past the cache.
    static constexpr qsizetype streamedUnits = 2 * 1024 * 1024;
    std::array<QString, recentTexts> recent_;
};

} // namespace pelorin
