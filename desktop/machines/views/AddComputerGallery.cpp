/*
 * Builds sample states of the add-computer sheet for the gallery, using the real view and form
 * over made-up data. A sample record and a matching set of typed fields feed a form preset to one
 * moment of the flow, and a sheet is wrapped around that form. Each gallery state is a function
 * that builds a new widget when called, while the clock and transport hub behind the forms are
 * shared by all of them.
 */
#include "desktop/machines/views/AddComputerGallery.h"

#include "client/core/Codec.h"
#include "client/core/async/RealClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/machines/views/AddComputerView.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

// The result is unwrapped without a check, so the replacing members must still leave a record that
// decodes.
ComputeHost addComputerSample(const QJsonObject& members)
{
    // The key is taken from the sample fields, so the record and the typed entry can't drift
    // apart.
    QJsonObject record{
        {"id", "6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"},
        {"revision", 1},
        {"label", "Build box"},
        {"aliases", QJsonArray{"build-box"}},
        {"platform", "linux"},
        {"machineClass", "server"},
        {"disposition", QJsonObject{{"kind", "reserved"}, {"reason", "Pending verification"}}},
        {"capacity", QJsonObject{}},
        {"capabilities", QJsonArray{}},
        {"connections", QJsonArray{QJsonObject{{"transport", "ssh"}, {"reference", "build-box"}}}},
        {"identity", QJsonObject{{"algorithm", "ssh-ed25519"},
                                 {"publicKey", addComputerSampleFields().publicKey},
                                 {"fingerprint", "SHA256:q2b0mZ7kPp1yQ3cR5sT8uV0wX2yZ4aB6cD8eF0gH1iJ"}}},
        {"observations", QJsonObject{}},
        {"readiness", QJsonObject{{"eligible", false}, {"reasons", QJsonArray{"reserved:pending_verification"}}}},
    };
    // Replacement is by whole top-level member, not a deep merge: passing an "identity" with just
    // "verifiedAt" would lose the key and fingerprint.
    for (auto it = members.begin(); it != members.end(); ++it)
        record[it.key()] = it.value();
    return decodeJson<ComputeHost>(QJsonDocument(record).toJson()).value();
}

// Label, alias, platform and class repeat the values of the sample record; change them in both
// places.
AddComputerFields addComputerSampleFields()
{
    AddComputerFields fields;
    fields.label = u"Build box"_s;
    fields.sshAlias = u"build-box"_s;
    fields.tailscaleReference = u"build-box.tail4c2e.ts.net"_s;
    fields.publicKey = u"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKk7Zx0m1Qp8r3Vt6Yb2Wc9Ue4Ns5Ho1Lj0Ag7Fd2Se3"_s;
    fields.platform = u"linux"_s;
    fields.machineClass = u"server"_s;
    return fields;
}

std::shared_ptr<AddComputerForm> addComputerSampleForm(std::optional<ComputeHost> created, AddComputerFields fields,
                                                       bool editing, std::optional<QString> message,
                                                       AddComputerForm::MessageKind kind)
{
    // The sample computer's transport: refused by the hub, and never asked anyway.
    static RealMonotonicClock clock;
    // Static, so both outlive each form made here. The clock is declared first and is therefore
    // destroyed after the hub that was built from it.
    static MacGatewayTransportHub hub(clock);
    // The callbacks are inert: one answers true each time, the other does nothing.
    AddComputerForm::Inputs inputs{Host::demo(), QString(), hub.dataTransport(Host::demo()), std::move(created),
                                   [] { return true; }, [] {}};
    return AddComputerForm::shown(std::move(inputs), std::move(fields), editing, std::move(message), kind);
}

namespace {

// The sheet at the height its window gives it, tall enough that nothing scrolls.
QWidget* addComputerSheet(std::shared_ptr<AddComputerForm> form, int height = 560)
{
    // Created without a parent, so whoever receives the widget has to own it.
    auto* view = new AddComputerView(std::move(form));
    view->setMinimumHeight(height);
    return view;
}

} // namespace

std::vector<GalleryEntry> addComputerGallery()
{
    // Repeats the complete identity because it replaces the default one; the additions are the
    // "verifiedAt" time and revision 2.
    const QJsonObject checked{{"identity", QJsonObject{{"algorithm", "ssh-ed25519"},
                                                       {"publicKey", addComputerSampleFields().publicKey},
                                                       {"verifiedAt", "2026-12-18T08:40:00Z"},
                                                       {"fingerprint", "SHA256:q2b0mZ7kPp1yQ3cR5sT8uV0wX2yZ4aB6cD8eF0gH1iJ"}}},
                              {"revision", 2}};
    return {GalleryEntry{
        u"AddComputer"_s,
        {
            {u"entry"_s, [] { return addComputerSheet(addComputerSampleForm(std::nullopt, addComputerSampleFields(), false)); },
             560},
            {u"unverifiedReceipt"_s,
             [] { return addComputerSheet(addComputerSampleForm(addComputerSample(), addComputerSampleFields(), false)); },
             560},
            {u"verifiedLinux"_s,
             [checked] {
                 // The record is captured by copy, since this function has returned by the time
                 // the gallery calls the builder.
                 return addComputerSheet(addComputerSampleForm(addComputerSample(checked), addComputerSampleFields(), false,
                                                               AddComputerForm::measureRecorded(),
                                                               AddComputerForm::MessageKind::info));
             },
             560},
            {u"notice"_s,
             [] {
                 // Raises the sheet's minimum height from the usual 560 to 680, as the notice
                 // takes room below the entry fields.
                 return addComputerSheet(addComputerSampleForm(std::nullopt, addComputerSampleFields(), false,
                                                               AddComputerForm::saveFailure()),
                                         680);
             },
             560},
            // The question as the sheet's window shows it, drawn in place.
            {u"discardDialog"_s,
             [] {
                 QMessageBox* dialog = AddComputerView::makeDiscardDialog(nullptr);
                 // Plain widget flags replace the dialog's window flags, so it can be embedded in
                 // the gallery instead of opening as its own window.
                 dialog->setWindowFlags(Qt::Widget);
                 return static_cast<QWidget*>(dialog);
             },
             420},
        }}};
}

} // namespace pelorin::gallery
