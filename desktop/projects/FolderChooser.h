#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace pelorin {

// Asks the owner for one folder. The live one is the desktop's folder dialog; tests replace it.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder's absolute path, without a trailing "/"; none when the owner cancels.
    virtual std::optional<QString> chooseFolder(QWidget* parent) = 0;
};

// The folder dialog: folders only, one at a time, confirmed with "Add Project", holding the
// whole app until it closes.
class FileDialogFolderChooser : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget* parent) override;
};

} // namespace pelorin
