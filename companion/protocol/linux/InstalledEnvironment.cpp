/*
 * Keeps a program run from an install free of code that the environment or a loader hook brings
 * in. The start check looks for variables that name code, then at what is loaded and mapped, and
 * replaces the process image through execve when either shows something foreign. Trust spreads
 * from the program's own run path to the objects found there, and from their run paths onward. The
 * remaining entry points drop Qt's plugin folder arguments and close the process to tracing. All
 * of this hangs on a manifest beside the executable, and the start check has to come first, since
 * it may begin the process anew.
 */
#include "companion/protocol/linux/InstalledEnvironment.h"

#include <elf.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace pelorin::InstalledEnvironment {
namespace {

// Beside every LD_ variable of the loader: glibc's own module paths, Qt's plugin and import
// paths, the GTK and GIO modules Qt's desktop theme brings in, OpenSSL's engines and providers,
// and the graphics drivers a window may load.
constexpr std::array codeNames = {
    std::string_view("GCONV_PATH"),
    std::string_view("GLIBC_TUNABLES"),
    std::string_view("QT_PLUGIN_PATH"),
    std::string_view("QT_QPA_PLATFORM_PLUGIN_PATH"),
    std::string_view("QT_QPA_GENERIC_PLUGINS"),
    std::string_view("QML2_IMPORT_PATH"),
    std::string_view("QML_IMPORT_PATH"),
    std::string_view("GTK_PATH"),
    std::string_view("GTK_MODULES"),
    std::string_view("GTK3_MODULES"),
    std::string_view("GTK_EXE_PREFIX"),
    std::string_view("GTK_IM_MODULE_FILE"),
    std::string_view("GIO_MODULE_DIR"),
    std::string_view("GIO_EXTRA_MODULES"),
    std::string_view("GDK_PIXBUF_MODULEDIR"),
    std::string_view("GDK_PIXBUF_MODULE_FILE"),
    std::string_view("OPENSSL_CONF"),
    std::string_view("OPENSSL_ENGINES"),
    std::string_view("OPENSSL_MODULES"),
    std::string_view("LIBGL_DRIVERS_PATH"),
    std::string_view("GBM_BACKENDS_PATH"),
    std::string_view("__EGL_VENDOR_LIBRARY_DIRS"),
    std::string_view("__EGL_VENDOR_LIBRARY_FILENAMES"),
    std::string_view("VK_ICD_FILENAMES"),
    std::string_view("VK_DRIVER_FILES"),
    std::string_view("VK_LAYER_PATH"),
    std::string_view("VK_ADD_LAYER_PATH"),
};

// Set on the start again for a foreign object: a second start that still holds one ends.
constexpr const char* startedAgain = "PELORIN_STARTED_AGAIN";

// Where the system keeps its libraries; only root writes there.
constexpr std::array systemFolders = {
    std::string_view("/lib"),     std::string_view("/lib32"),     std::string_view("/lib64"),
    std::string_view("/libx32"),  std::string_view("/usr/lib"),   std::string_view("/usr/lib32"),
    std::string_view("/usr/lib64"), std::string_view("/usr/libx32"), std::string_view("/usr/local/lib"),
};

struct Loaded {
    std::string path;  // resolved; the program's own first
    std::vector<std::string> runPath;  // as written, $ORIGIN not yet replaced
};

// An empty result stands for a path that cannot be resolved, such as a deleted file; callers test
// for it before they compare.
std::string resolved(const std::string& path)
{
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    return error ? std::string() : real.string();
}

// "/usr/lib/a.so" gives "/usr/lib" and "/a.so" gives "/", so a file in the root still has a
// folder. Text without a slash gives an empty one.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Callback of dl_iterate_phdr, which reports the main program first: an empty list therefore marks
// the program. Returning 0 keeps the iteration going, also for the objects left out.
int collect(dl_phdr_info* info, std::size_t, void* data)
{
    auto& loaded = *static_cast<std::vector<Loaded>*>(data);
    const bool program = loaded.empty();
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    // The kernel's own object (the vDSO) comes from no file.
    if (!program && name.find('/') == std::string::npos)
        return 0;
    Loaded one{resolved(program ? "/proc/self/exe" : name), {}};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        ElfW(Addr) strings = 0;
        // Run paths are offsets into the string table, and the table's own entry may come after
        // them, so they wait here until the whole section is read.
        std::vector<ElfW(Xword)> paths;
        for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_STRTAB)
                strings = entry->d_un.d_ptr;
            else if (entry->d_tag == DT_RUNPATH || entry->d_tag == DT_RPATH)
                paths.push_back(entry->d_un.d_val);
        }
        if (strings == 0)
            continue;
        // The loader moves the table's address by the object's base where it may write it.
        if (strings < info->dlpi_addr)
            strings += info->dlpi_addr;
        for (const auto offset : paths) {
            const std::string_view list(reinterpret_cast<const char*>(strings + offset));
            // Empty pieces are skipped: "/a::/b" has colons at 2 and 3 and gives "/a" and "/b".
            // After the last piece `at` becomes size + 1, which ends the loop.
            for (std::size_t at = 0; at <= list.size();) {
                const auto colon = std::min(list.find(':', at), list.size());
                if (colon > at)
                    one.runPath.emplace_back(list.substr(at, colon - at));
                at = colon + 1;
            }
        }
    }
    loaded.push_back(std::move(one));
    return 0;
}

