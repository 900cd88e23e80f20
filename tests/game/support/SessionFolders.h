#pragma once
// The folders a game session reads and writes in a test: the bundle (with the test authority of
// the certificate tests) and the test's own Documents and Caches.

#include <string>

#include "core/io/Volume.h"

namespace QZTest {

inline bool UseSessionFolders(const std::string& bundle, const std::string& documents, const std::string& caches) {
    return QZ::IO::SetResourceFolder(bundle.c_str()) && QZ::IO::SetDocumentsFolder(documents.c_str()) &&
           QZ::IO::SetCachesFolder(caches.c_str());
}

inline void ResetSessionFolders() {
    QZ::IO::SetResourceFolder(nullptr);
    QZ::IO::SetDocumentsFolder(nullptr);
    QZ::IO::SetCachesFolder(nullptr);
}

}  // namespace QZTest
