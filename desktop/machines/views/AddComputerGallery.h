#pragma once

#include "client/models/ComputeHost.h"
#include "design/gallery/Gallery.h"
#include "desktop/machines/AddComputerForm.h"

#include <QJsonObject>

#include <memory>
#include <vector>

namespace pelorin::gallery {

// A registered computer, as a gateway answers a registration; `members` replace the defaults.
ComputeHost addComputerSample(const QJsonObject& members = {});
// The fields a sample computer was typed with.
AddComputerFields addComputerSampleFields();
// A sheet over the sample computer of the offline fixture, which no request ever reaches.
std::shared_ptr<AddComputerForm> addComputerSampleForm(std::optional<ComputeHost> created, AddComputerFields fields,
                                                       bool editing, std::optional<QString> message = std::nullopt,
                                                       AddComputerForm::MessageKind kind =
                                                           AddComputerForm::MessageKind::error);

// The add-computer sheet: typing a new computer, the receipt of an unchecked one, a checked Linux
// computer, the failure notice, and the question before typing is thrown away.
std::vector<GalleryEntry> addComputerGallery();

} // namespace pelorin::gallery
