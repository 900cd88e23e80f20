// The glue's Documents files: any bytes as "appState.bin", "appUsers.bin", "transTemp.bin" and a
// purchase file are read as absent or taken entry by entry, never crash, and what is saved again
// loads again.
#include <fstream>
#include <string>

#include "game/screens/glue/GlueContext.h"
#include "social/data/SocialUser.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/SocialFuzzContext.h"

QZ_FUZZ_TARGET(gluefiles) {
    static QZFuzz::SocialFuzzContext harness("gluefiles");
    QZ::Glue::GlueContext glue(*harness.context, *harness.foundation);
    for (const char* name : {"appState.bin", "appUsers.bin", "transTemp.bin", "t1"})
        std::ofstream(harness.folder / name, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    glue.AppLoadAppState();
    glue.AppLoadPendingTransactions();
    glue.AppLoadAppUsers();
    auto user = std::make_shared<QZ::Social::SocialUser>();
    user->keystoneId = std::string("77");
    user->qzmobileUserId = std::string("u1");
    glue.AppSetCurrentSocialUser(user);
    glue.AppHandleSystemEvent(false, 6, nullptr);
    glue.AppTouchAppUser();
    glue.AppSaveAppState();
    const size_t pending = glue.PendingTransactions().Size();
    glue.AppHandleSystemEvent(false, 5, "none");
    QZ::Glue::GlueContext again(*harness.context, *harness.foundation);
    again.AppLoadPendingTransactions();
    if (again.PendingTransactions().Size() != pending) __builtin_trap();  // our own file refused
    if (!again.AppLoadAppState()) __builtin_trap();
    return 0;
}
