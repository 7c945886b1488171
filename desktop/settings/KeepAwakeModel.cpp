/*
 * Reads and changes the keep-awake setting through the gateway client and publishes the result
 * with changed(). saving_ is the shared guard: while a change is pending, refresh() and further
 * set() calls return at once, and a read that comes back meanwhile is dropped.
 */
#include "desktop/settings/KeepAwakeModel.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

KeepAwakeModel::KeepAwakeModel(Control control, QObject* parent) : QObject(parent), control_(std::move(control)) {}

QCoro::Task<> KeepAwakeModel::refresh()
{
    if (saving_)
        co_return;
    const std::shared_ptr<KeepAwakeControlling> client = control_ ? control_() : nullptr;
    // With no client the setting becomes unknown instead of keeping a value that can't be
    // confirmed.
    if (!client) {
        setting_.reset();
        emit changed();
        co_return;
    }
    const QPointer self(this);
    const Expected<KeepAwakeSetting, RavlinAPIError> read = co_await client->keepAwake();
    // A change that began while this read was under way has the last word.
    if (!self || saving_)
        co_return;
    if (!read) {
        fail(readProblem());
        co_return;
    }
    setting_ = *read;
    problem_.reset();
    emit changed();
}

QCoro::Task<> KeepAwakeModel::set(bool enabled)
{
    if (saving_)
        co_return;
    const std::shared_ptr<KeepAwakeControlling> client = control_ ? control_() : nullptr;
    // Returns without changed(), so a caller that already moved its switch has to redraw by
    // itself.
    if (!client)
        co_return;
    const QPointer self(this);
    saving_ = true;
    emit changed();
    const Expected<KeepAwakeSetting, RavlinAPIError> answer = co_await client->setKeepAwake(enabled);
    if (!self)
        co_return;
    // Cleared before either outcome is signalled, so listeners to changed() already see the change
    // as finished.
    saving_ = false;
    if (!answer) {
        fail(changeProblem());
        co_return;
    }
    // Stores the gateway's answer, not the requested value.
    setting_ = *answer;
    problem_.reset();
    emit changed();
}

// Leaves setting_ alone, so the last known value survives a failure. Two failures with the same
// text get tokens 1 and 2, which lets a listener tell them apart.
void KeepAwakeModel::fail(const QString& text)
{
    problem_ = text;
    ++announcementsSpoken_;
    problemAnnouncement_ = DeskAnnouncement{announcementsSpoken_, text};
    emit changed();
}

QString KeepAwakeModel::title()
{
    return u"Keep this computer awake while work is running"_s;
}

QString KeepAwakeModel::hint()
{
    return u"Keeps your iPhone able to reach this computer while a session is working or waiting for you."_s;
}

QString KeepAwakeModel::explanation()
{
    return u"While a session is working or waiting for you, this computer won\u2019t go to sleep on its own, so your "
           u"iPhone can still reach it. Closing the lid still puts it to sleep unless an external display is "
           u"attached."_s;
}

QString KeepAwakeModel::readProblem()
{
    return u"Couldn\u2019t read this setting. Check the connection, then try again."_s;
}

QString KeepAwakeModel::changeProblem()
{
    return u"This setting couldn\u2019t be changed. Check the connection, then try again."_s;
}

} // namespace pelorin
