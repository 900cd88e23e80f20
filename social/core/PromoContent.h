#pragma once
// The in-app message's alert: at most two buttons (the cancel title, and the second title only
// when the message has a link), its telemetry, and the message kept until it is dismissed.

#include <memory>

#include "platform/uikit/AlertView.h"
#include "social/core/IAMessage.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

class SocialContext::MessageAlert final : public QZ::Platform::UI::AlertViewDelegate {
public:
    MessageAlert(SocialContext& context, std::shared_ptr<IAMessage> message);
    ~MessageAlert() override;
    MessageAlert(const MessageAlert&) = delete;
    MessageAlert& operator=(const MessageAlert&) = delete;

    void Show(QZ::Platform::UI::Window* window);
    bool IsVisible() const { return mAlert->IsVisible(); }
    QZ::Platform::UI::AlertView& Alert() { return *mAlert; }
    void DidDismissWithButtonIndex(QZ::Platform::UI::AlertView& alert, int index) override;

private:
    SocialContext& mContext;
    std::shared_ptr<IAMessage> mMessage;
    std::shared_ptr<QZ::Platform::UI::AlertView> mAlert;
};

}  // namespace QZ::Social
