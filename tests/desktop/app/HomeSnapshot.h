#pragma once

// What a desk left in a folder: every file and link with what would show a change, and the
// difference between two such looks. Shared by the tests that check a desk writes nothing.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>

namespace pelorin::test {

// Every file and link under a folder but the skipped ones, with what would show a change: kind,
// size, mode, modification time, a link's target and a file's content. Folders count through what
// they hold.
inline std::map<QString, QString> snapshot(const QString& folder, const QStringList& skipped = {})
{
    std::map<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QString& skip) {
                return relative == skip || relative.startsWith(skip + QLatin1Char('/'));
            }))
            continue;
        struct stat s {};
        if (::lstat(QFile::encodeName(path).constData(), &s) != 0 || S_ISDIR(s.st_mode))
            continue;
        QByteArray content;
        if (S_ISREG(s.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                content = file.readAll().toBase64();
        }
        entries[relative] = QStringLiteral("mode=%1 size=%2 mtime=%3.%4 link=%5 content=%6")
                                .arg(s.st_mode, 0, 8)
                                .arg(qint64(s.st_size))
                                .arg(qint64(s.st_mtim.tv_sec))
                                .arg(qint64(s.st_mtim.tv_nsec))
                                .arg(QFile::symLinkTarget(path), QString::fromLatin1(content));
    }
    return entries;
}

// What differs between two snapshots, one path a line; empty when nothing does.
inline std::string changes(const std::map<QString, QString>& before, const std::map<QString, QString>& after)
{
    std::string out;
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            out += "gone: " + path.toStdString() + "\n";
        else if (now->second != was)
            out += "changed: " + path.toStdString() + "\n";
    }
    for (const auto& [path, is] : after) {
        if (!before.contains(path))
            out += "new: " + path.toStdString() + "\n";
    }
    return out;
}

} // namespace pelorin::test
