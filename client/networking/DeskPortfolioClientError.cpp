/*
 * Maps each error case to one fixed sentence through a single switch; only `http` also looks at
 * the status. The texts are literals, so neither the status number nor any server text reaches the
 * owner.
 */
#include "client/networking/DeskPortfolioClientError.h"

namespace pelorin {

QString DeskPortfolioClientError::message() const
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a case added to `Kind` without a sentence.
    switch (kind) {
    case Kind::http:
        // 401 and 403 both advise pairing again; any other status, such as 500, falls through to
        // the general sentence below.
        if (status == 401 || status == 403)
            return QStringLiteral("The computer refused access. Pair this computer again.");
        return QStringLiteral("The computer could not complete the read. Try again; if this keeps happening, "
                              "update Pelorin Desk on that computer.");
    case Kind::unavailable:
        return QStringLiteral("The computer could not be reached.");
    case Kind::missingToken:
        return QStringLiteral("No saved access token for this computer. Nothing was read.");
    case Kind::deskUnconfigured:
        return QStringLiteral("Owner controls are not configured on this computer. Configure Desk access there "
                              "before trying again.");
    case Kind::brackwellNotInstalled:
        return QStringLiteral("This computer has no project board.");
    case Kind::decode:
        return QStringLiteral("The computer returned a document Desk could not read.");
    case Kind::tooLarge:
        return QStringLiteral("The computer’s document exceeded the 1 MB read limit.");
    case Kind::verificationRequired:
        return QStringLiteral("Verify this computer through Pelorin Desk setup before connecting to its "
                              "background service.");
    case Kind::secureAddressRequired:
        return QStringLiteral("Use this computer’s HTTPS address to connect securely.");
    case Kind::cancelled:
        return QString();
    }
    // Reached only if `kind` holds a value outside its enumerators, so that every path returns a
    // string.
    return QStringLiteral("The computer could not be reached.");
}

} // namespace pelorin
