/*
 * Sets up a scratch home, a gateway double and a private keyring, runs a desk program against them
 * and clears it all away. The constructor fills computers_ and then calls pair(), which writes the
 * files and tokens a paired desk would find; the first failure puts its reason in error_ and stops
 * there. startDesk needs that to have worked, because the environment it builds uses the keyring's
 * bus and the pins. Once a desk runs with the probe on, showsConnected and todayCount read what it
 * last wrote about its window.
 */
#include "tests/desktop/try/TryDesk.h"

#include "client/core/Codec.h"
#include "client/models/UuidText.h"
#include "tests/desktop/app/EndChild.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin::test {

namespace {

// Fixed, so that a person trying the desk twice meets the same computers.
const char* const computerIds[] = {"5B0E7F9A-1C2D-4E3F-8A9B-0C1D2E3F4A5B", "9D4C2B1A-0E9F-4A8B-9C7D-6E5F4A3B2C1D"};
// Matched by index with computerIds, whose length limits the loop in the constructor, so the two
// must grow together.
const char* const computerNames[] = {"Studio Box", "Build Box"};
constexpr quint32 ownComputersSeed = 93;

// A short write counts as a failure too. An existing file is replaced, because WriteOnly truncates
// it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that isn't there yet, or is caught half written and doesn't parse, gives an empty object.
// Callers then report nothing shown, so they can simply be asked again later.
QJsonObject probed(const QString& folder)
{
    QFile written(QDir(folder).filePath(QStringLiteral("widgets.json")));
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(written.readAll()).object();
}

} // namespace

TryDesk::TryDesk(Options options) : options_(std::move(options))
{
    if (!home_.isValid()) {
        error_ = QStringLiteral("the scratch home could not be made");
        return;
    }
    if (!gateway_.isRunning()) {
        error_ = QStringLiteral("the gateway double did not start: ") + gateway_.error();
        return;
    }
    // The double's own computers replace the shared ones altogether; options_.computers is then
    // not looked at.
    if (options_.ownComputers > 0) {
        own_ = gateway_.startComputers(options_.ownComputers, ownComputersSeed, options_.load);
        if (own_.empty()) {
            error_ = QStringLiteral("the double's computers did not start: ") + gateway_.error();
            return;
        }
        // Keeps computers_ in the same order as own_, which pair() relies on when it takes the
        // token at the same index.
        for (const GatewayDouble::Computer& computer : own_)
            computers_.push_back(Host{QUuid::fromString(computer.hostId), computer.name, computer.origin});
    } else {
        // Held between one and the number of fixed ids: 0 becomes 1 and 5 becomes 2. At least one
        // is needed because the first is scripted and selected below.
        const int count = std::clamp(options_.computers, 1, int(std::size(computerIds)));
        for (int i = 0; i < count; ++i) {
            computers_.push_back(Host{QUuid::fromString(QLatin1StringView(computerIds[i])),
                                      QString::fromLatin1(computerNames[i]),
                                      gateway_.origin(GatewayDouble::Listener::gateway)});
        }
        const QJsonObject scripted = gateway_.control("POST", "/scripted/computer",
                                                      QJsonObject{{"hostId", upperUuidText(computers_.front().id)}});
        if (!scripted.value("ok").toBool()) {
            error_ = QStringLiteral("the double's computer could not be scripted: ") +
                     QString::fromUtf8(QJsonDocument(scripted).toJson(QJsonDocument::Compact));
            return;
        }
    }
    if (!pair())
        return;
}

TryDesk::~TryDesk()
{
    // Killed, not asked to quit; endDesk is the gentler way and comes first if wanted. The desk
    // has to be gone before the terminals are ended, or it could start another one after the
    // sockets were gone through.
    if (desk_ && desk_->state() != QProcess::NotRunning) {
        desk_->kill();
        desk_->waitForFinished(5000);
    }
    endTerminals();
    // Let go while home_ still exists, since the keyring works in a folder of that home.
    keyring_.reset();
}

