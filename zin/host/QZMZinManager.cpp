/*
 * Drives the UI runtime through three states: Init moves from none to started, Update moves to
 * running once the runtime reports a non-zero movie size, and Shutdown returns to none so that
 * Init can be called again. SetGraphics has to come before Init. Within a frame the order is
 * BeginFrame, which clears the buffers, Update, which renders, then EndFrame. The scale held in
 * gZinHostState ties the pieces together: SetScreenSize computes it, BeginFrame builds the
 * projection from it and Touch divides by it to get movie coordinates.
 */
#include "zin/host/QZMZinManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/io/FileDirectory.h"
#include "core/io/RegularFile.h"
#include "core/io/Volume.h"
#include "core/runtime/TextConversion.h"
#include "graphics/IOpenGLES11.h"
#include "platform/shell/StartupPhases.h"
#include "text/OutlineRasterizer.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinHostText.h"
#include "zin/host/ZinImplementation.h"
#include "zin/host/ZinManagerExtObject.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

constexpr float kDefaultMovieWidth = 480.0f;
constexpr float kDefaultMovieHeight = 320.0f;
constexpr uint32_t kMaxFontFileBytes = 64u << 20;
constexpr uint32_t kMaxDirectoryEntries = 0x100000;

// The game's limits.
constexpr ZinInitParmsT kGameInitParms = {
    512, 512, 64, 512, 64, 256, 512, 64, 384, 64, 256, 1024, 256, 1024, 64,
    0,  // bEditTextInput
    1,  // reserved
    0,  // bClipOptionA
    0,  // reserved
    0,  // bClipOptionB
    0,  // bInterpreterOption
};

// Owns the font blocks and name buffers from LoadFonts until CloseFonts; the host sees the table
// through gZinHostFontTable during that time.
ZinFontTable gFonts;

// A whole regular file in a malloc block; false when it cannot be read or is too big.
bool ReadFontFile(const std::string& path, void** data, uint32_t* size) {
    // On success the caller owns the block and must release it with std::free; on failure both
    // outputs keep their old values.
    void* block = nullptr;
    size_t wanted = 0, length = 0;
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(
        path.c_str(), kMaxFontFileBytes,
        [&](size_t bytes) {
            // Remembers the size asked for, so that a read delivering a different length is
            // rejected below instead of being passed on as a shorter font.
            wanted = bytes;
            block = bytes > 0 ? std::malloc(bytes) : nullptr;
            return static_cast<uint8_t*>(block);
        },
        length);
    if (read != QZ::IO::FileRead::kRead || length == 0 || length != wanted) {
        std::free(block);
        return false;
    }
    *data = block;
    *size = uint32_t(length);
    return true;
}

// The file names of the folder matching the filter, in name order.
std::vector<std::string> ListFonts(const std::string& folder, const char16_t* filter) {
    std::vector<std::string> names;
    std::u16string folder16;
    // Goes through unsigned char so that a byte above 0x7F widens to its own value rather than to
    // a sign-extended one.
    for (unsigned char c : folder) folder16.push_back(char16_t(c));
    QZ::IO::DirectoryEntryList entries;
    QZ::IO::Directory::Read(folder16.c_str(), entries, filter, QZ::IO::kReadFiles, kMaxDirectoryEntries);
    for (const QZ::IO::DirectoryEntry& entry : entries) {
        // The bundle's names are ASCII: each unit's low byte.
        std::string name;
        for (char16_t unit : entry.mName) name.push_back(char(unit & 0xFF));
        names.push_back(name);
    }
    // Face numbers follow this order, so sorting keeps them independent of the order in which the
    // directory lists its entries. The comparison is by byte: "B.ttf" comes before "a.ttf".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

QZMZinManager* QZMZinManager::GetInstance() {
    static QZMZinManager instance;
    return &instance;
}

void QZMZinManager::SetGraphics(QZ::Graphics::IOpenGLES11* graphics) {
    mGraphics = graphics;
    gZinHostGraphics = graphics;
}

// Truncates to whole milliseconds: 0.0167 s gives 16. Negative and NaN times fail the range test
// and also become 33, so the conversion to unsigned sees values from 0 up to just under 2000.
uint32_t QZMZinManager::FrameMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return ms >= 0.0 && ms < 2000.0 ? uint32_t(ms) : 33u;
}