// With origin "/opt/p/bin", "$ORIGIN/../lib" becomes "/opt/p/bin/../lib"; the caller then resolves
// the "..".
std::string withOrigin(std::string folder, const std::string& origin)
{
    for (const std::string_view name : {std::string_view("${ORIGIN}"), std::string_view("$ORIGIN")})
        for (auto at = folder.find(name); at != std::string::npos; at = folder.find(name))
            folder.replace(at, name.size(), origin);
    return folder;
}

// The slash after the folder is required, so "/usr/lib64/a.so" does not count as below "/usr/lib".
// Any depth below the folder counts.
bool below(const std::string& path, const std::vector<std::string>& folders)
{
    for (const auto& folder : folders)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
            return true;
    return false;
}

} // namespace

std::vector<std::string> foreignObjects()
{
    std::vector<Loaded> loaded;
    ::dl_iterate_phdr(collect, &loaded);
    // Index 0 stands for the program from here on, so there must be one.
    if (loaded.empty())
        return {};
    // Resolved like the object paths they are compared with: where /lib is a link to /usr/lib,
    // both end up as /usr/lib. Folders this system lacks drop out.
    std::vector<std::string> system;
    for (const auto folder : systemFolders)
        if (std::string real = resolved(std::string(folder)); !real.empty())
            system.push_back(std::move(real));
    // The program's own run path, then that of every object found where one leads, until none adds.
    std::set<std::string> folders;
    // Runs parallel to `loaded`. An object whose file cannot be resolved starts untrusted and
    // stays so, as no folder can vouch for it.
    std::vector<bool> trusted(loaded.size(), false);
    trusted[0] = true;
    for (std::size_t i = 1; i < loaded.size(); ++i)
        trusted[i] = !loaded[i].path.empty() && below(loaded[i].path, system);
    // One pass is not enough: an object late in the list may name the folder of an earlier one,
    // which only the next pass can then trust. Trust and folders only grow, over a finite list, so
    // the loop ends.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            // Here the object must lie directly in a run path folder, while a system folder also
            // covers what is nested below it.
            if (!trusted[i] && !loaded[i].path.empty() && folders.contains(folderOf(loaded[i].path))) {
                trusted[i] = true;
                grew = true;
            }
            if (!trusted[i])
                continue;
            // Only a trusted object's run path is followed; otherwise a foreign library could
            // vouch for itself by naming its own folder. $ORIGIN stands for the folder of the
            // object that carries it, not the program's.
            for (const auto& folder : loaded[i].runPath) {
                const std::string real = resolved(withOrigin(folder, folderOf(loaded[i].path)));
                if (!real.empty() && folders.insert(real).second)
                    grew = true;
            }
        }
    }
    // A set, because the loader's list and the mappings below often show the same file; the result
    // comes out sorted and without repeats.
    std::set<std::string> foreign;
    for (std::size_t i = 1; i < loaded.size(); ++i)
        if (!trusted[i])
            foreign.insert(loaded[i].path.empty() ? "(a file no longer there)" : loaded[i].path);
    // The loader does not list its audit libraries; what is mapped to run shows them too. The
    // program itself is known by its file, whose name may have gone.
    struct stat program {};
    if (::stat("/proc/self/exe", &program) != 0)
        foreign.insert("(the program itself)");
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // A line holds range, permissions, offset, device, inode and path. The path is taken as
        // the whole rest of the line, as it may contain spaces.
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode;
        fields >> range >> permissions >> offset >> device >> inode;
        std::string path;
        std::getline(fields >> std::ws, path);
        // Mappings without execute permission cannot run, and anonymous memory or names such as
        // [vdso] belong to no file.
        if (permissions.find('x') == std::string::npos || !path.starts_with('/'))
            continue;
        unsigned major = 0, minor = 0;
        // The device is printed as hexadecimal major:minor and the inode in decimal: "08:02" is
        // major 8, minor 2. Both must match, since inode numbers repeat across devices.
        const bool itself = std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2
                            && makedev(major, minor) == program.st_dev
                            && std::strtoull(inode.c_str(), nullptr, 10) == program.st_ino;
        if (!itself && !below(path, system) && !folders.contains(folderOf(path)))
            foreign.insert(path);
    }
    return {foreign.begin(), foreign.end()};
}

