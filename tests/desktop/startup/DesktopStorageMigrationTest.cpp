/*
 * Runs DesktopStorageMigration on real files in a temporary folder: the rules for paths and files,
 * then the move, then the merging of preferences. inspect() tells whether storage is ready, needs
 * a migration or must resume one, and migrate(id) saves the parts in a fixed order with a
 * checkpoint after each. Tests throw from a checkpoint to leave the disk as a kill would, then
 * mostly go on with a new migration() object, whose knowledge has to come from the files.
 * Assigning a new `dir` starts a test over in empty folders.
 */
#include "tests/desktop/startup/MigrationFixture.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace pelorin::test {
namespace {

using Kind = DesktopStorageMigration::Selection::Kind;

class StorageMigrationTest : public MigrationFixture {};

// Turns a thrown migration error into a value to compare; no error gives nullopt. Other
// exceptions, such as a test's Killed, pass through and are not mistaken for one.
template <class F>
std::optional<DesktopStorageMigrationError> errorOf(F&& f)
{
    try {
        f();
    } catch (DesktopStorageMigrationError e) {
        return e;
    }
    return std::nullopt;
}

// ---- file access ----

TEST_F(StorageMigrationTest, RefusesUnsafeRoots)
{
    // Changes one thing in roots that are otherwise valid, so a refusal can only come from that
    // change.
    const auto withRoot = [&](auto change) {
        auto r = roots();
        change(r);
        return Migration(r, preferences());
    };
    // In turn: the file system's root, a path with "..", a doubled slash, a file URL with a host,
    // another scheme, the migration folder inside the earlier storage, and the destination inside
    // the migration folder.
    const std::vector<std::function<void(Migration::Roots&)>> cases = {
        [](auto& r) { r.destinationSupportDirectory = QUrl(QStringLiteral("file:///")); },
        [](auto& r) { r.destinationSupportDirectory = QUrl(QStringLiteral("file:///a/../b")); },
        [](auto& r) { r.destinationSupportDirectory = QUrl(QStringLiteral("file:///a//b")); },
        [](auto& r) { r.destinationSupportDirectory = QUrl(QStringLiteral("file://elsewhere/a/b")); },
        [](auto& r) { r.destinationSupportDirectory = QUrl(QStringLiteral("https://host/a/b")); },
        [](auto& r) { r.migrationDirectory = QUrl::fromLocalFile(r.legacySupportDirectory.path() + "/m"); },
        [](auto& r) { r.destinationSupportDirectory = QUrl::fromLocalFile(r.migrationDirectory.path() + "/d"); },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(errorOf([&] { withRoot(cases[i]).validateRoots(); }), Error::unsafeStorage) << "case " << i;
    // The unchanged roots pass, which shows that the refusals above are due to the changes.
    EXPECT_EQ(errorOf([&] { migration().validateRoots(); }), std::nullopt);
}

TEST_F(StorageMigrationTest, ReadsOnlySafeFilesWithinTheLimit)
{
    const QString file = destination() + QStringLiteral("/x.json");
    put(file, "12345");
    // The limit is inclusive: five bytes pass a limit of 5 and are refused at 4, where the error
    // is raised instead of returning a shortened read.
    EXPECT_EQ(migration().read(file, 5)->data, QByteArray("12345"));
    EXPECT_EQ(errorOf([&] { migration().read(file, 4); }), Error::corruptData);
    // A missing file, or a missing folder on the way to it, is an empty result and not an error.
    // Callers rely on this to tell absent from unusable.
    EXPECT_FALSE(migration().read(destination() + QStringLiteral("/none.json"), 10));
    EXPECT_FALSE(migration().read(destination() + QStringLiteral("/no/such/file"), 10));

    // File rules, each on a fresh file.
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
    };
    // Each case gets a file that could be read, then breaks one rule: a write bit for the group,
    // no read bit for the owner, a second hard link, a symbolic link in the file's place.
    const std::vector<Case> cases = {
        {"group-writable", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0620); }},
        {"no owner read", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0200); }},
        {"two links", [](const QString& p) { ::link(QFile::encodeName(p).constData(), QFile::encodeName(p + "2").constData()); }},
        {"link to file", [](const QString& p) {
             // The name has to be free first, because QFile::link does not replace an existing
             // file.
             QFile::remove(p);
             QFile::link(p + ".real", p);
         }},
    };
    for (const auto& c : cases) {
        // The case's name makes the file's name, "two links" becoming "two-links", so no case
        // meets a file another has spoilt.
        const QString p = destination() + QStringLiteral("/") + QString::fromLatin1(c.name).replace(' ', '-');
        put(p, "x");
        put(p + ".real", "x");
        c.spoil(p);
        EXPECT_EQ(errorOf([&] { migration().read(p, 10); }), Error::unsafeStorage) << c.name;
    }

    // A linked folder on the path.
    QDir().mkpath(dir.path() + "/elsewhere");
    // a.json does not exist behind the link. The error therefore comes from the linked folder
    // itself, as a file merely missing would give an empty result.
    QFile::link(dir.path() + "/elsewhere", destination() + "/linked");
    EXPECT_EQ(errorOf([&] { migration().read(destination() + "/linked/a.json", 10); }), Error::unsafeStorage);

    // 0640 is refused in the migration folder, accepted in the destination.
    put(migrationFolder() + "/open.json", "x", 0640);
    // The same file and mode in both folders: the group's read bit alone decides, and only the
    // migration folder forbids it.
    put(destination() + "/open.json", "x", 0640);
    EXPECT_EQ(errorOf([&] { migration().read(migrationFolder() + "/open.json", 10); }), Error::unsafeStorage);
    EXPECT_TRUE(migration().read(destination() + "/open.json", 10));
}