bool QZMZinManager::Init(int32_t screenWidth, int32_t screenHeight) {
    if (mState != kStateNone || !mGraphics) return false;
    // A started manager draws from the host state a process starts with: an earlier manager's
    // movie loads (depth step 0.001) or frames do not carry over.
    gZinHostState = ZinHostState{};
    gZinHostAllocator = mAllocator;
    ZinImplementation::InstallCallbacks();
    if (!ZinInitMemory(0x10000, 0x4000, 0x10000, 0x4000)) return false;
    // The render walk keeps the transform stack, the mode the game selects.
    ZinRenderFlags = kZinRenderTransformStack;
    if (!ZinInitialize(&kGameInitParms, 1)) {
        ZinShutdown();
        ZinShutdownMemory();
        return false;
    }
    ZinSetInputRecorder(nullptr);
    ZinRegisterHostExtensionObjects();
    LoadFonts();
    mState = kStateStarted;
    // Runs after the reset of the host state, which would wipe the size. The state is started
    // here, so the scale comes from the default movie size.
    SetScreenSize(screenWidth, screenHeight);
    // Starts with an empty list built on the manager's allocator; listeners added before Init are
    // dropped.
    mListeners = decltype(mListeners)(QZ::Allocator::CoreStdAllocator<IZinManagerListener*>(mAllocator));
    mNulledListeners = 0;
    return true;
}

void QZMZinManager::LoadFonts() {
    const QZ::Platform::Startup::Phase phase("fonts");
    QZ::IO::PathString resources;
    QZ::IO::GetResourcePath(resources);
    const std::string folder = std::string(resources.c_str()) + "MainBundle/";
    gFonts = ZinFontTable{};
    // The .ttf faces get the lower numbers, the .ffs faces follow. The break below leaves just the
    // inner loop, but with a full table the second filter stops at its first name.
    for (const char16_t* filter : {u"*.ttf", u"*.ffs"}) {
        for (const std::string& name : ListFonts(folder, filter)) {
            if (gFonts.mCount >= ZinFontTable::kMaxFonts) break;
            void* data = nullptr;
            uint32_t size = 0;
            // An unreadable file takes no slot, so the faces stay numbered without gaps.
            if (!ReadFontFile(folder + name, &data, &size)) continue;
            gFonts.mData[gFonts.mCount] = data;
            gFonts.mSizes[gFonts.mCount] = size;
            ++gFonts.mCount;
        }
    }
    QZText::OutlineRasterizer& rasterizer = QZText::OutlineRasterizer::Get();
    rasterizer.OpenFaces(gFonts.mCount, gFonts.mData, gFonts.mSizes);
    // The buffers are sized in bytes while GetFamilyName is given a count of UTF-16 units, half as
    // many.
    constexpr uint32_t units = ZinFontTable::kNameBytes / sizeof(char16_t);
    for (int32_t face = 0; face < gFonts.mCount; ++face) {
        gFonts.mEnglishNames[face] = static_cast<char16_t*>(ZinHostMalloc(ZinFontTable::kNameBytes));
        gFonts.mJapaneseNames[face] = static_cast<char16_t*>(ZinHostMalloc(ZinFontTable::kNameBytes));
        // 1033 and 1041 are the Windows language identifiers of US English and Japanese. A face
        // whose name buffer could not be allocated keeps a null name.
        if (gFonts.mEnglishNames[face]) rasterizer.GetFamilyName(face, gFonts.mEnglishNames[face], units, 1033);
        if (gFonts.mJapaneseNames[face]) rasterizer.GetFamilyName(face, gFonts.mJapaneseNames[face], units, 1041);
    }
    gZinHostFontTable = &gFonts;
}

