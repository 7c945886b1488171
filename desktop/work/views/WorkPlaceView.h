#pragma once

#include "desktop/portfolio/DeskPortfolioWork.h"

#include "desktop/work/views/WorkPlaceContent.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin {

class DeskPortfolioWork;

// The Work place as a desk window places it: the content over the desk's one portfolio host,
// whose polling and recovery run while this place is the window's place (also behind the
// terminals, where the polling's key pauses it).
class WorkPlaceView : public QWidget {
    Q_OBJECT
public:
    using LocalHostID = std::function<std::optional<QUuid>()>;

    WorkPlaceView(DeskWorkSite& coordinator, LocalHostID localHostID,
                  WorkPlaceContent::FindWait findWait = {}, QWidget* parent = nullptr);
    ~WorkPlaceView() override;

    WorkPlaceContent* content() const { return content_; }
    DeskPortfolioWork* portfolio() const { return portfolio_; }
    // The desk's portfolio host, made to follow the desk (paired computers, terminal, windows,
    // connections) the first time any view asks; none when the desk has none.
    static DeskPortfolioWork* portfolioOf(DeskWorkSite& coordinator);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    DeskSitePointer<DeskWorkSite> coordinator_;
    QPointer<DeskPortfolioWork> portfolio_;
    WorkPlaceContent* content_;
    bool on_ = false;
};

} // namespace pelorin
