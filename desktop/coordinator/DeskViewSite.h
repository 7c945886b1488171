#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace pelorin {

// What a view holds of the desk: a site of its own (DeskRoutingSite, DeskAutomationSite …) that
// names only what it reads and may ask, never the whole coordinator, which answers every site.
// Each site gives the desk's changes to follow and its end.
class DeskViewSite {
public:
    // Calls `changed` after every change the desk publishes, while the desk and `receiver` live.
    virtual void followChanges(QObject* receiver, std::function<void()> changed) = 0;
    // The desk's own object: the site ends when it goes.
    virtual QObject& deskObject() = 0;

protected:
    ~DeskViewSite() = default;
};

// A site held as a QPointer holds its object: empty once the desk is gone, so a view or a task
// that outlives the desk asks nothing of it.
template <class Site>
class DeskSitePointer {
public:
    DeskSitePointer() = default;
    DeskSitePointer(Site& site) : desk_(&site.deskObject()), site_(&site) {}
    // None stays empty.
    DeskSitePointer(Site* site) : desk_(site ? &site->deskObject() : nullptr), site_(site) {}

    Site* get() const { return desk_ ? site_ : nullptr; }
    Site* operator->() const { return get(); }
    Site& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> desk_;
    Site* site_ = nullptr;
};

} // namespace pelorin
