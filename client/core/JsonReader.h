#pragma once

// JSON text read value by value, so that records decode straight from the bytes without building
// Qt's JSON values first: one pass over the text, nothing kept but what the record keeps.
//
// It takes exactly the JSON of RFC 8259, as UTF-8 with no byte order mark, and throws
// JsonReader::SyntaxError, with the place and a plain reason, at the first byte of anything else.
// Where the RFC leaves a choice to the reader, it reads:
// - numbers: a whole number within the 64-bit range exactly as an integer, however it is written
//   (12, 12.0, 1.2e1); any other as the nearest double, one too small for a double as a zero of its
//   sign; one too large for a double is refused. A zero with a fraction or an exponent keeps its
//   sign as a double (Number::toDouble); Qt's values hold a whole double as an integer, so readQt
//   gives every zero as +0;
// - strings: every character as written, a leading U+FEFF included; each \u escape as the UTF-16
//   unit it names, so a lone surrogate stays a lone unit;
// - objects: the last of repeated keys wins;
// - nesting: at most `maximumDepth` objects and arrays inside one another.

#include "client/core/CodecError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin {

class QtJsonContainer;

class JsonReader {
public:
    // Text that is not JSON: the byte where it stops being JSON, and why.
    struct SyntaxError {
        qsizetype offset;
        const char* reason;

        DecodeError error() const;
    };

    enum class Kind { object, array, string, number, boolean, null };

    struct Number {
        // A whole number within the 64-bit range, read exactly. A zero written with a fraction or
        // an exponent (-0.0, -0e0) is the integer 0 with its sign kept in `real`; a plain -0 is
        // the integer 0, as integers have no negative zero.
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;

        double toDouble() const { return isInteger && integer != 0 ? static_cast<double>(integer) : real; }
    };

    // Where a value starts, to read it again or skip it after a failed attempt.
    struct Mark {
        qsizetype offset;
        int depth;
    };

    // The order in which records read their members: as the text has them (the fast road), or
    // as their tables list them (the road that names the first failure in table order).
    enum class Order { text, table };

    static constexpr int maximumDepth = 1024;

    explicit JsonReader(QByteArrayView text, Order order = Order::text);

    // Checks the whole text as one JSON value, reading nothing out of it.
    static void check(QByteArrayView text);

    bool inTableOrder() const { return order_ == Order::table; }
    // Reads in table order while it lives.
    class TableOrder {
    public:
        explicit TableOrder(JsonReader& in) : in_(in), was_(in.order_) { in.order_ = Order::table; }
        ~TableOrder() { in_.order_ = was_; }
        TableOrder(const TableOrder&) = delete;
        TableOrder& operator=(const TableOrder&) = delete;

    private:
        JsonReader& in_;
        Order was_;
    };

    // The kind of the next value, after any white space.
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
    // The same, with the key as text (for maps keyed by any text).
    bool nextMember(QString& key);
    // The same, with the key as it stands between its quotes, so that a large object's keys can be
    // put in order before any is made text: without escapes they are UTF-8 as written, whose bytes
    // order as their characters do. The view is into the text.
    struct RawKey {
        QByteArrayView bytes;
        bool escaped = false;
        bool nonAscii = false;
    };
    bool nextMember(RawKey& key);
    // The text of a key nextMember gave, as the key as text would have been; unless `shared`, one
    // copy of its own, not looked for among the texts read lately.
    QString keyText(const RawKey& key, bool shared = true);
    // Arrays: enterArray() takes the "["; each nextElement() says whether a value follows, taking
    // the "]" when none does.
    void enterArray();
    bool nextElement();

    // Skips the next value whole, checking it as strictly as reading it would.
    void skipValue();
    // The number of elements of the array that comes next, which stays to be read, for the room
    // of what it is read into. Only the arrays of a document and of its top object are counted:
    // those are the long ones, and a nested array counted would be gone over once more for every
    // array it is in. Any other array counts 0 and its reader grows.
    qsizetype countElements() { return countElementsWithin(0); }
    // The same, given up once the elements are long on average (above `averageBound` bytes; never
    // for 0) where their text has escapes, which the count goes over byte by byte: for a reader
    // whose element costs little beside its text, the room of long ones costs less to grow.
    qsizetype countElementsWithin(qsizetype averageBound);
    // The same for the object that comes next: the number of its members. Counted only while its
    // members are short on average (at most `longestCountedMember` bytes): the room of a few long
    // members costs little to grow, and counting them would go over all their text once more.
    qsizetype countMembers();
    static constexpr qsizetype longestCountedMember = 4096;
    static constexpr int countedDepth = 1;
    // The next value as Qt's JSON value, for coders that read those. Whole numbers in range are
    // integers, the rest doubles.
    QJsonValue readQt();

    Mark mark() const { return Mark{static_cast<qsizetype>(at_ - begin_), depth_}; }
    // Back to a mark taken before a value, with no container of it entered.
    void rewind(Mark mark);
    // The text from a mark to where the reader stands.
    QByteArrayView textFrom(Mark mark) const { return QByteArrayView(begin_ + mark.offset, at_ - begin_ - mark.offset); }

    // Nothing but white space may follow the document.
    void finish();

    [[noreturn]] void refuse(const char* reason) const { refuseAt(at_, reason); }

private:
    [[noreturn]] void refuseAt(const char* where, const char* reason) const;
    void skipSpace()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }
    // The next byte after any white space: the byte where it stands, as it mostly is, inline.
    char nextByte()
    {
        if (at_ < end_ && static_cast<unsigned char>(*at_) > ' ')
            return *at_;
        return nextByteAfterSpace();
    }
    char nextByteAfterSpace();
    void expect(char c, const char* reason);
    void enter();
    // The values of the array or the members of the object that comes next, by its structure;
    // with `averageBound`, 0 once the values counted are longer than that on average.
    // Given up once the values are longer than `averageBound` on average: always, or only once
    // some of their text had an escape.
    enum class CountBound { always, onceEscaped };
    qsizetype countInside(qsizetype averageBound = 0, CountBound bound = CountBound::always);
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
    QString decodedString(const char* from);
    QString longString(const char* from);
    // The string that comes next, when it is plain ASCII to its closing quote: taken, as a view of
    // the text. Otherwise nothing is taken.
    bool takePlainAscii(QLatin1StringView& text);
    // The string that comes next, appended to `into`: a plain ASCII one as its bytes, a long plain
    // one copied as it is scanned, any other decoded.
    void appendString(QtJsonContainer& into);
    // Where a string's bytes from `from` are checked up to before they are copied.
    const char* twoPassEnd(const char* from) const
    {
        return end_ - from > longestTwoPass ? from + longestTwoPass : end_;
    }

    QString asciiText(const char* from, qsizetype length);

    const char* begin_;
    const char* at_;
    const char* end_;
    int depth_ = 0;
    bool justEntered_ = false;
    Order order_;
    QByteArray scratch_;
    std::vector<char16_t> wide_;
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
