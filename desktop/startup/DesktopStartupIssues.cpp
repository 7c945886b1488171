/*
 * Finds the issue for a failed run by throwing the exception again and catching it by type.
 */
#include "desktop/startup/DesktopStartupIssues.h"

#include "desktop/startup/DesktopStorageMigrationError.h"

namespace pelorin {

DesktopStartupIssue startupIssueFor(std::exception_ptr error)
{
    using Error = DesktopStorageMigrationError;
    try {
        // `error` must not be null: rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (DesktopStartupIssue issue) {
        return issue;
    } catch (Error e) {
        switch (e) {
        case Error::corruptData:
        case Error::destinationMissing: return DesktopStartupIssue::invalidStorage;
        case Error::conflict: return DesktopStartupIssue::storageConflict;
        case Error::operationMismatch:
        case Error::legacyChanged: return DesktopStartupIssue::storageChanged;
        case Error::unsafeStorage:
        case Error::storageUnavailable:
        case Error::busy: return DesktopStartupIssue::storageUnavailable;
        }
    } catch (...) {
    }
    // Reached by exceptions of other types and by an error value that no case of the switch names.
    return DesktopStartupIssue::storageUnavailable;
}

} // namespace pelorin
