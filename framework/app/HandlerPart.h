#pragma once
// The message-handler part of a component whose own HandleMessage is not the handler interface's
// (a module, whose primary parts are the module's): it forwards every message to its owner.

#include <cstdint>

#include "framework/app/MessageServer.h"

namespace QZMCore {

template <typename Owner>
class HandlerPart : public QZ::Messaging::IHandler {
public:
    explicit HandlerPart(Owner* owner) : mpOwner(owner) {}
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        return mpOwner->HandleMessage(id, message);
    }

private:
    Owner* mpOwner;
};

}  // namespace QZMCore
