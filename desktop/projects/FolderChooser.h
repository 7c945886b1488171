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
    // The same, opened on `startFolder` and confirmed with `acceptLabel`.
    virtual std::optional<QString> chooseFolderFrom(QWidget* parent, const QString& startFolder,
                                                    const QString& acceptLabel)
    {
        Q_UNUSED(startFolder);
        Q_UNUSED(acceptLabel);
        return chooseFolder(parent);
    }
};

// The folder dialog: folders only, one at a time, confirmed with "Add Project", holding the
// whole app until it closes.
class FileDialogFolderChooser : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget* parent) override;
    std::optional<QString> chooseFolderFrom(QWidget* parent, const QString& startFolder,
                                            const QString& acceptLabel) override;
};

} // namespace pelorin
