#include "TestPackage.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::test {

namespace {

void makeFolders(const std::string& path)
{
    std::string built;
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        built = path.substr(0, slash);
        if (::mkdir(built.c_str(), 0755) == 0)
            ::chmod(built.c_str(), 0755);
        else if (errno != EEXIST)
            throw std::runtime_error("cannot make " + built);
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
}

} // namespace

TestPackage::TestPackage(std::string parent, std::string architecture)
    : arch(std::move(architecture)), root_(std::move(parent) + "/pelorin-desk")
{
    const std::string elf = launcher();
    files["runtime/bin/node"] = {elf, true};
    files["gateway/dist/index.js"] = {"console.log('gateway');\n", false};
    files["gateway/package.json"] = {"{\"type\":\"module\"}\n", false};
    files["gateway/node_modules/left-pad/index.js"] = {"module.exports = (s) => s;\n", false};
    files["hands/dist/index.js"] = {"console.log('hands');\n", false};
    // Programs differ from the node by a trailing note, which leaves them ELF.
    agent = elf + "agent";
    desktop = elf + "desktop";
}

void TestPackage::usePackageDouble()
{
    const std::string doubleFolder = PELORIN_PACKAGE_DOUBLE;
    files["gateway/dist/index.js"] = {slurp(doubleFolder + "/gateway/dist/index.js"), false};
    files["gateway/dist/local-owner-routes.js"] = {slurp(std::string(PELORIN_GATEWAY_DOUBLE) + "/local-owner-routes.js"),
                                                   false};
    // The package is CommonJS, as the double is written.
    files["gateway/package.json"] = {"{\"type\":\"commonjs\"}\n", false};
    const std::string hands = doubleFolder + "/hands/dist/index.js";
    if (::access(hands.c_str(), R_OK) == 0)
        files["hands/dist/index.js"] = {slurp(hands), false};
    agent = slurp(PELORIN_TEST_COMPANION_AGENT);
    // The system's node itself, not the launcher: the running gateway's executable must be the
    // package's node file.
    files["runtime/bin/node"] = {slurp(PELORIN_SYSTEM_NODE), true};
}

void TestPackage::addWorker(const std::string& sealText)
{
    files["gateway/dist/inventory/worker-reader-child.js"] = {"process.exit(0);\n", false};
    files["gateway/dist/worker-no-materialize"] = {launcher() + "worker", true};
    const std::string seal = sealText.empty()
        ? "{\n  \"schema\": 1,\n  \"platform\": \"linux\",\n  \"arch\": \"" + arch + "\",\n  \"sourceSha256\": \""
              + std::string(64, 'c') + "\",\n  \"binarySha256\": \"" + digest(files["gateway/dist/worker-no-materialize"].bytes)
              + "\"\n}\n"
        : sealText;
    files["gateway/dist/worker-no-materialize.json"] = {seal, false};
}

LocalGatewayPackageSelection::Manifest TestPackage::manifest() const
{
    LocalGatewayPackageSelection::Manifest manifest;
    manifest.arch = arch;
    manifest.dirty = false;
    manifest.distribution = "linux-embedded";
    manifest.nativeHelper = "bundled";
    manifest.nodeVersion = "v22.12.0";
    manifest.platform = "linux";
    manifest.schema = 1;
    manifest.sha = "0123456789abcdef0123456789abcdef01234567";
    manifest.sourceDigest = std::string(64, 'd');
    for (const auto& [path, file] : files)
        manifest.files[path] = {file.executable, digest(file.bytes), static_cast<std::int64_t>(file.bytes.size())};
    return manifest;
}

std::string TestPackage::canonicalManifest() const
{
    return *LocalGatewayPackageSelection::canonical(manifest());
}

std::map<std::string, std::pair<std::string, std::string>> TestPackage::releaseEntries() const
{
    const auto node = files.find("runtime/bin/node");
    return {
        {"com.lindqvale.vantra.desktop", {"VantraDesktop", digest(desktop)}},
        {"com.lindqvale.vantra.desktop.companion", {"PelorinCompanionAgent", digest(agent)}},
        {std::string(LocalGatewayPackageSelection::gatewayNodeIdentifier),
         {"node", digest(node == files.end() ? std::string() : node->second.bytes)}},
        {std::string(LocalGatewayPackageSelection::gatewayManifestIdentifier),
         {"companion-manifest.json", digest(manifestText.value_or(canonicalManifest()))}},
    };
}

std::string TestPackage::releaseText() const
{
    std::string text = "{\"programs\":{";
    bool first = true;
    for (const auto& [identifier, entry] : release.value_or(releaseEntries())) {
        text += (first ? "\"" : ",\"") + identifier + "\":{\"file\":\"" + entry.first + "\",\"sha256\":\""
                + entry.second + "\"}";
        first = false;
    }
    return text + "},\"schema\":1}";
}

void TestPackage::write() const
{
    makeFolders(root_ + "/bin");
    makeFolders(package());
    put(root_ + "/bin/VantraDesktop", desktop, 0755);
    put(agentPath(), agent, 0755);
    put(root_ + "/bin/release-manifest.json", releaseText(), 0644);
    for (const auto& [path, file] : files) {
        const std::string full = package() + "/" + path;
        makeFolders(full.substr(0, full.rfind('/')));
        put(full, file.bytes, file.executable ? 0755 : 0644);
    }
    put(package() + "/companion-manifest.json", manifestText.value_or(canonicalManifest()), 0644);
}

std::string TestPackage::launcher() { return slurp(PELORIN_TEST_NODE_LAUNCHER); }

std::string TestPackage::slurp(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0)
        throw std::runtime_error("cannot read " + path);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (!bytes.empty() && read_full(fd.get(), bytes.data(), bytes.size()) != ReadFull::complete)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void TestPackage::put(const std::string& path, const std::string& bytes, unsigned mode)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !write_all(fd.get(), bytes.data(), bytes.size()) || ::fchmod(fd.get(), mode) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::string TestPackage::digest(const std::string& bytes) { return Sha256::hexOf(bytes); }

} // namespace pelorin::test
