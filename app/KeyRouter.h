#pragma once
// The window's keys for the view layer: while an alert is up, its Return and Escape (the rest
// dropped); else each goes, with the text the input method made of it, to the text field or text
// view holding the application's keyboard (the one last tapped); with none holding it the key is
// dropped.

#include <string>

#include "framework/app/AppDelegate.h"
#include "platform/uikit/Application.h"

namespace ZORBMQ {

class KeyRouter final : public IKeyFilter {
public:
    explicit KeyRouter(QZ::Platform::UI::Application& application) : mApplication(application) {}
    bool KeyPressed(uint32_t keysym, const std::string& text) override;

private:
    QZ::Platform::UI::Application& mApplication;
};

}  // namespace ZORBMQ
