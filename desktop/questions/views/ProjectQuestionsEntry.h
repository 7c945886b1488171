#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class QAbstractButton;

namespace pelorin {

class DesktopServices;
class PelorinText;

// The questions sheet's link to the selected computer's questions website: a button that opens
// it in the owner's browser, and a line naming where it leads. The desk does no network work
// for it.
class ProjectQuestionsEntry : public QWidget {
    Q_OBJECT
public:
    ProjectQuestionsEntry(QUrl url, std::shared_ptr<DesktopServices> services, QWidget* parent = nullptr);

    void setUrl(QUrl url);
    const QUrl& url() const { return url_; }
    QAbstractButton* openButton() const { return open_; }
    PelorinText* captionText() const { return caption_; }

    // "Open your questions website. Opens <host> in your browser.", with the whole address when
    // it has no host.
    static QString caption(const QUrl& url);

private:
    QUrl url_;
    std::shared_ptr<DesktopServices> services_;
    QAbstractButton* open_;
    PelorinText* caption_;
};

} // namespace pelorin
