#pragma once

// A real account-setup store over the scripted computer and the real pending store on an
// in-memory file system, on virtual time, for the views' tests to press buttons against.

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"
#include "tests/desktop/accounts/MacAccountSetupStoreProbe.h"

#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace pelorin::account_setup_test {

// The clock goes first so that it is destroyed last: sleepers outlive nothing they belong to.
class ViewRig {
public:
    ViewRig()
    {
        store = std::make_unique<MacAccountSetupStore>(clock.wall(), clock.continuous(), std::chrono::seconds(2), 300,
                                                       pending, [this](const QUrl& url) {
                                                           opened.push_back(url);
                                                           return true;
                                                       });
        bind();
    }
    ~ViewRig()
    {
        fake->cancelWaiting();
        store.reset();
        clock.settle();
    }

    MacAccountSetupStore::Admission bind() { return store->bind(fake, sampleHost, [] { return true; }); }
    MacAccountSetupStoreProbe probe() { return MacAccountSetupStoreProbe(*store); }
    // Lets every task started by a press run to its end on virtual time.
    void settle() { clock.settle(); }

    VirtualClock clock;
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    std::shared_ptr<FakeMacAccountSetup> fake = std::make_shared<FakeMacAccountSetup>();
    std::vector<QUrl> opened;
    std::unique_ptr<MacAccountSetupStore> store;
};

} // namespace pelorin::account_setup_test
