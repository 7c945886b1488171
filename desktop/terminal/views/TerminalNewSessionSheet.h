#pragma once

#include "desktop/terminal/TerminalWorkspaceValues.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace pelorin {

class FolderChooser;
class TerminalWorkspaceStore;

// Where a new session goes, taken from the request's mode.
struct TerminalNewSessionTarget {
    std::optional<QUuid> tabID;
    std::optional<TerminalSplitDirection> direction;

    bool operator==(const TerminalNewSessionTarget&) const = default;

    static TerminalNewSessionTarget of(const TerminalNewSessionRequest::Mode& mode);
};

// The sheet in which the owner names a new durable session and picks its start folder. Both
// texts go to the store exactly as typed; the sheet closes once the store has answered, whatever
// it answered, and shows no error of its own (the store's status notice does).
class TerminalNewSessionSheet : public QDialog {
    Q_OBJECT

public:
    TerminalNewSessionSheet(TerminalWorkspaceStore& store, TerminalNewSessionRequest request, FolderChooser& folders,
                            QWidget* parent = nullptr);

    const TerminalNewSessionRequest& request() const { return request_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* directoryField() const { return directory_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* createButton() const { return create_; }

    // Reads the store's gate again.
    void refresh();
    void browse();
    void create();

    static QString heading(const TerminalNewSessionRequest::Mode& mode);
    // "~" and a leading "~/" stand for the home folder; nothing else is expanded.
    static QString expandedPath(const QString& directory, const QString& home);
    // Whether the path names a folder (through links); a missing path or a file does not.
    static bool directoryExists(const QString& directory, const QString& home);

private:
    TerminalWorkspaceStore& store_;
    TerminalNewSessionRequest request_;
    FolderChooser& folders_;
    QLineEdit* title_;
    QLineEdit* directory_;
    QPushButton* browse_;
    QPushButton* cancel_;
    QPushButton* create_;
};

} // namespace pelorin