void QZMZinManager::CloseFonts() {
    // The faces are closed before the font data they were opened on is freed. Names go back
    // through ZinHostFree and data through std::free, matching how each was allocated.
    QZText::OutlineRasterizer::Get().CloseFaces();
    for (int32_t face = 0; face < gFonts.mCount; ++face) {
        ZinHostFree(gFonts.mEnglishNames[face]);
        ZinHostFree(gFonts.mJapaneseNames[face]);
        std::free(gFonts.mData[face]);
    }
    gFonts = ZinFontTable{};
    gZinHostFontTable = nullptr;
}

// Scale is screen pixels per movie unit: a 960x640 screen with the default 480x320 movie gives 2
// on both axes. The axes are independent, so a different aspect ratio stretches the movie.
void QZMZinManager::SetScreenSize(int32_t width, int32_t height) {
    gZinHostState.mViewportChanged = 1;
    gZinHostState.mScreenWidth = width;
    gZinHostState.mScreenHeight = height;
    float movieWidth = kDefaultMovieWidth, movieHeight = kDefaultMovieHeight;
    if (mState == kStateRunning) {
        int32_t w = 0, h = 0;
        ZinGetMovieSize(&w, &h);
        // A movie without a usable size keeps the defaults, which also avoids dividing by zero.
        if (w >= 1 && h > 0) {
            movieWidth = float(w);
            movieHeight = float(h);
        }
    }
    gZinHostState.mScaleX = float(width) / movieWidth;
    gZinHostState.mScaleY = float(height) / movieHeight;
    gZinHostState.mScaleZ = 1.0f;
}

void QZMZinManager::LoadMovie(const char* name) {
    ZinLoadMovie(name, "_level0");
    ZinResetInputFocus();
    gZinHostState.mDepthStep = 0.001f;
    // Recomputes the scale for the unchanged screen, since the new movie may differ in size.
    SetScreenSize(gZinHostState.mScreenWidth, gZinHostState.mScreenHeight);
}

void QZMZinManager::Update(uint32_t elapsedMs) {
    mMovedThisFrame = 0;
    // Clamped because the runtime takes a signed time; a larger value would turn negative.
    const int32_t elapsed = int32_t(std::min<uint32_t>(elapsedMs, INT32_MAX));
    if (mState == kStateRunning) {
        // Depth starts again from zero for each rendered frame.
        gZinHostState.mDepth = 0.0f;
        ZinAttachPendingMovies();
        ZinUpdate(elapsed, ~0u);
        ZinRender(elapsed, ~0u);
        ZinHostFlushDeferredDeletes();
    } else if (mState == kStateStarted) {
        ZinAttachPendingMovies();
        ZinUpdate(elapsed, ~0u);
        int32_t w = 0, h = 0;
        ZinGetMovieSize(&w, &h);
        // The size becomes known through the update just made, so rendering begins with the next
        // Update call.
        if (w != 0 && h != 0) {
            mState = kStateRunning;
            SetScreenSize(gZinHostState.mScreenWidth, gZinHostState.mScreenHeight);
        }
    }
}

void QZMZinManager::SetupRenderState() {
    if (mState == kStateNone || !mGraphics) return;
    QZ::Graphics::IOpenGLES11& gl = *mGraphics;
    gl.glEnable(GL_CULL_FACE);
    gl.glCullFace(GL_BACK);
    gl.glDisable(GL_ALPHA_TEST);
    gl.glEnable(GL_BLEND);
    // Ordinary alpha blending: a source alpha of 0.25 gives a quarter of the new colour plus three
    // quarters of what is there.
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
}

