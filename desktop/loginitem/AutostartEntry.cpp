/*
 * Registers the program to start at login through a desktop entry in the user's autostart folder,
 * and tells from that file whether the registration holds. Nothing is cached: status() reads the
 * file afresh each time, so edits made by the session's settings or by hand count. write() builds
 * the command with execValue(), and status() takes it apart again with execArguments() and
 * compares it with the program path and login argument. The two must therefore stay exact
 * inverses, or an entry just written would not be recognised.
 */
#include "desktop/loginitem/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace pelorin {

namespace {

bool reserved(QChar c)
{
    static const QString characters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return characters.contains(c);
}

// Backslash escapes of a string value: applied to the whole Exec value, outside its quoting.
QString escapeString(const QString& text)
{
    // This is the outer of two escaping layers, so a backslash in an argument ends up fourfold:
    // a\b is quoted as "a\\b" by execValue() and leaves here as "a\\\\b".
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescapeString(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash with nothing after it makes the whole value unreadable.
        if (++i == value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Not a string escape: it belongs to the command's quoting.
            out += QLatin1Char('\\');
            // Keeping the backslash lets execArguments() see the pair, so \$ inside quotes still
            // comes out as a plain dollar sign.
            out += value.at(i);
        }
    }
    return out;
}

} // namespace

AutostartEntry::AutostartEntry(QString configHome, QString program)
    : configHome_(std::move(configHome)), program_(std::move(program))
{
}

AutostartEntry AutostartEntry::forCurrentUser()
{
    // An unset, empty or relative value falls back to .config in the home folder. The application
    // object must exist by now, since the program path is taken from it.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString home = QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.config");
    return AutostartEntry(home, QCoreApplication::applicationFilePath());
}

QString AutostartEntry::folder() const
{
    return configHome_ + QStringLiteral("/autostart");
}

QString AutostartEntry::path() const
{
    return folder() + QLatin1Char('/') + QLatin1StringView(fileName);
}

std::optional<QString> AutostartEntry::execValue(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        QString piece;
        // An empty argument has to be written as "", or it would vanish between the separating
        // spaces.
        bool quote = argument.isEmpty();
        for (const QChar c : argument) {
            // One control character refuses the whole command, and write() then fails before it
            // touches the disk.
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
            if (reserved(c))
                quote = true;
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                piece += QLatin1Char('\\');
            // A lone "%" would start a field code.
            if (c == QLatin1Char('%'))
                piece += QLatin1Char('%');
            piece += c;
        }
        quoted.append(quote ? QLatin1Char('"') + piece + QLatin1Char('"') : piece);
    }
    return escapeString(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> AutostartEntry::execArguments(const QString& value)
{
    // The layers come off in the reverse order of execValue(): string escapes first, then quoting
    // and percent signs.
    const auto command = unescapeString(value);
    if (!command)
        return std::nullopt;
    QStringList arguments;
    QString current;
    // Tracks whether an argument has begun, apart from its text, so that "" yields an empty
    // argument while a run of spaces yields none.
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < command->size(); ++i) {
        const QChar c = command->at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\')) {
                if (++i == command->size())
                    return std::nullopt;
                current += command->at(i);
            } else if (c == QLatin1Char('%')) {
                if (++i == command->size())
                    return std::nullopt;
                // A doubled percent sign becomes one, while a field code such as %f stays as two
                // characters.
                if (command->at(i) == QLatin1Char('%'))
                    current += QLatin1Char('%');
                else
                    current += QLatin1Char('%') + command->at(i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            // Quotes may open in the middle of an argument without splitting it: a"b c"d reads as
            // the single argument ab cd.
            inQuotes = true;
        } else if (c == QLatin1Char('%') && i + 1 < command->size() && command->at(i + 1) == QLatin1Char('%')) {
            current += QLatin1Char('%');
            ++i;
        } else {
            current += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

Expected<AutostartEntry::Reading, AutostartEntry::ReadFailure> AutostartEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Unexpected{ReadFailure::missing};
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected{ReadFailure::unreadable};
    Reading reading;
    bool inEntry = false;
    // An entry is a few lines; a huge file is not one of ours.
    const QByteArray content = file.read(64 * 1024);
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only under this group; any other header, such as that of a desktop
            // action, ends it, so an Exec line there cannot replace the entry's own.
            inEntry = line == QLatin1StringView("[Desktop Entry]");
            reading.hasEntryGroup = reading.hasEntryGroup || inEntry;
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // The split is at the first equals sign, so a value may hold more of them: Exec=/opt/a
        // --x=1 keeps --x=1 whole. When a key is repeated, the last one wins.
        reading.keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return reading;
}

bool AutostartEntry::Reading::hidden() const
{
    return keys.value(QStringLiteral("Hidden")) == QLatin1StringView("true");
}

bool AutostartEntry::Reading::turnedOff() const
{
    return keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1StringView("false");
}

std::optional<QStringList> AutostartEntry::Reading::command() const
{
    const auto exec = keys.constFind(QStringLiteral("Exec"));
    if (exec == keys.constEnd())
        return std::nullopt;
    return execArguments(*exec);
}

AutostartEntry::Status AutostartEntry::status() const
{
    const auto reading = read(path());
    if (!reading)
        return reading.error() == ReadFailure::missing ? Status::notRegistered : Status::notFound;
    // Hidden is tested before the command, so a hidden entry counts as not registered whatever it
    // would run.
    if (reading->hidden())
        return Status::notRegistered;
    // Only the command this program writes starts it as a login launch; the session skips an
    // entry turned off in its settings.
    const QStringList ours{program_, QString::fromLatin1(loginArgument)};
    // A missing or unparsable command also differs from ours, as does one with an extra argument
    // or the path of a moved program.
    if (reading->command() != ours || reading->turnedOff())
        return Status::notFound;
    return Status::enabled;
}

bool AutostartEntry::write() const
{
    const auto exec = execValue({program_, QString::fromLatin1(loginArgument)});
    if (!exec || !QDir().mkpath(folder()))
        return false;
    // The content goes to a temporary file that replaces the entry only on commit(), so a failed
    // write leaves an earlier entry intact and is reported by commit().
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString content = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Pelorin Desk\n"
                                           "Icon=vantra-desktop\n"
                                           "Exec=%1\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(*exec);
    file.write(content.toUtf8());
    return file.commit();
}

bool AutostartEntry::remove() const
{
    // Removing a file that is not there fails, so the second test turns an already absent entry
    // into success.
    return QFile::remove(path()) || !QFile::exists(path());
}

} // namespace pelorin
