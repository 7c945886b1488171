#pragma once

#include "design/PelorinAppearance.h"

#include <QObject>
#include <QString>

#include <optional>

namespace pelorin {

class PreferencesStore;

// The owner's stored appearance. One per app, shared by every window and every picker, so that a
// choice made in one window switches all of them at once. Nothing is written until the owner
// picks; a stored text that is not one of the three raw values is left as it is and reads as dark.
class AppearanceSetting : public QObject {
    Q_OBJECT
public:
    static constexpr const char* key = "pelorin.appearance";

    // The preferences must outlive the setting.
    explicit AppearanceSetting(PreferencesStore& preferences, QObject* parent = nullptr);

    // The stored text, if the key holds one.
    std::optional<QString> storedValue() const;
    PelorinAppearance appearance() const;

    // Stores the raw value of the choice and tells every user. The choice holds for this run
    // even when it could not be saved; the answer says whether it was.
    bool setAppearance(PelorinAppearance appearance);

signals:
    void changed();

private:
    PreferencesStore& preferences_;
};

} // namespace pelorin