void QZMZinManager::BeginFrame() {
    if (mState == kStateNone || !mGraphics) return;
    QZ::Graphics::IOpenGLES11& gl = *mGraphics;
    const ZinHostState& s = gZinHostState;
    // The flag stays set until EndFrame, so viewport and projection are rebuilt only in frames
    // that follow a size or movie change.
    if (s.mViewportChanged) {
        gl.glViewport(0, 0, s.mScreenWidth, s.mScreenHeight);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // Movie units, y down.
        gl.glOrthof(0.0f, float(s.mScreenWidth) / s.mScaleX, float(s.mScreenHeight) / s.mScaleY, 0.0f, -1.0f, 1.0f);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
    }
    gl.glDepthMask(GL_TRUE);
    gl.glClearDepthf(0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gZinHostState.mFrameOpen = 1;
}

void QZMZinManager::EndFrame() {
    if (mState == kStateNone) return;
    gZinHostState.mViewportChanged = 0;
    gZinHostState.mFrameOpen = 0;
}

void QZMZinManager::Touch(float x, float y, int32_t event) {
    if (mState != kStateRunning) return;
    // Truncates twice, first to a whole pixel and then to a whole movie unit: x = 301.7 at scale 2
    // becomes 301, then 150. The position is queued ahead of the button event that belongs to it.
    const int32_t px = int32_t(float(int32_t(x)) / gZinHostState.mScaleX);
    const int32_t py = int32_t(float(int32_t(y)) / gZinHostState.mScaleY);
    ZinQueuePointerInput(px, py);
    // The primary button (code 0), the touch's event, the pointer device (state 1).
    ZinQueueKeyInput(0, event, 1);
}

void QZMZinManager::OnTouchBegan(QZ::Flare::ITouchScreen*, uint32_t, float x, float y) { Touch(x, y, 0); }

void QZMZinManager::OnTouchMoved(QZ::Flare::ITouchScreen*, uint32_t, float x, float y) {
    // The flag is shared by all touches and cleared by Update: of three moves between two updates,
    // the first goes through and the other two are dropped.
    if (mState != kStateRunning || mMovedThisFrame) return;
    mMovedThisFrame = 1;
    Touch(x, y, 5);
}

void QZMZinManager::OnTouchEnded(QZ::Flare::ITouchScreen*, uint32_t, float x, float y) { Touch(x, y, 1); }

void QZMZinManager::OnTouchCancelled(QZ::Flare::ITouchScreen*, uint32_t, float x, float y) { Touch(x, y, 1); }

void QZMZinManager::OnDisplaySizeChanged(QZMCore::IDisplay*, uint32_t width, uint32_t height) {
    SetScreenSize(int32_t(width), int32_t(height));
}

void QZMZinManager::AddListener(IZinManagerListener* listener) {
    // A removed listener's slot is null and does not match, so it can be added again at once.
    if (!listener || std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end()) return;
    mListeners.push_back(listener);
}

void QZMZinManager::RemoveListener(IZinManagerListener* listener) {
    if (!listener) return;
    auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it == mListeners.end()) return;
    *it = nullptr;
    // The slot is nulled rather than erased so that the other entries keep their index while a
    // notification loop runs. The counter must equal the number of null slots, because
    // CompactListeners and GetListenerCount rely on it.
    ++mNulledListeners;
}

void QZMZinManager::CompactListeners() {
    if (mNulledListeners == 0) return;
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), nullptr), mListeners.end());
    mNulledListeners = 0;
}

size_t QZMZinManager::GetListenerCount() const { return mListeners.size() - size_t(mNulledListeners); }

void QZMZinManager::NotifyButtonPressed(const char* name) {
    // By index, the bounds read again after each call: a listener may add or remove listeners.
    for (size_t i = 0; i < mListeners.size(); ++i) {
        if (IZinManagerListener* listener = mListeners[i]) listener->OnButtonPressed(name);
    }
    CompactListeners();
}

void QZMZinManager::NotifyDone() {
    for (size_t i = 0; i < mListeners.size(); ++i) {
        if (IZinManagerListener* listener = mListeners[i]) listener->OnDoneFunction();
    }
    CompactListeners();
}

bool QZMZinManager::Shutdown() {
    if (mState == kStateNone) return false;
    ZinDropPendingLoads();
    ZinShutdown();
    ZinReleaseAllMovieContexts();
    ZinShutdownMemory();
    CloseFonts();
    ZinHostResetTexts();
    gZinLayouterSelector = nullptr;
    mListeners.clear();
    mNulledListeners = 0;
    mState = kStateNone;
    // Flushes what the teardown above may have deferred, while the host allocator is still set;
    // the allocator is cleared last for that reason.
    ZinHostFlushDeferredDeletes();
    gZinHostAllocator = nullptr;
    return true;
}