TEST_F(StorageMigrationTest, PublishesExactlyOnce)
{
    // The folder "deep" does not exist yet; publish() makes it, and the permission check below
    // shows it closed to the group.
    const QString file = destination() + QStringLiteral("/deep/new.json");
    migration().publish("abc", file);
    EXPECT_EQ(contents(file), QByteArray("abc"));
    EXPECT_EQ(QFileInfo(destination() + "/deep").permissions() & QFileDevice::ReadGroup, 0);
    // The inode is the file's identity. A rewrite through a temporary and a rename would change it
    // even with the same bytes.
    const ino_t first = inode(file);
    migration().publish("abc", file);
    EXPECT_EQ(inode(file), first) << "identical bytes are not written again";
    // Other bytes under a published name are a conflict, and the first contents stay: "abd" does
    // not replace "abc".
    EXPECT_EQ(errorOf([&] { migration().publish("abd", file); }), Error::conflict);
    EXPECT_EQ(contents(file), QByteArray("abc"));
    // Hidden files are counted too, since a temporary may have a name with a leading dot.
    EXPECT_EQ(QDir(destination() + "/deep").entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

    // Empty content is a real file: reading it with a limit of 0 gives a result with no bytes, not
    // the empty result of a missing file.
    migration().publish("", destination() + QStringLiteral("/empty.json"));
    EXPECT_EQ(migration().read(destination() + QStringLiteral("/empty.json"), 0)->data, QByteArray());

    // A folder that already exists with wider permissions is refused; publish() does not tighten
    // it.
    QDir().mkpath(destination() + "/shared");
    ::chmod(QFile::encodeName(destination() + "/shared").constData(), 0755);
    EXPECT_EQ(errorOf([&] { migration().publish("x", destination() + "/shared/f.json"); }), Error::unsafeStorage);
}

// ---- the move ----

TEST_F(StorageMigrationTest, NoEarlierStorageIsReadyAndWritesNothing)
{
    // inspect() only looks: not even the migration folder is made when there is nothing to move.
    const auto selection = migration().inspect();
    EXPECT_EQ(selection, Migration::Selection::ready(destination(), std::nullopt));
    EXPECT_FALSE(exists(migrationFolder()));
    EXPECT_FALSE(exists(destination()));
}

TEST_F(StorageMigrationTest, MigratesOnlyWhatExistsAndCallsItsCheckpoints)
{
    // Only advice.json exists, so runtimeSaved is left out of the checkpoints reached. The one for
    // preferences still comes, although there were none to merge.
    put(legacyFolder() + QStringLiteral("/advice.json"), adviceBytes);
    std::vector<Checkpoint> reached;
    const auto m = migration([&](Checkpoint c) { reached.push_back(c); });
    ASSERT_EQ(m.inspect().kind, Kind::migrationRequired);
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(m.migrate(id), Migration::Selection::ready(destination(), id));
    EXPECT_EQ(reached, (std::vector<Checkpoint>{Checkpoint::backupSaved, Checkpoint::adviceSaved,
                                                Checkpoint::preferencesSaved, Checkpoint::completionSaved}));
    EXPECT_EQ(contents(destination() + "/advice.json"), QByteArray(adviceBytes));
    EXPECT_FALSE(exists(destination() + "/runtime.json"));

    // Cleared so that what follows counts the second call alone. Calling again with the finished
    // id is harmless, but another id is refused, since one operation owns the result.
    reached.clear();
    EXPECT_EQ(m.migrate(id), Migration::Selection::ready(destination(), id));
    EXPECT_TRUE(reached.empty()) << "a completed operation is not run again";
    EXPECT_EQ(m.inspect(), Migration::Selection::ready(destination(), id));
    EXPECT_EQ(errorOf([&] { m.migrate(QUuid::createUuid()); }), Error::operationMismatch);
}

TEST_F(StorageMigrationTest, KilledAtEachCheckpointResumesUnderTheSameIdWithoutWritingTwice)
{
    struct Killed {};
    for (const Checkpoint at : {Checkpoint::backupSaved, Checkpoint::runtimeSaved, Checkpoint::adviceSaved,
                                Checkpoint::preferencesSaved, Checkpoint::completionSaved}) {
        SCOPED_TRACE(static_cast<int>(at));
        // Each kill starts from untouched storage; files of the previous round would otherwise
        // change what this one finds.
        dir = QTemporaryDir();
        putEarlierStorage();
        const QUuid id = QUuid::createUuid();
        EXPECT_THROW(migration([&](Checkpoint c) { if (c == at) throw Killed{}; }).migrate(id), Killed);

        const auto next = migration().inspect();
        // The completion record is saved before its checkpoint is reported, so a kill there comes
        // too late to leave anything to resume.
        if (at == Checkpoint::completionSaved) {
            EXPECT_EQ(next, Migration::Selection::ready(destination(), id));
            continue;
        }
        ASSERT_EQ(next, Migration::Selection::resume(id));
        // Identities taken between the two runs; if they are unchanged afterwards, the resumed run
        // kept the files and did not write them again.
        const ino_t backup = inode(migrationFolder() + "/source-backup.json");
        const ino_t runtime = inode(destination() + "/runtime.json");
        const QByteArray preferencesBefore = contents(preferencesFile());
        EXPECT_EQ(migration().migrate(id), Migration::Selection::ready(destination(), id));
        EXPECT_EQ(inode(migrationFolder() + "/source-backup.json"), backup);
        // Zero means the file was not there yet. After a kill at backupSaved, runtime.json appears
        // only in the resumed run, and there is nothing to compare.
        if (runtime != 0) {
            EXPECT_EQ(inode(destination() + "/runtime.json"), runtime) << "published once";
        }
        // At the earlier checkpoints the merge is still to come and may change this file, so
        // equality is asked only once it was done.
        if (at == Checkpoint::preferencesSaved) {
            EXPECT_EQ(contents(preferencesFile()), preferencesBefore) << "nothing merged twice";
        }
        EXPECT_EQ(contents(destination() + "/runtime.json"), QByteArray(runtimeBytes));
        EXPECT_EQ(contents(destination() + "/advice.json"), QByteArray(adviceBytes));
        EXPECT_EQ(preferences()->snapshot().value("desktop.flag.v1"), QJsonValue(true));
    }
}

TEST_F(StorageMigrationTest, AnEarlierFileTouchedBeforeCompletionIsAChangeAfterwardsNothing)
{
    putEarlierStorage();
    const QUuid id = QUuid::createUuid();
    struct Killed {};
    EXPECT_THROW(migration([](Checkpoint c) { if (c == Checkpoint::backupSaved) throw Killed{}; }).migrate(id), Killed);
    const QString runtime = legacyFolder() + "/runtime.json";
    // The capture holds the file's identity as well as its bytes, so a file put back with equal
    // content still counts as changed while the migration is unfinished.
    put(runtime, runtimeBytes);  // same bytes, new identity
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::legacyChanged);
    EXPECT_EQ(errorOf([&] { migration().migrate(id); }), Error::legacyChanged);

    // Put back under a fresh capture and finish; then later changes never block the desk.
    dir = QTemporaryDir();
    putEarlierStorage();
    // From here on the completion record is what counts: the three earlier files are rewritten
    // below, two with other content, and inspect() still answers ready.
    ASSERT_EQ(migration().migrate(id).kind, Kind::ready);
    put(legacyFolder() + "/runtime.json", runtimeBytes);  // the new home's, not the one gone
    put(legacyFolder() + "/advice.json", "[]");
    put(legacyPreferences(), json({{"desktop.flag.v1", false}}));
    EXPECT_EQ(migration().inspect(), Migration::Selection::ready(destination(), id));
}

