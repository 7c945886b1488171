/*
 * Supplies the gallery with sample pictures of the status block. Each name comes with a function,
 * so a view is built only when its picture is asked for.
 */
#include "desktop/questions/views/QuestionAlertsStatusGallery.h"

#include "desktop/questions/QuestionAlertsStatusModel.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"

namespace pelorin::gallery {
namespace {

// A model without a reader keeps the state drawn here.
QWidget* statusPicture(QuestionAlertsStatus status, std::optional<QString> title)
{
    // The view first draws what its model reports; setState() below then replaces that with the
    // sample state. The title goes into both, since an update from the model would be made with
    // the view's own title.
    auto* view = new QuestionAlertsStatusView(title, QStringLiteral("questions.notifications"),
                                              std::make_unique<QuestionAlertsStatusModel>(nullptr, nullptr));
    view->setState(QuestionAlertsStatusState::make(status, title));
    return view;
}

} // namespace

std::vector<GalleryEntry> questionAlertsStatusGallery()
{
    return {
        {QStringLiteral("QuestionAlertsStatus"),
         {{QStringLiteral("allowed"), [] { return statusPicture(QuestionAlertsStatus::allowed, std::nullopt); }},
          {QStringLiteral("turnedOff"), [] { return statusPicture(QuestionAlertsStatus::turnedOff, std::nullopt); }},
          {QStringLiteral("notAskedYet"),
           [] { return statusPicture(QuestionAlertsStatus::notAskedYet, std::nullopt); }},
          {QStringLiteral("allowedButHidden"),
           [] { return statusPicture(QuestionAlertsStatus::allowedButHidden, std::nullopt); }},
          {QStringLiteral("titled"),
           [] { return statusPicture(QuestionAlertsStatus::allowed, QStringLiteral("Notifications")); }}}},
    };
}

} // namespace pelorin::gallery
