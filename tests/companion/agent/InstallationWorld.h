#pragma once

// A published installation laid out in a fixture home, for the tests of the installation's
// records, files and rotation chain. Everything here runs inside a fixture child, as the user.

#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayInitializationChain.h"
#include "companion/agent/LocalGatewayInitializationRecords.h"

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::test {

using Init = LocalGatewayInitialization;

// A transfer whose owner still says yes at every ask.
inline const Init::StillAuthorized always = [] { return true; };

inline std::string failureText(CompanionFailure failure) { return std::string(wireName(failure)); }

template <class T>
std::string initOutcome(const Init::Result<T>& result)
{
    return result ? std::string("ok") : failureText(result.error());
}

// What a fixture child returned, or "child failed: " and its output when it did not return.
inline std::string childOutput(const JournalFixture::Outcome& outcome)
{
    return outcome.returned() ? outcome.output : "child failed: " + outcome.output;
}

inline Init::Identity identityAt(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    return Init::Identity::of(status);
}

// A token of 64 hexadecimal digits made of one repeated digit.
inline std::string tokenOf(char digit) { return std::string(64, digit); }

inline constexpr const char* sampleHost = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

struct InstallationPaths {
    std::string home;
    std::string tessary() const { return home + "/.tessary"; }
    std::string root() const { return tessary() + "/vantra"; }
    std::string reservation() const { return tessary() + "/.vantra-initialization"; }
    std::string token() const { return root() + "/token"; }
    std::string host() const { return root() + "/session-runtime/host-id"; }
    std::string chain() const { return reservation() + "/credential-rotations.json"; }
};

// The description of a file as the receipt keeps it.
inline Init::SavedFile savedAt(const std::string& folder, const std::string& name)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto file = Init::read(fd, name, Init::recordLimit);
    ::close(fd);
    if (!file || !*file)
        throw std::runtime_error("cannot read " + folder + "/" + name);
    return Init::savedFile(**file);
}

inline std::string fileText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<absent>";
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

inline void appendToFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot append to " + path);
}

// The gateway's own way of changing the token: a new file renamed over the old one.
inline void replaceToken(const InstallationPaths& paths, const std::string& text)
{
    const std::string fresh = paths.root() + "/token.fresh";
    makeFile(fresh, 0600, text);
    if (::rename(fresh.c_str(), paths.token().c_str()) != 0)
        throw std::runtime_error("cannot replace the token");
}

// Lays out home, reservation and receipt as a finished first-time initialization leaves them
// (with `adopted`, as an adoption does) and returns the receipt's bytes.
inline std::string publishInstallation(const InstallationPaths& paths, const std::string& token,
                                       std::optional<std::string> adopted = std::nullopt)
{
    makeFolder(paths.tessary());
    makeFolder(paths.root());
    makeFolder(paths.root() + "/session-runtime");
    makeFolder(paths.root() + "/local-tls");
    makeFolder(paths.reservation());
    makeFile(paths.token(), 0600, token);
    makeFile(paths.host(), 0600, sampleHost);
    makeFile(paths.reservation() + "/admission.lock");

    Init::Intent intent;
    intent.operationID = *Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    intent.home = paths.home;
    intent.parents = {identityAt("/"), identityAt(paths.tessary())};
    intent.reservation = identityAt(paths.reservation());
    intent.lock = identityAt(paths.reservation() + "/admission.lock");
    const std::string intentBytes = *Init::encode(intent, Init::recordLimit);

    Init::Layout layout;
    layout.intentDigest = Init::digest(intentBytes);
    layout.root = identityAt(paths.root());
    layout.runtime = identityAt(paths.root() + "/session-runtime");
    layout.tls = identityAt(paths.root() + "/local-tls");

    Init::Receipt receipt;
    receipt.operationID = intent.operationID;
    receipt.intentDigest = layout.intentDigest;
    receipt.layout = layout;
    receipt.token = savedAt(paths.root(), "token");
    receipt.host = savedAt(paths.root() + "/session-runtime", "host-id");
    receipt.adoptedCredentialSHA256 = std::move(adopted);
    const std::string receiptBytes = *Init::encode(receipt, Init::recordLimit);

    makeFile(paths.reservation() + "/intent.json", 0600, intentBytes);
    makeFile(paths.reservation() + "/layout.json", 0600, *Init::encode(layout, Init::recordLimit));
    makeFile(paths.reservation() + "/receipt.json", 0600, receiptBytes);
    makeFile(paths.root() + "/initialization.json", 0600, receiptBytes);
    return receiptBytes;
}

// Ends the process at the n-th checkpoint or flush, counted together, before that flush.
inline Init crashingInit(const InstallationPaths& paths, int n, int* counted = nullptr)
{
    auto count = std::make_shared<int>(0);
    const auto step = [count, n, counted] {
        ++*count;
        if (counted)
            *counted = *count;
        if (*count == n)
            ::_exit(JournalFixture::crashExit);
    };
    return Init(
        LocalGatewayState{paths.home},
        [step](const Init::Checkpoint&) -> Init::Result<Init::Done> {
            step();
            return Init::Done{};
        },
        [step](int fd) {
            step();
            return ::fsync(fd);
        });
}

} // namespace pelorin::test
