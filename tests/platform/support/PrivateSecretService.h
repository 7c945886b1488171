#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelorin::test {

// A Secret Service of the test program's own: a private session bus started with
// dbus-run-session and an unlocked gnome-keyring-daemon (secrets component only) whose HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR are in a fresh temporary folder. Started
// once per process, on first use; from then on the process's session bus is that bus.
//
// It ends with the process whatever way the process ends: the helper waits on a pipe that only
// this process holds open, then stops the bus and the keyring and removes the folder.
class PrivateSecretService {
public:
    static constexpr std::string_view keyringPassword = "pelorin-private-keyring";

    static PrivateSecretService& instance();

    bool started() const { return started_; }
    // Why it did not start, for the test's failure message.
    const std::string& problem() const { return problem_; }

    // The default collection, locked and unlocked the way the owner would, without a prompt.
    bool lockDefaultCollection();
    bool unlockDefaultCollection();
    // A new keyring daemon takes the service over from the running one, as after a restart, with
    // the same keyrings; true once it owns the service's name.
    bool restartKeyring();
    // The service goes away: the keyring daemon ends, and a stand-in of this process that
    // answers every call as one it does not know takes the name at once, so that the bus starts
    // no daemon in its place; true once the stand-in owns the name. restartKeyring() brings a
    // keyring back.
    bool stopKeyring();

    // What the stores cannot make or see themselves: an item of any bytes and content type, and
    // the number of items for one service and account.
    bool writeRawItem(const std::string& service, const std::string& account, std::string_view bytes,
                      const std::string& contentType);
    int itemCount(const std::string& service, const std::string& account);

private:
    PrivateSecretService();

    bool started_ = false;
    std::string problem_;
    std::vector<std::string> environment_;  // the keyring's, without the bus
    bool standingIn_ = false;                // the stand-in holds or waits for the service's name
};

// Base of tests that talk to the private Secret Service: fails the test when it could not be
// started, and leaves the default collection unlocked for the next test.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    PrivateSecretService& secretService() { return PrivateSecretService::instance(); }
    // An account of the test's own, so that tests sharing the process never see each other's items.
    std::string uniqueAccount(std::string_view purpose) const;
};

} // namespace pelorin::test
