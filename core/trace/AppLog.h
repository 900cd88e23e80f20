#pragma once
// The application's data paths and its log channel "AppDebugger". The channel's steps act only
// when the tracer offers a log server; this system's tracer offers none, so they change nothing
// unless a log server is installed.

#include "core/io/PathString.h"

namespace ZORBMQ {

// The reporter whose formatter the application replaces.
inline constexpr char kAppReporterName[] = "AppDebugger";
// The log group enabled beside the default one.
inline constexpr char kAppLogGroup[] = "GameApplication";

// The folders filled by InitPathsAndLog, each ending in '/'; empty before, or when the folder
// could not be named. Main thread only.
const QZ::IO::PathString& AppDataPath();       // caches and downloads (the caches volume)
const QZ::IO::PathString& AppDocumentsPath();  // "options.ini" and other user files
const QZ::IO::PathString& AppResourcePath();   // the bundle's resources

// The first step of the launch: the data folder, the Documents folder and the resource folder,
// then InitAppLog.
void InitPathsAndLog();
// Puts the game's formatter on the "AppDebugger" reporter, keeping the one it had, and enables
// the default log group and "GameApplication".
void InitAppLog();
// Puts the kept formatter back.
void ShutdownAppLog();

}  // namespace ZORBMQ

namespace QZMCore {

// Adds the framework's formatter to the log server and gives it to the "AppDebugger" reporter,
// once per process; without a log server or that reporter it does nothing and tries again on the
// next call.
void RegisterLogFormatter();
// Shuts the trace library down for good (the last step of termination).
void ShutdownTrace();

}  // namespace QZMCore
