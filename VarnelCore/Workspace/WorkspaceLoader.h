#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <stop_token>
#include <string>

namespace varnel {

// The workspace load as the store reaches it; a fake can stand in. Throws FirmAPIError only.
class FirmWorkspaceServicing
{
public:
    virtual ~FirmWorkspaceServicing() = default;
    virtual FirmWorkspaceSnapshot loadWorkspace(const std::string &token, std::stop_token stop) = 0;
};

// Reads the statistics, the case list, sixteen record lists and the update manifest in five waves of at most
// four, each list from its candidate paths, at most 52 requests. Lists that fail without a stopping error stay
// empty; HTTP 401/403 or a safety limit anywhere fails the whole load, the first in read order. Blocks; a stopped
// token makes every pending request fail at once.
FirmWorkspaceSnapshot loadWorkspace(const FirmAPIClient &client, const std::string &token, std::stop_token stop = {});

class FirmAPIWorkspaceService : public FirmWorkspaceServicing
{
public:
    explicit FirmAPIWorkspaceService(FirmAPIClient client) : m_client(std::move(client)) { }

    FirmWorkspaceSnapshot loadWorkspace(const std::string &token, std::stop_token stop) override;

private:
    FirmAPIClient m_client;
};

} // namespace varnel
