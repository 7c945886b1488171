#include "desktop/conversation/MainOwnerClassification.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

const QString receipt = QStringLiteral("7F3C2A10-5B4D-4E6F-8A9B-0C1D2E3F4A5B");

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

// Any assistant message against the prompts of every version: shown raw, or replaced by the
// reply it carries and nothing else. Any owner message survives its own prompt unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace C = pelorin::MainOwnerClassification;
    const QString text = QString::fromUtf8(QByteArrayView(data, qsizetype(size)));
    for (const auto& build : {C::prompt, C::promptV3, C::promptV2}) {
        const QString prompt = build(receipt, text, std::nullopt, {});
        const pelorin::MainOwnerDisplayEvidence evidence{receipt, prompt, QStringLiteral("t1"), QStringLiteral("t1"),
                                                         QStringLiteral("g"), QStringLiteral("g")};
        require(C::display(prompt, pelorin::LeadMessageRole::user, evidence) == text);
        const QString shown = C::display(text, pelorin::LeadMessageRole::assistant, evidence);
        if (shown != text)
            require(QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("reply")).toString() == shown);
    }
    return 0;
}
