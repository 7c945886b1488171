#include "companion/protocol/linux/InstalledEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

} // namespace

bool namesLoadedCode(std::string_view entry)
{
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    return name.starts_with("LD_") || std::find(codeNames.begin(), codeNames.end(), name) != codeNames.end();
}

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
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    std::string manifest(exe, static_cast<std::size_t>(n));
    manifest.resize(manifest.rfind('/') + 1);
    manifest += "release-manifest.json";
    struct stat st {};
    return ::lstat(manifest.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void startCleanIfInstalled(char** argv)
{
    bool named = false;
    for (auto entry = environ; entry && *entry && !named; ++entry)
        named = namesLoadedCode(*entry);
    if (!named || !runsFromInstall())
        return;
    std::vector<std::string> kept = withoutLoadedCode(environ);
    std::vector<char*> pointers;
    for (auto& entry : kept)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    // The very file that runs now, whatever became of its name.
    ::execve("/proc/self/exe", argv, pointers.data());
    std::fprintf(stderr, "cannot start without the code the environment names (LD_PRELOAD and the like): %s\n",
                 std::strerror(errno));
    ::_exit(70);
}

} // namespace pelorin::InstalledEnvironment