TEST_F(StorageMigrationTest, AfterCompletionTheStoresOwnLoadsJudgeTheirFiles)
{
    putEarlierStorage();
    // The destination already has preferences of its own, and the migration completes beside them.
    put(preferencesFile(), json({{"vantra.hosts", QJsonArray()}}));
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(migration().migrate(id).kind, Kind::ready);
    // A finished migration does not read these files again. Corrupt, emptied or removed, they
    // leave inspect() at ready, and the damage is for each store to find when it loads.
    put(destination() + "/runtime.json", "{corrupt");
    put(preferencesFile(), json({}));
    EXPECT_EQ(migration().inspect(), Migration::Selection::ready(destination(), id));
    QFile::remove(destination() + "/runtime.json");
    EXPECT_EQ(migration().inspect(), Migration::Selection::ready(destination(), id));
}

TEST_F(StorageMigrationTest, RecordsThatDoNotAgreeAreCorrupt)
{
    putEarlierStorage();
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(migration().migrate(id).kind, Kind::ready);
    const QString backup = migrationFolder() + "/source-backup.json";
    const QByteArray saved = contents(backup);

    QByteArray changed = saved;
    // "1" becomes "1 ", which parses to the same value, so only a digest taken over the bytes can
    // tell the two apart.
    changed.replace("\"version\":1", "\"version\":1 ");  // still decodes, digest differs
    put(backup, changed);
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData);
    put(backup, "{not json");
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData);
    // Replaced in a copy, because replace() changes its object and `saved` must stay as it was
    // written.
    put(backup, QByteArray(saved).replace("\"version\":1", "\"version\":2"));
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData);
    QFile::remove(backup);
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData) << "completion without backup";
}