// An entry without '=' is taken whole as the name. Beyond the LD_ prefix the name must match
// exactly, so a longer name that merely begins like a listed one is kept.
bool namesLoadedCode(std::string_view entry)
{
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    return name.starts_with("LD_") || std::find(codeNames.begin(), codeNames.end(), name) != codeNames.end();
}

// Returns copies, so the result does not depend on later changes to the environment. A null
// environment gives an empty list.
std::vector<std::string> withoutLoadedCode(const char* const* environment)
{
    std::vector<std::string> kept;
    for (auto entry = environment; entry && *entry; ++entry)
        if (!namesLoadedCode(*entry))
            kept.emplace_back(*entry);
    return kept;
}

bool runsFromInstall()
{
    char exe[PATH_MAX] = {};
    // readlink writes no terminating zero, so the length it returns is what bounds the path.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    std::string manifest(exe, static_cast<std::size_t>(n));
    // Cuts after the last slash: "/opt/p/desk" leaves "/opt/p/".
    manifest.resize(manifest.rfind('/') + 1);
    manifest += "release-manifest.json";
    struct stat st {};
    // lstat does not follow links, so a symbolic link under the manifest's name does not make an
    // install.
    return ::lstat(manifest.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void startCleanIfInstalled(char** argv)
{
    // Read before it is removed. The removal keeps the marker from programs started later and from
    // the copy of the environment made below.
    const bool again = std::getenv(startedAgain) != nullptr;
    ::unsetenv(startedAgain);
    bool named = false;
    for (auto entry = environ; entry && *entry && !named; ++entry)
        named = namesLoadedCode(*entry);
    if (!runsFromInstall())
        return;
    std::vector<std::string> kept = withoutLoadedCode(environ);
    // With a named variable the image is replaced in any case, so the objects need no look yet;
    // the new start, without those variables, makes that check itself.
    if (!named) {
        // A library that took its own variable away is still held: the image that holds it goes.
        const auto foreign = foreignObjects();
        if (foreign.empty())
            return;
        if (again) {
            std::fprintf(stderr, "cannot start without code from outside the install and the system's library folders: %s\n",
                         foreign.front().c_str());
            ::_exit(70);
        }
        kept.push_back(std::string(startedAgain) + "=1");
    }
    // These point into the strings of `kept`, which must not change between here and execve.
    std::vector<char*> pointers;
    for (auto& entry : kept)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    // The very file that runs now, whatever became of its name.
    ::execve("/proc/self/exe", argv, pointers.data());
    // Reached only when execve failed, as a successful call does not return.
    std::fprintf(stderr, "cannot start without the code the environment names (LD_PRELOAD and the like): %s\n",
                 std::strerror(errno));
    ::_exit(70);
}

bool namesPluginFolder(std::string_view argument)
{
    // Qt reads "--name" as "-name".
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    return argument == "-platformpluginpath";
}

// Compacts the array in place, `kept` never running ahead of `i`. {"desk", "-platformpluginpath",
// "/x", "-v"} becomes {"desk", "-v"} and gives 2. The first argument is the program's name and is
// not examined.
int withoutPluginFolders(int argc, char** argv)
{
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        if (!namesPluginFolder(argv[i])) {
            argv[kept++] = argv[i];
            continue;
        }
        const char* option = argv[i];
        // The value is consumed with its option, whatever it looks like. An option at the very end
        // has none and is reported with an empty one.
        const char* folder = i + 1 < argc ? argv[++i] : "";
        std::fprintf(stderr, "ignored %s %s: an installed Pelorin Desk takes Qt's plugins only from Qt's own folders\n",
                     option, folder);
    }
    // Clears the leftover slots, so the list also ends at a null pointer for code that ignores the
    // count.
    for (int i = kept; i < argc; ++i)
        argv[i] = nullptr;
    return kept;
}

// execve sets the dumpable flag anew, so this belongs after the start check; set earlier, it would
// be lost with the old image.
void keepOthersOutIfInstalled()
{
    if (runsFromInstall() && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "cannot keep other programs out of this one's memory: %s\n", std::strerror(errno));
        ::_exit(70);
    }
}

int withoutPluginFoldersIfInstalled(int argc, char** argv)
{
    return runsFromInstall() ? withoutPluginFolders(argc, argv) : argc;
}

} // namespace pelorin::InstalledEnvironment
