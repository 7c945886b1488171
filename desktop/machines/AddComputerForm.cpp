/*
 * Carries one add-or-edit computer sheet from typed fields to a record the gateway has confirmed.
 * save() reads access, writes the enrollment, reads access again and looks for the result in the
 * host list before created_ changes. verify() and measure() share check(), which hands the gateway
 * exchange to runComputeHostCheck. busy_ lets one such operation run at a time, and a failure
 * after the start goes through fail(). The texts and button rules are derived from created_,
 * editing_ and the record the sheet was opened with, and changed() tells the view to read them
 * again.
 */
#include "desktop/machines/AddComputerForm.h"

#include "desktop/machines/AddComputerAPI.h"
#include <algorithm>

namespace pelorin {

std::shared_ptr<AddComputerForm> AddComputerForm::make(Inputs inputs)
{
    return std::make_shared<AddComputerForm>(std::move(inputs));
}

// The record is taken out of the inputs before construction, so existing() is empty and title()
// says "Add computer" even though created_ is then filled in. Editing needs a record: asking for
// it without one leaves editing_ false, and the fields show anyway.
std::shared_ptr<AddComputerForm> AddComputerForm::shown(Inputs inputs, AddComputerFields fields, bool editing,
                                                        std::optional<QString> message, MessageKind kind)
{
    const std::optional<ComputeHost> created = inputs.existing;
    inputs.existing.reset();
    auto form = make(std::move(inputs));
    form->fields_ = std::move(fields);
    form->created_ = created;
    form->editing_ = editing && created;
    form->message_ = std::move(message);
    form->messageKind_ = kind;
    return form;
}

// inputs_ is declared first and so initialised first. The other members must read
// inputs_.existing, not the parameter, which has been moved from by then.
AddComputerForm::AddComputerForm(Inputs inputs)
    : inputs_(std::move(inputs)), fields_(AddComputerFields::saved(inputs_.existing)), created_(inputs_.existing),
      editing_(inputs_.existing.has_value())
{
}

void AddComputerForm::setFields(const AddComputerFields& fields)
{
    // Equal values emit nothing, so a view that writes its fields back on changed() does not start
    // a loop.
    if (fields == fields_)
        return;
    fields_ = fields;
    emit changed();
}

QString AddComputerForm::title() const
{
    // It follows what the sheet was opened for, so a computer just registered keeps "Add".
    return inputs_.existing ? QStringLiteral("Edit computer") : QStringLiteral("Add computer");
}

QString AddComputerForm::closeTitle() const
{
    return fieldsShowing() ? QStringLiteral("Cancel") : QStringLiteral("Done");
}

QString AddComputerForm::saveTitle() const
{
    return created_ ? QStringLiteral("Save enrollment details") : QStringLiteral("Save reserved computer");
}

bool AddComputerForm::verified() const { return created_ && created_->identity.verifiedAt; }

// For a label "Studio" and a reserved disposition the text begins "Studio is registered as
// reserved." before the identity is checked, and "Studio has a checked SSH identity and remains
// reserved." afterwards.
QString AddComputerForm::receiptSentence() const
{
    if (!created_)
        return {};
    const QString state = dispositionInSentence(*created_);
    if (!created_->identity.verifiedAt)
        return created_->label + QStringLiteral(" is registered as ") + state +
               QStringLiteral(". Registration does not establish SSH or Tailscale reachability.");
    return created_->label + QStringLiteral(" has a checked SSH identity and remains ") + state +
           QStringLiteral(". Tailscale reachability is still unobserved.");
}

// save() tests the same three conditions before it changes a record, so the two must be altered
// together or the edit button would open a form whose save does nothing.
bool AddComputerForm::canEditEnrollment() const
{
    return created_ && !created_->identity.verifiedAt && !created_->capacity.measured &&
           created_->disposition.kind != u"available";
}

QString AddComputerForm::checkedLine() const
{
    if (!created_)
        return {};
    return QStringLiteral("SSH host identity and remote user checked. The computer remains ") +
           dispositionInSentence(*created_) + QStringLiteral(" until other checks are completed.");
}

// Matches the precondition check() applies to a measurement: a Linux computer with a checked
// identity.
bool AddComputerForm::offersMeasure() const { return verified() && created_->platform == u"linux"; }

AddComputerForm::Closing AddComputerForm::close()
{
    // The comparison is with created_, not with the record the sheet was opened for, so after a
    // confirmed save the new record is the baseline.
    if (!AddComputerFields::needsDiscardConfirmation(fields_, created_, fieldsShowing()))
        return Closing::dismiss;
    confirmingDiscard_ = true;
    emit changed();
    return Closing::confirm;
}

void AddComputerForm::keepEditing()
{
    if (!confirmingDiscard_)
        return;
    confirmingDiscard_ = false;
    emit changed();
}

void AddComputerForm::editEnrollment()
{
    if (!created_ || editing_)
        return;
    editing_ = true;
    emit changed();
}

QString AddComputerForm::saveFailure()
{
    return QStringLiteral("The enrollment change could not be confirmed. Check owner access and the public host key, "
                          "then retry. The same request ID will be used.");
}

QString AddComputerForm::verifyFailure()
{
    return QStringLiteral("SSH verification was not confirmed. Check this computer’s SSH alias, pinned public key "
                          "and remote user, then retry. The computer stays reserved.");
}

QString AddComputerForm::measureFailure()
{
    return QStringLiteral("System measurement was not confirmed. Check the SSH alias, Linux tools and remote user, "
                          "then retry. Existing readings remain unchanged.");
}

QString AddComputerForm::measureRecorded()
{
    return QStringLiteral("Linux system measurements were recorded. Tailscale and scheduling readiness remain "
                          "separate checks.");
}

// The kind is set each time because a recorded measurement leaves it at info. Clearing busy_
// allows the retry, and the request identifiers are left alone so that the retry repeats the same
// one.
void AddComputerForm::fail(const QString& text)
{
    messageKind_ = MessageKind::error;
    message_ = text;
    busy_ = false;
    emit changed();
}

// The form is passed by value: the coroutine frame owns a share of it, which keeps it alive across
// every co_await even when the sheet has let go.
QCoro::Task<> AddComputerForm::save(std::shared_ptr<AddComputerForm> form)
{
    if (!form->current() || form->busy_ || !form->validInput())
        co_return;
    // Only a registered computer that nothing has checked yet may have its enrollment changed.
    if (const auto& created = form->created_;
        created && (created->identity.verifiedAt || created->capacity.measured ||
                    created->disposition.kind == u"available"))
        co_return;
    // Set before the first suspension, so a second save or check started while this one waits
    // returns at its first test.
    form->busy_ = true;
    form->message_.reset();
    emit form->changed();

    const AddComputerAPI api(form->inputs_.host, form->inputs_.token, form->inputs_.transport);
    auto firstRead = api.access();
    Expected<DeviceAccessReceipt, AddComputerFailure> first = co_await std::move(firstRead);
    // The context is asked again because it may have changed during the wait. The receipt is read
    // last, since it exists only when the call succeeded.
    if (!first || !form->current() || !isOwnerAccess(*first)) {
        form->fail(saveFailure());
        co_return;
    }

    // The fields stay editable meanwhile: the body takes them as they are now.
    const std::optional<ComputeHost> target = form->created_;
    // With a target the body changes that record through update(); without one, create() registers
    // a new computer. Both carry requestId_, which stays the same until a save is confirmed.
    QByteArray body = enrollmentBytes(form->fields_, form->requestId_, target);
    auto writing = target ? api.update(target->id, std::move(body)) : api.create(std::move(body));
    Expected<ComputeHost, AddComputerFailure> written = co_await std::move(writing);
    if (!written || !form->current()) {
        form->fail(saveFailure());
        co_return;
    }

    auto secondRead = api.access();
    Expected<DeviceAccessReceipt, AddComputerFailure> second = co_await std::move(secondRead);
    // The access must be the same before and after the write. A difference makes the save
    // unconfirmed even though the gateway answered it, and the retry goes out under the same
    // identifier.
    if (!second || *second != *first) {
        form->fail(saveFailure());
        co_return;
    }

    auto listing = api.hosts();
    Expected<ComputeInventoryResponse, AddComputerFailure> listed = co_await std::move(listing);
    const ComputeHost& reply = *written;
    // Identifier and revision must both match. If the reply says revision 4 and the list shows the
    // computer at 3 or 5, the save is not confirmed.
    const bool confirmed = listed && std::any_of(listed->hosts.begin(), listed->hosts.end(), [&](const ComputeHost& h) {
                               return h.id == reply.id && h.revision == reply.revision;
                           });
    if (!confirmed) {
        form->fail(saveFailure());
        co_return;
    }

    // This empties `written`, which `reply` refers to, so it has to come after the comparison with
    // the list.
    form->created_ = std::move(written).value();
    form->editing_ = false;
    // The next save is a different request and needs its own identifier.
    form->requestId_ = QUuid::createUuid();
    // The callback runs while busy_ is still set, so a save or check it starts on this form is
    // turned away.
    if (form->inputs_.onSaved)
        form->inputs_.onSaved();
    form->busy_ = false;
    emit form->changed();
}

QCoro::Task<> AddComputerForm::verify(std::shared_ptr<AddComputerForm> form)
{
    co_await check(std::move(form), ComputeHostCheck::verify);
}

QCoro::Task<> AddComputerForm::measure(std::shared_ptr<AddComputerForm> form)
{
    co_await check(std::move(form), ComputeHostCheck::measure);
}

// Preconditions that fail end the call silently; once busy_ is set, the outcome is either a
// confirmed record or a message from fail().
QCoro::Task<> AddComputerForm::check(std::shared_ptr<AddComputerForm> form, ComputeHostCheck kind)
{
    if (!form->current() || form->busy_ || !form->created_)
        co_return;
    const bool measuring = kind == ComputeHostCheck::measure;
    if (measuring && !(form->created_->platform == u"linux" && form->created_->identity.verifiedAt))
        co_return;
    form->busy_ = true;
    form->message_.reset();
    emit form->changed();

    const ComputeHost target = *form->created_;
    const QUuid requestId = measuring ? form->measureId_ : form->verifyId_;
    // The callbacks hold the form weakly and so do not extend its life. The `form` parameter in
    // this frame is what keeps it alive during the run.
    const std::weak_ptr<AddComputerForm> watched = form;
    std::function<bool()> current = [watched] {
        const auto held = watched.lock();
        return held && held->current();
    };
    AddComputerAPI api(form->inputs_.host, form->inputs_.token, form->inputs_.transport);
    auto running = runComputeHostCheck(std::move(api), kind, target.id, requestId, target.revision, current, current);
    std::optional<ComputeHost> confirmed = co_await std::move(running);
    // An empty result stands for a changed context, missing owner access, a failed call or a reply
    // that does not show the check, so a single message has to cover them all.
    if (!confirmed) {
        form->fail(measuring ? measureFailure() : verifyFailure());
        co_return;
    }

    form->created_ = std::move(confirmed);
    // Only a measurement leaves a message. After a verification message_ stays empty, and
    // checkedLine() and receiptSentence() speak from the new record.
    if (measuring) {
        form->measureId_ = QUuid::createUuid();
        form->messageKind_ = MessageKind::info;
        form->message_ = measureRecorded();
    }
    if (form->inputs_.onSaved)
        form->inputs_.onSaved();
    form->busy_ = false;
    emit form->changed();
}

} // namespace pelorin
