#pragma once
// The application's own modules, registered by the system object while it starts. The game's
// module lives above the framework, so the game hands its registration in at launch (before the
// system starts) and the framework calls it from here.

namespace ZORBMQ {

// Registers the game application's descriptor ("GameApplication", id 3000000), created
// automatically when `autoCreate` is true; a key already registered stays as it is.
using AppModuleRegistration = void (*)(bool autoCreate);

// Installs the registration that RegisterAppModules runs; null removes it.
void SetAppModuleRegistration(AppModuleRegistration registration);
// Runs the installed registration with automatic creation; nothing when none is installed.
void RegisterAppModules();

}  // namespace ZORBMQ
