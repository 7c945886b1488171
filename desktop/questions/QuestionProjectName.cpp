/*
 * Turns a project slug into spaced words by splitting it at separators, raising the first
 * character of words that have no capital, and joining them with single spaces. Character work
 * goes by grapheme, so a letter and its combining marks stay together.
 */
#include "desktop/questions/QuestionProjectName.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace pelorin::QuestionProjectName {

namespace {

// The first user-perceived character of a non-empty text.
qsizetype firstCharacterLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? end : 1;
}

// A character is upper-case when lower-casing changes it and upper-casing does not.
bool hasUpperCase(const QString& piece)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString character = piece.mid(start, end - start);
        if (character.toUpper() == character && character.toLower() != character)
            return true;
        start = end;
    }
    return false;
}

} // namespace

QString display(const QString& slug)
{
    QStringList pieces;
    QString piece;
    auto flush = [&] {
        if (!piece.isEmpty())
            pieces.append(std::exchange(piece, QString()));
    };
    for (const QChar c : slug) {
        if (c == u'-' || c == u'_' || c == u' ')
            flush();
        else
            piece.append(c);
    }
    // The last piece has no separator after it; without this flush "mobile-app" would lose "app".
    flush();
    if (pieces.isEmpty())
        return slug;
    for (QString& each : pieces) {
        if (hasUpperCase(each))
            continue;
        const qsizetype first = firstCharacterLength(each);
        // Upper-casing can lengthen the text, as "ß" becomes "SS", so the rest is cut from the old
        // piece by its old length.
        each = each.left(first).toUpper() + each.mid(first);
    }
    return pieces.join(u' ');
}

} // namespace pelorin::QuestionProjectName
