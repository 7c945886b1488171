#pragma once

#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QString>

namespace pelorin {

// The private preferences of one fixture-mode run: named "desktop-fixture-" and a new upper-case
// UUID, shared with no earlier run and no other coordinator, and never written to disk.
class FixturePreferencesSuite : public InMemoryPreferencesStore {
public:
    FixturePreferencesSuite();

    const QString& name() const { return name_; }

private:
    QString name_;
};

} // namespace pelorin
