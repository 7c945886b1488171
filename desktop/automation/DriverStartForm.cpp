#include "desktop/automation/DriverStartForm.h"

#include "client/store/DriverRuntimeStore.h"

namespace pelorin {

DriverStartForm::DriverStartForm(DriverRuntimeStore& store, WallClock& clock,
                                 DriverControlPresentation::TagSource tag, QObject* parent)
    : QObject(parent), store_(&store), clock_(clock), tag_(std::move(tag)),
      slot_(DriverControlPresentation::DraftSlot::of(store.host()))
{
}

std::optional<DriverRuntimeOptions::Profile> DriverStartForm::selectedProfile() const { return std::nullopt; }
QString DriverStartForm::taskName() const { return {}; }
std::optional<QString> DriverStartForm::validationMessage() const { return std::nullopt; }
std::optional<SavedRuntimeOperation> DriverStartForm::acknowledgedStart() const { return std::nullopt; }
std::optional<QString> DriverStartForm::outcome() const { return localOutcome_; }
bool DriverStartForm::canSubmit() const { return false; }
void DriverStartForm::select(const QString&, const QString&) {}
void DriverStartForm::save() {}
void DriverStartForm::setTaskName(const QString&) {}
void DriverStartForm::setPrompt(const QString&) {}
void DriverStartForm::setSourceRunID(const std::optional<QString>&) {}
void DriverStartForm::startAnotherTask() {}
QCoro::Task<std::optional<QString>> DriverStartForm::submit() { co_return std::nullopt; }
QDateTime DriverStartForm::now() const { return {}; }
QString DriverStartForm::draftKey(const QString&, const QString&) const { return {}; }
DriverRunDraft DriverStartForm::savedOrFresh(const QString& project, const QString& profile) const
{
    return {project, profile, {}, {}, std::nullopt};
}

} // namespace pelorin
