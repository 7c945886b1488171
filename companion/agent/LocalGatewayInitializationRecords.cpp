#include "companion/agent/LocalGatewayInitializationRecords.h"

#include <openssl/sha.h>

#include <unistd.h>

namespace pelorin {

LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state)
    : LocalGatewayInitialization(std::move(state), {}, {})
{
}

LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state, CheckpointHook checkpoint,
                                                       Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
    if (!this->checkpoint)
        this->checkpoint = [](const Checkpoint&) -> Result<Done> { return Done{}; };
    if (!this->synchronize)
        this->synchronize = [](int fd) { return ::fsync(fd); };
}

const std::set<std::string>& LocalGatewayInitialization::externalNames()
{
    static const std::set<std::string> names{std::string(lockName),  std::string(intentName),
                                             std::string(layoutName), std::string(stageName),
                                             std::string(receiptName), std::string(chainName),
                                             std::string(nextChainName)};
    return names;
}

const std::set<std::string>& LocalGatewayInitialization::adoptionEntries()
{
    static const std::set<std::string> names{std::string(lockName), std::string(intentName),
                                             std::string(layoutName), std::string(receiptName)};
    return names;
}

std::string LocalGatewayInitialization::digest(std::string_view bytes)
{
    unsigned char sum[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : sum) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

std::optional<std::string> canonicalInstallationText(const wire::Json& value)
{
    try {
        return wire::sortedText(value);
    } catch (const std::exception&) {
        // A text member that is not UTF-8 has no canonical form.
        return std::nullopt;
    }
}

} // namespace pelorin