// The order matters: files first, then the handover to the desk's user, then the keyring, and last
// the tokens, which need the keyring's bus. Any failure sets error_ and leaves the rest undone.
bool TryDesk::pair()
{
    // What a pairing leaves: the computers among the saved ones, the first one selected.
    const QString preferences = QDir(home_.path("config")).filePath(QStringLiteral("VantraDesktop/preferences.json"));
    // QFile doesn't create missing folders, so the preferences could not be opened for writing
    // without this.
    QDir().mkpath(QFileInfo(preferences).path());
    if (!writeFile(preferences,
                   QJsonDocument(QJsonObject{{"vantra.hosts", *encode(computers_)},
                                             {"vantra.selectedHostId", upperUuidText(computers_.front().id)}})
                       .toJson())) {
        error_ = QStringLiteral("the saved computers could not be written");
        return false;
    }
    if (!writeFile(home_.path("pinned.der"), gateway_.certificate(GatewayDouble::Certificate::pinned))) {
        error_ = QStringLiteral("the double's certificate could not be written");
        return false;
    }
    // Each computer of its own pinned to its certificate, as its pairing pins it.
    QStringList pins{gateway_.origin(GatewayDouble::Listener::gateway) + QLatin1Char(' ') + home_.path("pinned.der")};
    for (const GatewayDouble::Computer& computer : own_) {
        const QString file = QDir(home_.root()).filePath(QStringLiteral("pinned-%1.der").arg(computer.index));
        if (!writeFile(file, computer.certificate)) {
            error_ = QStringLiteral("the certificate of %1 could not be written").arg(computer.name);
            return false;
        }
        pins << computer.origin + QLatin1Char(' ') + file;
    }
    // One pin to a line, each an origin, a space and a certificate file. Two own computers give
    // three lines, the gateway's first.
    pins_ = pins.join(QLatin1Char('\n'));
    // The display's cookie, where the desk's user can read it.
    if (!options_.xauthority.isEmpty() &&
        !QFile::copy(options_.xauthority, QDir(home_.path("home")).filePath(QStringLiteral(".Xauthority")))) {
        // QFile::copy doesn't overwrite, so a cookie already at the target would end up here as
        // well.
        error_ = QStringLiteral("the display's cookie (%1) could not be read").arg(options_.xauthority);
        return false;
    }
    // Comes after the preferences, certificates and cookie are written, so that they change hands
    // with the home. A file this program added later would still belong to its own user.
    if (!user_.isSelf() && !home_.giveTo(user_.uid, user_.gid)) {
        error_ = QStringLiteral("the scratch home could not be handed to the desk's user");
        return false;
    }
    // Only the owner may enter these two folders (mode 0700), and after the handover the owner is
    // the desk's user.
    QFile::setPermissions(home_.path("keyring/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(home_.path("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    keyring_ = std::make_unique<DeskSecretService>(home_.path("keyring"), user_);
    if (!keyring_->isRunning()) {
        error_ = QStringLiteral("the private keyring did not start: ") + keyring_->error();
        return false;
    }
    for (std::size_t i = 0; i < computers_.size(); ++i) {
        // The shared computers all sit on the gateway and use its one token; the double's own
        // computers each have their own.
        if (!storeToken(computers_[i], own_.empty() ? gateway_.token() : own_[i].token))
            return false;
    }
    return true;
}

// The token stored as the desk stores a computer's, by the desk's user on its bus.
bool TryDesk::storeToken(const Host& host, const QString& token)
{
    QProcess store;
    QProcessEnvironment environment = home_.environment(QStringLiteral("offscreen"));
    // Sends secret-tool to the private keyring instead of the one in the session this program runs
    // in.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring_->busAddress());
    store.setProcessEnvironment(environment);
    user_.apply(store);
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=Pelorin Desk"), QStringLiteral("service"),
                 QStringLiteral("com.lindqvale.vantra.desktop.token"), QStringLiteral("account"),
                 upperUuidText(host.id)});
    if (!store.waitForStarted(10000)) {
        error_ = QStringLiteral("secret-tool did not start (scripts/setup installs it)");
        return false;
    }
    store.write(token.toUtf8());
    // secret-tool reads the secret until its input ends, so without this it would wait until the
    // timeout below. No newline is written, so none ends up in the stored token.
    store.closeWriteChannel();
    if (!store.waitForFinished(30000) || store.exitCode() != 0) {
        error_ = QStringLiteral("the token could not be stored: ") + QString::fromUtf8(store.readAllStandardError());
        return false;
    }
    return true;
}

