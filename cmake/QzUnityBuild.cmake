# QZ_UNITY_BUILD compiles each library and each program of the test tree in batches of its sources
# (one unit of eight files, which parses the headers they share once): a first build of the libraries
# takes about 40 % less CPU time; the test programs, whose time goes mostly to code generation, about
# 10 % less, the ThreadSanitizer copies and the fuzz replay about 30 %. `scripts/test` turns it on
# only in the tree it creates; an edited file recompiles its whole batch, so a tree kept for
# day-to-day work does better without.
#
# Two files of one batch that define the same name at file scope (anonymous namespace or static) do
# not compile: a redefinition, or an ambiguous name. What compiles silently is a same-named function
# with other parameters (an overload, which a call may pick) or a name that a using-directive brings
# in being hidden by another file's: give file-scope helpers names of their own file.
#
# The social screens (qz_social_ui) are left out: most of their files define the same text keys.
# The files below define a name at file scope (an anonymous namespace or a static) that another
# file of the same library defines too; they compile on their own.
set(qz_unity_libraries
  qz_platform qz_platform_overlay qz_platform_foundation qz_platform_uikit qz_platform_storekit
  qz_platform_services qz_core qz_framework qz_net qz_graphics qz_game qz_zin qz_zin_host qz_text
  qz_screens qz_social qz_store qz_screens_glue qz_app qz_moviebuilder)
set(qz_unity_own_units
  core/runtime/Scanf.cpp
  framework/audio/MusicPlayer.cpp
  framework/device/DeviceFacts.cpp
  framework/device/DeviceOrientationHandler.cpp
  framework/display/Display.cpp
  framework/dovozeda/DovoZedaMessage.cpp
  framework/notification/Notification.cpp
  game/GameApplication.cpp
  game/MyTeamRecord.cpp
  game/SellData.cpp
  game/StoreAnswers.cpp
  game/screens/MarqueeFriendsNatives.cpp
  game/screens/SocialLoginNatives.cpp
  game/screens/StoreNatives.cpp
  game/screens/glue/GlueSocialEvents.cpp
  game/screens/glue/GlueSystemEvents.cpp
  graphics/IOpenGLES11ManagedImpl.cpp
  graphics/IOpenGLES20Impl.cpp
  graphics/IOpenGLES20ManagedImpl.cpp
  net/game/HttpMgr.cpp
  net/game/ServerRequestManager.cpp
  net/lib/NetConn.cpp
  net/lib/NetPlatform.cpp
  net/lib/ProtoHttp.cpp
  net/lib/ProtoUdp.cpp
  net/lib/TlsChannel.cpp
  net/lib/UpnpPortMapper.cpp
  platform/foundation/url/UrlConnection.cpp
  platform/uikit/View.cpp
  social/core/CoreMain.cpp
  social/core/CoreStore.cpp
  social/core/FeedChains.cpp
  social/core/GamesChains.cpp
  social/core/InvitationChains.cpp
  social/core/MTXRecords.cpp
  social/core/NewsFeed.cpp
  social/core/ProfileChains.cpp
  social/core/QZMTX_KAPPAModule.cpp
  social/core/RequestBuilder.cpp
  social/core/SignInChains.cpp
  social/core/SocialFunctions.cpp
  social/data/DataManagerEvents.cpp
  social/data/KAPPA_NewsFeed.cpp
  social/data/KappaWidgets.cpp
  social/data/Social_Info.cpp
  text/TextLayouter.cpp
  zin/display/ZinCharacterInst.cpp
  zin/display/ZinDisplayList.cpp
  zin/display/ZinEditText.cpp
  zin/display/ZinGarbage.cpp
  zin/display/ZinInstance.cpp
  zin/display/ZinPlayer.cpp
  zin/display/ZinRenderWalk.cpp
  zin/display/ZinScriptCalls.cpp
  zin/display/ZinTimeline.cpp
  zin/host/ZinHostText.cpp
  zin/vm/ZinCoreNatives.cpp
  zin/vm/ZinMovieClipNatives.cpp
  zin/vm/ZinReferencePasses.cpp
  zin/vm/ZinRuntime.cpp
  # Test files that reach, through a using-directive or a header, names that other test files of
  # their program define at file scope, or that include both of two library headers that clash.
  tests/social/core/FriendIdsFailureServerTest.cpp
  tests/social/ui/FriendsScreenTest.cpp
  tests/social/ui/NewsFeedTest.cpp
  tests/social/ui/RegistrationFlowTest.cpp
  tests/social/ui/RegistrationFormTest.cpp
  tests/social/ui/RootControllerTest.cpp
  tests/social/ui/RootLogoTest.cpp
  tests/social/ui/ScreensAsSeenTest.cpp
  tests/app/SocialByHandProgramTest.cpp
  tests/app/StoreRowsByHandProgramTest.cpp
  tests/app/DemoGameFixturesTest.cpp
  tests/app/DemoGameServerProgramTest.cpp
  tests/app/AlertsByHandProgramTest.cpp
  tests/app/SocialFixturesByHandProgramTest.cpp
  tests/platform/TextEntryProgramTest.cpp
  tests/store/StorePurchaseRoadTest.cpp
  tests/app/StoreByHandProgramTest.cpp
  tests/app/SilentServerByHandProgramTest.cpp
  tests/app/StoreHelpByHandProgramTest.cpp
  tests/platform/ZorbmqProgramTest.cpp
  tests/zin/display/SiblingUnloadTest.cpp
  tests/zin/vm/ZinReleasesTest.cpp
  tests/zin/vm/ZinStringConversionTest.cpp
  tests/zin/vm/ZinUtilObjectTest.cpp
)
set(qz_unity_targets)
foreach(lib IN LISTS qz_unity_libraries)
  if(TARGET ${lib})
    set_property(TARGET ${lib} PROPERTY UNITY_BUILD ON)
    list(APPEND qz_unity_targets ${lib})
  endif()
endforeach()
# Every target of the test tree: the test programs, the platform fakes, the ThreadSanitizer copies
# of library sources and the fuzz corpus replay. Not qz_test_support, whose files the linker takes
# one by one: a batch would bring the UI runtime's test host into programs without the runtime.
set(qz_unity_test_dirs)
if(QZ_FUZZ)
  set(qz_unity_test_dirs tests/fuzz)
elseif(QZ_TESTS)
  set(qz_unity_test_dirs tests tests/fuzz)
endif()
foreach(dir IN LISTS qz_unity_test_dirs)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR (type STREQUAL "STATIC_LIBRARY" AND NOT target STREQUAL "qz_test_support"))
      set_property(TARGET ${target} PROPERTY UNITY_BUILD ON)
      list(APPEND qz_unity_targets ${target})
    endif()
  endforeach()
endforeach()
list(TRANSFORM qz_unity_own_units PREPEND "${PROJECT_SOURCE_DIR}/")
set_source_files_properties(${qz_unity_own_units} TARGET_DIRECTORY ${qz_unity_targets}
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
