/*
 * Asks for one folder through a modal dialog and returns its cleaned absolute path, or nothing.
 */
#include "desktop/projects/FolderChooser.h"

#include <QDir>
#include <QFileDialog>

namespace pelorin {

std::optional<QString> FileDialogFolderChooser::chooseFolder(QWidget* parent)
{
    return chooseFolderFrom(parent, {}, QStringLiteral("Add Project"));
}

std::optional<QString> FileDialogFolderChooser::chooseFolderFrom(QWidget* parent, const QString& startFolder,
                                                                 const QString& acceptLabel)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (!startFolder.isEmpty())
        dialog.setDirectory(startFolder);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog without a path counts as a cancel; QDir would take an empty string for
    // the current directory.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    // Cleaning drops a trailing "/", so "/home/a/site/" becomes "/home/a/site", while the root
    // stays "/".
    return QDir::cleanPath(QDir(chosen.first()).absolutePath());
}

} // namespace pelorin