QProcessEnvironment TryDesk::environment(const QProcessEnvironment& extra) const
{
    QProcessEnvironment environment = home_.environment(QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), options_.display);
    if (!options_.xauthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), QDir(home_.path("home")).filePath(QStringLiteral(".Xauthority")));
    // Passed on from this program's own environment, and only when set, so that language and
    // sanitizer options reach the desk as well.
    for (const char* kept : {"LANG", "LC_ALL", "TERM", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(kept))
            environment.insert(QString::fromLatin1(kept), qEnvironmentVariable(kept));
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring_ ? keyring_->busAddress() : QString());
    environment.insert(QStringLiteral("PELORIN_TEST_LOOPBACK_PIN"), pins_);
    environment.insert(QStringLiteral("PELORIN_TEST_TERMINAL_SOCKETS"), home_.path("sockets"));
    environment.insert(QStringLiteral("SHELL"), QFileInfo::exists(QStringLiteral("/bin/bash")) ? QStringLiteral("/bin/bash")
                                                                                             : QStringLiteral("/bin/sh"));
    // Without this setting the desk isn't told where to write, and the two functions that read the
    // probe have nothing to go on.
    if (options_.probe)
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), home_.path("probe"));
    // Inserted last because a later value replaces an earlier one of the same name.
    environment.insert(extra);
    return environment;
}

bool TryDesk::startDesk(const QString& program, const QProcessEnvironment& extra)
{
    // Replacing an earlier desk destroys its QProcess, which kills it if it is still running.
    desk_ = std::make_unique<QProcess>();
    desk_->setProcessEnvironment(environment(extra));
    desk_->setWorkingDirectory(home_.path("home"));
    desk_->setProgram(program);
    if (options_.quiet) {
        desk_->setStandardOutputFile(QProcess::nullDevice());
        desk_->setStandardErrorFile(QProcess::nullDevice());
    } else {
        desk_->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // Has to come before start(), as the user can't be changed from here once the program runs.
    user_.apply(*desk_);
    desk_->start();
    // This only tells that the process was launched, not that its window is up; the probe is what
    // shows that.
    if (!desk_->waitForStarted(10000)) {
        error_ = QStringLiteral("the desk did not start: ") + desk_->errorString();
        return false;
    }
    return true;
}

bool TryDesk::showsConnected(const Host& host) const
{
    const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(host.id);
    for (const QJsonValue value : probed(probeFolder()).value("widgets").toArray()) {
        const QJsonObject widget = value.toObject();
        if (widget.value("name").toString() == row)
            return widget.value("accessibleName").toString() == host.name + QStringLiteral(", Connected");
    }
    return false;
}

QString TryDesk::todayCount() const
{
    // Every place row has a count of that name; Today's is the one on its line.
    const QJsonArray widgets = probed(probeFolder()).value("widgets").toArray();
    QJsonArray today;
    for (const QJsonValue value : widgets) {
        if (value.toObject().value("name").toString() == QStringLiteral("desk.place.today"))
            today = value.toObject().value("geometry").toArray();
    }
    // Fewer than four numbers means that Today's row was not in the probe, so there is no line to
    // match a count against.
    if (today.size() < 4)
        return {};
    for (const QJsonValue value : widgets) {
        const QJsonObject widget = value.toObject();
        if (widget.value("name").toString() != QStringLiteral("desktop.section.questions.count"))
            continue;
        const QJsonArray area = widget.value("geometry").toArray();
        // Compares the count's vertical middle with the row. With a row at top 100 and height 40,
        // a count at top 110 and height 20 has its middle at 120, inside 100 to 139. The lower
        // edge is left out, so a middle on the border of two rows belongs to one of them only.
        const int middle = area[1].toInt() + area[3].toInt() / 2;
        if (middle >= today[1].toInt() && middle < today[1].toInt() + today[3].toInt())
            return widget.value("text").toString();
    }
    return {};
}

// Does nothing when no desk was ever started.
void TryDesk::endDesk(int grace)
{
    if (desk_)
        endChild(*desk_, grace);
}

// The desk leaves its tmux server running for the next start, as it does on any computer; here
// nothing outlives the try.
void TryDesk::endTerminals()
{
    // Sockets are special files, which the Files filter leaves out, so System is needed to find
    // them. Subfolders are searched too.
    QDirIterator sockets(home_.path("sockets"), QDir::System | QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (sockets.hasNext()) {
        const QString socket = sockets.next();
        QProcess tmux;
        tmux.setProcessEnvironment(home_.environment(QStringLiteral("offscreen")));
        user_.apply(tmux);
        // Each server is addressed by its own socket, so a tmux running elsewhere on the machine
        // isn't touched. The result is ignored, as a leftover socket may have no server behind it
        // any more.
        tmux.start(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
        if (tmux.waitForStarted(5000))
            tmux.waitForFinished(5000);
    }
}

} // namespace pelorin::test
