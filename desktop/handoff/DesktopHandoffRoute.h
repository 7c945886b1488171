#pragma once

#include "client/models/RuntimeIdentity.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace pelorin {

// What the owner's phone was showing, handed over to the desk: a question, a runtime session or
// a project on one computer. Every way of making one validates it; there is no other.
//
// At least one of projectSlug, decisionID and session is present. Every present text (the
// session's four included) is not blank, has at most 512 characters and no control or format
// character. The session's hostId is the canonical upper-case text of hostID.
class DesktopHandoffRoute {
public:
    static constexpr QLatin1StringView activityType{"com.lindqvale.vantra.continue-work"};
    static constexpr qsizetype maximumTextLength = 512;

    // The seven keys both forms carry.
    static const QStringList& keys();

    // A continued activity: its type must match exactly and it must carry user info.
    static std::optional<DesktopHandoffRoute> fromUserActivity(const QString& type,
                                                               const std::optional<QVariantMap>& userInfo);
    // A link vantra://open?hostId=…; no user, password, port, path or fragment, and no
    // recognised key twice.
    static std::optional<DesktopHandoffRoute> fromUrl(const QString& link);
    // Values must be text; entries under other keys are ignored. Values are kept as they came.
    static std::optional<DesktopHandoffRoute> fromUserInfo(const QVariantMap& userInfo);
    // The validating constructor the others end in.
    static std::optional<DesktopHandoffRoute> make(const QUuid& hostID, const std::optional<QString>& projectSlug,
                                                   const std::optional<QString>& decisionID,
                                                   const std::optional<QString>& revision,
                                                   const std::optional<RuntimeIdentity>& session);

    // Not blank once white space is trimmed, at most 512 user-perceived characters, no
    // character of the categories Cc and Cf.
    static bool acceptsText(const QString& text);

    const QUuid& hostID() const { return hostID_; }
    const std::optional<QString>& projectSlug() const { return projectSlug_; }
    const std::optional<QString>& decisionID() const { return decisionID_; }
    const std::optional<QString>& revision() const { return revision_; }
    const std::optional<RuntimeIdentity>& session() const { return session_; }

    bool operator==(const DesktopHandoffRoute&) const = default;

private:
    DesktopHandoffRoute() = default;

    QUuid hostID_;
    std::optional<QString> projectSlug_;
    std::optional<QString> decisionID_;
    std::optional<QString> revision_;
    std::optional<RuntimeIdentity> session_;
};

} // namespace pelorin