TEST_F(StorageMigrationTest, DifferentDestinationContentIsAConflictBeforeAnythingIsWritten)
{
    putEarlierStorage();
    // Well-formed runtime data, so the refusal is about its difference from the earlier file and
    // not about damage.
    put(destination() + "/runtime.json", R"({"replay":{},"operations":[],"drafts":{},"readItems":{}})");
    EXPECT_EQ(errorOf([&] { migration().migrate(QUuid::createUuid()); }), Error::conflict);
    // No backup means the comparison came before the first write; a refused migration leaves
    // nothing to resume.
    EXPECT_FALSE(exists(migrationFolder() + "/source-backup.json"));

    // Removed so that the second conflict can come only from the preferences, where false stands
    // against the earlier true.
    QFile::remove(destination() + "/runtime.json");
    put(preferencesFile(), json({{"desktop.flag.v1", false}}));
    EXPECT_EQ(errorOf([&] { migration().migrate(QUuid::createUuid()); }), Error::conflict);
    EXPECT_FALSE(exists(migrationFolder() + "/source-backup.json"));
}

TEST_F(StorageMigrationTest, CorruptEarlierFilesAreRefusedAtCapture)
{
    // Both are valid JSON with the wrong content: an array where an object belongs, and a hostID
    // that is no UUID.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"/runtime.json", "[]"},
        {"/advice.json", R"([{"hostID":"not-a-uuid","baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"}}])"},
    };
    for (const auto& [name, bytes] : cases) {
        // A new folder for each case, or the previous bad file would cause the error and hide a
        // case that is accepted.
        dir = QTemporaryDir();
        put(legacyFolder() + name, bytes);
        EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData) << name.toStdString();
    }
    // Hosts that are text and not a list, a selected host that is no id, and two hosts sharing one
    // id although name and URL differ.
    const std::vector<QJsonObject> badPreferences = {
        {{"vantra.hosts", "text"}},
        {{"vantra.selectedHostId", "nope"}},
        {{"vantra.hosts", QJsonArray{QJsonObject{{"id", "AAAAAAAA-0000-4000-8000-000000000001"}, {"name", "a"}, {"baseURL", "b"}},
                                     QJsonObject{{"id", "AAAAAAAA-0000-4000-8000-000000000001"}, {"name", "c"}, {"baseURL", "d"}}}}},
    };
    for (const auto& p : badPreferences) {
        dir = QTemporaryDir();
        put(legacyPreferences(), json(p));
        EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData);
    }
    dir = QTemporaryDir();
    // Valid JSON again, but the top level is an array and so holds no keys.
    put(legacyPreferences(), "[1,2]");
    EXPECT_EQ(errorOf([&] { migration().inspect(); }), Error::corruptData);
}

