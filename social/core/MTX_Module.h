#pragma once
// A request module of the social core: the account layer registers one and queues its requests
// as kind 72, naming it by the id it got at registration. The controller asks it for each
// request's descriptor and hands it the reply or the failure.

#include <cstdint>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

class MTX_Module {
public:
    virtual ~MTX_Module() = default;

    // "requestType", "server", "apiCall", "apiVersion", "requestHeaders", "initParams", "params",
    // "postdict" as the module's request type needs them.
    virtual QZ::Platform::Foundation::Dictionary CreateRequestDescriptor(int32_t requestType,
                                                                        const QZ::Platform::Foundation::Value& params) = 0;
    virtual void HandleResponse(int32_t requestId, int32_t requestType,
                                const QZ::Platform::Foundation::Dictionary& reply) = 0;
    virtual void HandleFailure(int32_t requestId, int32_t unused, const QZ::Platform::Foundation::Value& data) = 0;

    // 0 until registered; then the list index ORed with 0x10000.
    int32_t moduleId() const { return mModuleId; }
    void setModuleId(int32_t moduleId) { mModuleId = moduleId; }

private:
    int32_t mModuleId = 0;
};

}  // namespace QZ::Social
