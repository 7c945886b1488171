#pragma once

#include <QString>

#include <optional>

namespace pelorin {

class PreferencesStore;

// The owner's wish that the desk start its service at login, and the notes that keep the
// automatic start to one attempt per boot.
class LoginServicePreference {
public:
    static constexpr auto startAtLoginKey = "localService.startAtLogin";
    static constexpr auto lastAttemptBootKey = "localService.startAtLogin.lastAttemptBootSession";
    static constexpr auto lastAttemptReasonKey = "localService.startAtLogin.lastAttemptReason";

    explicit LoginServicePreference(PreferencesStore& defaults) : defaults_(&defaults) {}

    bool startAtLogin() const;
    void setStartAtLogin(bool on);

    // Notes the boot of an attempt; true only when it reached lasting storage and reads back.
    bool recordAttempt(const QString& boot);
    // The sentence of the attempt made in `boot`; none removes it.
    void recordAttemptReason(const std::optional<QString>& reason, const QString& boot);
    std::optional<QString> attemptReason(const QString& boot) const;
    std::optional<QString> lastAttemptBoot() const;

private:
    PreferencesStore* defaults_;
};

} // namespace pelorin
