#pragma once

// A journal holding one admitted launch, laid out by the test program itself (then handed to the
// fixture's user) so that the cases do not lean on the journal's own writers: active.json, the
// operation directory with intent.json, an empty lifetime.lock, custody.json naming that real
// folder and file, and the step records a case asks for. Also a listing of a journal tree by
// content and mode, to compare a crashed and replayed run with a clean one made in another home.

#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace pelorin::test {

struct LiveLaunch {
    SampleLaunch launch;  // custody and every digest as on disk
    std::string root;  // the journal root
    std::string operation;  // operations/<id>

    std::string archived() const { return root + "/archive/" + launch.intent.operationID.upperText(); }
};

// `steps` are writeLaunch's letters for the step records (A, P, G, R, E, X); `edit` changes the
// sample before its digests are worked out and anything is written.
inline LiveLaunch layOutLiveLaunch(const JournalFixture& fixture, std::string_view steps,
                                   const std::function<void(SampleLaunch&)>& edit = {})
{
    LiveLaunch live;
    SampleLaunch& l = live.launch;
    l = sampleLaunch(fixture.user());
    if (edit)
        edit(l);
    const LaunchPaths paths = launchPaths(fixture.home(), l.intent);
    live.root = layOutLevels(fixture.home());
    live.operation = paths.operation;
    const UniqueFd root = openDirectory(AT_FDCWD, live.root);
    writeFile(root.get(), "admission.lock", "");
    const UniqueFd operations = makeDirectory(root.get(), "operations");
    const UniqueFd operation = makeDirectory(operations.get(), l.intent.operationID.upperText());

    // What the owner's lifetime lock would have recorded, owned by the user the journal runs as.
    l.custody.snapshot = holdLifetimeFile(live.operation);
    l.custody.snapshot.directory.owner = l.custody.snapshot.file.owner = fixture.user();
    recompute(l);

    writeFile(root.get(), "active.json", canonical(l.active));
    writeLaunch(operation.get(), l, "IC" + std::string(steps));
    fixture.giveBack();
    return live;
}

// One line per entry below `top`: relative path, type and permission bits, and a file's bytes with
// the launch's custody (the only home-dependent text: inode numbers) written as "<custody>"
// wherever a record embeds it, retirement.json included.
inline std::vector<std::string> contentTree(const std::string& top, const LiveLaunch& live)
{
    const std::string custody = canonical(live.launch.custody.snapshot);
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string line = std::filesystem::relative(entry.path(), top).string() + " "
            + (S_ISDIR(status.st_mode) ? "d" : S_ISREG(status.st_mode) ? "f" : "o") + octal(status.st_mode);
        if (S_ISREG(status.st_mode)) {
            std::string text = bytesAt(entry.path().string());
            for (auto at = text.find(custody); at != std::string::npos; at = text.find(custody, at))
                text.replace(at, custody.size(), "<custody>");
            line += " " + text;
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A pending form left anywhere in a tree listing.
inline bool holdsPending(const std::vector<std::string>& tree)
{
    for (const std::string& line : tree) {
        const std::string path = line.substr(0, line.find(' '));
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.starts_with(".") && name.ends_with(".pending"))
            return true;
    }
    return false;
}

} // namespace pelorin::test