TEST_F(StorageMigrationTest, AHeldLockIsBusyAndNothingIsWritten)
{
    putEarlierStorage();
    QDir().mkpath(migrationFolder());
    ::chmod(QFile::encodeName(migrationFolder()).constData(), 0700);
    // flock() belongs to the opened file, not to the process, so this descriptor shuts out the
    // migration's own although both are in one program. The private modes keep the folder and file
    // rules from failing first.
    const int fd = ::open(QFile::encodeName(migrationFolder() + "/migration.lock").constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The lock is tried, not waited for; a waiting migration would hang here, as the holder is
    // this same thread.
    EXPECT_EQ(errorOf([&] { migration().migrate(QUuid::createUuid()); }), Error::busy);
    EXPECT_FALSE(exists(migrationFolder() + "/source-backup.json"));
    ::close(fd);
    // Closing the descriptor freed the lock, and the refused attempt left nothing that stops this
    // one under a new id.
    EXPECT_EQ(migration().migrate(QUuid::createUuid()).kind, Kind::ready);
}

// ---- preferences ----

TEST(DesktopPersistentDomainPreferencesTest, AcceptsOnlyDottedLabelNames)
{
    using P = DesktopPersistentDomainPreferences;
    // The constructor does the checking, so the access functions can be left empty: they are not
    // called here.
    const auto accepted = [](const QString& name) {
        try {
            P(name, {});
            return true;
        } catch (DesktopStorageMigrationError) {
            return false;
        }
    };
    // A hyphen may end a label and a digit may begin one.
    for (const char* good : {"com.lindqvale.vantra.desktop", "a-.b", "0.x"})
        EXPECT_TRUE(accepted(QString::fromLatin1(good))) << good;
    // Refused for a single label, an empty label in the middle, at the start or at the end, a
    // leading hyphen, an underscore, a blank, and no name at all.
    for (const char* bad : {"localhost", "a..b", ".a.b", "-a.b", "a_b.c", "a b.c", "a.b.", ""})
        EXPECT_FALSE(accepted(QString::fromLatin1(bad))) << bad;
    // 251 + 5 = 256 characters, each of them allowed, so the length alone is refused.
    EXPECT_FALSE(accepted(QString(251, 'a') + QStringLiteral(".bcde")));
}

TEST(DesktopPersistentDomainPreferencesTest, MergesOnlyMissingKeysAndChecksWhatItWrote)
{
    using P = DesktopPersistentDomainPreferences;
    using Error = DesktopStorageMigrationError;
    // A preferences domain in memory. `add` can be replaced to act as a store that loses or alters
    // what it is given.
    struct Domain {
        QJsonObject values;
        bool synchronizes = true;
        int adds = 0;
        std::function<void(QJsonObject&, const QJsonObject&)> add = [](QJsonObject& v, const QJsonObject& n) {
            for (auto it = n.begin(); it != n.end(); ++it)
                v.insert(it.key(), it.value());
        };
    };
    // The functions share `d`, so a change a test makes to it later is seen at the next call. Each
    // use builds a new object over the same values.
    const auto over = [](std::shared_ptr<Domain> d) {
        return P(QStringLiteral("a.b"), {[d](const QString&) { return d->synchronizes; },
                                         [d](const QString&) { return d->values; },
                                         [d](const QJsonObject& v, const QString&) { ++d->adds; d->add(d->values, v); }});
    };
    auto d = std::make_shared<Domain>();
    d->values = {{"kept", 1}};
    // "kept" is there with the same value and is passed over; only "new" has to be added.
    over(d).mergeMissing({{"kept", 1}, {"new", "x"}});
    EXPECT_EQ(d->values, (QJsonObject{{"kept", 1}, {"new", "x"}}));
    over(d).mergeMissing({{"kept", 1}});
    over(d).mergeMissing({});
    // Still 1 after three merges: with nothing missing, the store is not written to at all.
    EXPECT_EQ(d->adds, 1);

    // "kept" is 1 in the store and 2 in the merge. Each key is compared before anything is added,
    // so "other" must not slip in. The catch checks which error it was, since EXPECT_THROW
    // compares only the type, and throws it on.
    EXPECT_THROW(
        try { over(d).mergeMissing({{"kept", 2}, {"other", 3}}); } catch (Error e) {
            EXPECT_EQ(e, Error::conflict);
            throw;
        },
        Error);
    EXPECT_FALSE(d->values.contains("other")) << "a conflict writes nothing";

    // A store that takes the keys and keeps none. The merge reads back what it wrote, finds
    // "dropped" absent and reports the storage as unavailable.
    d->add = [](QJsonObject&, const QJsonObject&) {};
    EXPECT_THROW(try { over(d).mergeMissing({{"dropped", 1}}); } catch (Error e) {
        EXPECT_EQ(e, Error::storageUnavailable);
        throw;
    }, Error);
    // Here the key is present on reading back but with another value, as if someone else had
    // written it, and that is a conflict.
    d->add = [](QJsonObject& v, const QJsonObject& n) { v.insert(n.begin().key(), QStringLiteral("other")); };
    EXPECT_THROW(try { over(d).mergeMissing({{"changed", 1}}); } catch (Error e) {
        EXPECT_EQ(e, Error::conflict);
        throw;
    }, Error);
    // When synchronizing fails, snapshot() throws and does not hand out values that may be out of
    // date.
    d->synchronizes = false;
    EXPECT_THROW(try { over(d).snapshot(); } catch (Error e) {
        EXPECT_EQ(e, Error::storageUnavailable);
        throw;
    }, Error);
}

} // namespace
} // namespace pelorin::test
