#pragma once

// A JSON object or array written straight into the container Qt's own JSON values share, as Qt's
// parser fills one: members appended as key, value, key, value and put in key order once, when the
// container is taken. Building a large QJsonObject through its public API inserts one member at a
// time, each a search and a copy, which no order of inserts brings near the time of reading the
// text. The container's layout is private to Qt 6.4 (the build refuses any other Qt).

#include <QCborValue>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringView>

class QCborContainerPrivate;

namespace pelorin {

class QtJsonContainer {
public:
    enum class Kind { object, array };

    explicit QtJsonContainer(Kind kind) : kind_(kind) {}
    QtJsonContainer(QtJsonContainer&& other) noexcept;
    QtJsonContainer& operator=(QtJsonContainer&& other) noexcept;
    QtJsonContainer(const QtJsonContainer&) = delete;
    QtJsonContainer& operator=(const QtJsonContainer&) = delete;
    ~QtJsonContainer() = default;

    Kind kind() const { return kind_; }
    // Room for this many values, an object's keys not counted.
    void reserve(qsizetype values);

    // An object's members are appended as their key, then their value; a key is a string.
    void appendAscii(QLatin1StringView text);
    void appendText(QStringView text);
    // An ASCII string too long to be scanned whole before it is copied, appended run by run as it
    // is read, each run while it is still in the cache: at most `room` bytes in all. Ended, or
    // dropped when it turns out to be no plain ASCII string after all. Streamed, the bytes are
    // written past the cache.
    void beginAscii(qsizetype room, bool streamed);
    void addAscii(QLatin1StringView run);
    void endAscii();
    void dropAscii();
    void appendInteger(qint64 value);
    // As Qt's containers keep a double given to them: a whole one within the 64-bit range as an
    // integer (so -0.0 as 0).
    void appendDouble(double value);
    void appendBool(bool value);
    void appendNull();
    void append(QtJsonContainer&& child);

    // The container as Qt's value; an object's members in key order, of a repeated key the one
    // appended last. The builder is empty after.
    QJsonValue take();

private:
    // The container, made with room for `values` where it is not yet.
    QCborContainerPrivate* container(qsizetype values = 1);
    void orderMembers();
    void close();
    void fenceStreamed() const;

    Kind kind_;
    // Holds the container's one reference, so that Qt releases it, whatever happens.
    QCborValue owner_;
    QCborContainerPrivate* d_ = nullptr;
    // Of the string begun run by run: where its bytes start, and the container's sizes before it.
    struct OpenAscii {
        qptrdiff at = 0;
        qsizetype dataBefore = 0;
        qsizetype usedBefore = 0;
        bool streamed = false;
    } openAscii_;
};

} // namespace pelorin
