/*
 * Feeds built movies to the UI runtime in place of a real host. The central class swaps its own
 * functions into the global callback table, queues each requested movie, and attaches the images
 * registered under that name when asked or at the next frame. Images must be registered before a
 * load asks for them, since an unknown name is answered with empty data. What the runtime reports
 * back goes into one ordered log, which tests search for whole lines. The free functions build
 * place records, scripts and a button movie, and read traces back from captured print.
 */
#pragma once
// A test host for the UI runtime's movies: builder images by name, attached when the runtime asks
// (or a frame later, or withheld), the host's notices logged; and small movie-building helpers.

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace QZTest {

namespace MB = MovieBuilder;

inline constexpr uint8_t kTrace = 0x26, kGetVariable = 0x1C, kSetVariable = 0x1D, kCallFunction = 0x3D, kPop = 0x17,
                  kReturn = 0x3E;

// Constant-pool entries of builder scripts: a string, an integer.
inline MB::Constant S(const std::string& s) { return MB::Constant::String(s); }
inline MB::Constant I(int32_t n) { return MB::Constant::Integer(n); }

// Leaves the script open, so a caller can append more operations before calling End itself.
inline MB::Code Trace(const std::string& text) {
    MB::Code c;
    c.Push({MB::Constant::String(text)}).Op(kTrace);
    return c;
}

inline MB::Code TraceEnd(const std::string& text) { return Trace(text).End(); }

// The test host: images by upper-case name, attached when the runtime asks (or a frame later).
class Host {
public:
    struct Images {
        std::vector<uint8_t> record, constants;
        uintptr_t context = 0;
    };
    // The callbacks are lambdas without captures and reach their host through this pointer, so one
    // Host may live at a time.
    static inline Host* sHost = nullptr;

    Host() {
        sHost = this;
        mSaved = gZinHostCallbacks;
        gZinHostCallbacks.LoadMovie = [](const char* name, ZinMovieHandle* handle) {
            sHost->mLog.push_back(std::string("load ") + name);
            // The handle stays in mWaiting after this callback returns, so the queue holds a
            // reference of its own.
            handle->AddRef();
            sHost->mWaiting.push_back({name, handle});
            if (sHost->mAtOnce) sHost->AttachWaiting();
            return 0;
        };
        gZinHostCallbacks.MovieLoadedIntoClip = [](const char* movie, const char* clip) {
            sHost->mLog.push_back(std::string("bound ") + movie + " " + clip);
        };
        gZinHostCallbacks.ReleaseArchive = [](ZinMovieContext* c) { sHost->Note("archive", c); };
        gZinHostCallbacks.ReleaseMovieContext = [](ZinMovieContext* c) { sHost->Note("context", c); };
        gZinHostCallbacks.ReleaseMovie = [](ZinMovieContext* c, void*, void*) { sHost->Note("movie", c); };
        gZinHostCallbacks.SetBackgroundColour = [](uint32_t colour) {
            sHost->mLog.push_back("background " + std::to_string(colour));
        };
    }
    ~Host() {
        // Handles still queued hold the reference taken in LoadMovie and give it back here. This
        // comes before the callbacks are restored and sHost is cleared, so a notice raised by a
        // release still finds its host.
        for (auto& w : mWaiting) {
            ZinLockGuard lock;
            w.second->Release();
        }
        gZinHostCallbacks = mSaved;
        sHost = nullptr;
    }

    void Add(const std::string& name, const MB::Movie& movie) {
        Images& images = mImages[Upper(name)];
        // A failed build ends only Add; the test records the failure and runs on.
        ASSERT_TRUE(movie.Build(&images.record, &images.constants));
        // The entry already exists here and is counted, so the first movie gets 0x1001 and the
        // second 0x1002: distinct, nonzero values.
        images.context = 0x1000 + mImages.size();
    }
    void AttachWaiting() {
        std::vector<std::pair<std::string, ZinMovieHandle*>> waiting;
        // Works on a swapped-out list, because attaching may lead to another LoadMovie, and
        // withheld entries are pushed back; both would otherwise change the vector being walked.
        waiting.swap(mWaiting);
        for (auto& [name, handle] : waiting) {
            auto it = mImages.find(Upper(name));
            ZinMovieHandle* reference = handle;
            if (it == mImages.end() || mWithheld.count(Upper(name))) {
                if (it != mImages.end()) {
                    mWaiting.push_back({name, handle});
                    continue;
                }
                // A name that was not added is answered with null data rather than left waiting.
                ZinAttachMovieData(&reference, nullptr, 0, nullptr, 0, 0);
                continue;
            }
            Images& images = it->second;
            ZinAttachMovieData(&reference, images.record.data(), images.record.size(), images.constants.data(),
                               images.constants.size(), images.context);
        }
    }
    void Frame(int32_t ms = 33) {
        // Attaching comes before the update, so with mAtOnce off a load requested during one frame
        // is served at the start of the next.
        AttachWaiting();
        ZinUpdate(ms, ~0u);
    }
    void Note(const char* what, ZinMovieContext* c) {
        // Logs the pointer's value in decimal and does not dereference it: 0x1001 appears as 4097.
        mLog.push_back(std::string(what) + " " + std::to_string(reinterpret_cast<uintptr_t>(c)));
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : mLog) {
            if (l == line) return true;
        }
        return false;
    }
    static std::string Upper(std::string s) {
        // The cast matters because std::toupper is undefined for negative char values.
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    std::map<std::string, Images> mImages;
    std::vector<std::pair<std::string, ZinMovieHandle*>> mWaiting;
    // Keys are upper-case names, and only their presence counts, not the bool. Erase an entry to
    // let its movie attach at the next AttachWaiting.
    std::map<std::string, bool> mWithheld;
    std::vector<std::string> mLog;
    bool mAtOnce = true;
    ZinHostCallbacks mSaved{};
};

// Keeps lines that start with the ten-character trace prefix and strips it; other print output is
// dropped. A trace whose text contains a line break keeps only its first line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ZinTrace: ", 0) == 0) out.push_back(line.substr(10));
    }
    return out;
}

// `path.method(argument)` with its answer dropped; no argument when it is empty.
inline void CallOn(MB::Code& code, const std::string& path, const std::string& method, const std::string& argument = "") {
    // The call takes its operands from the stack in the order argument, argument count, object,
    // method name. The argument is passed as a string, even if it looks like a number.
    constexpr uint8_t kGetVariableInline = 0xA4, kCallMethod = 0x52;
    if (argument.empty()) {
        code.Push({I(0)});
    } else {
        code.Push({S(argument), I(1)});
    }
    code.Text(kGetVariableInline, path).Push({S(method)}).Op(kCallMethod).Op(kPop);
}

// The traces of a capturing print, each handed out once.
class TraceReader {
public:
    explicit TraceReader(const ZinCapturingPrint& print) : mPrint(print) {}
    std::vector<std::string> Fresh() {
        std::vector<std::string> all = Lines(mPrint.Text());
        // mSeen counts lines, not characters: with 3 seen and 5 now captured, the last 2 are
        // returned. This relies on the captured text only growing.
        std::vector<std::string> fresh(all.begin() + long(mSeen), all.end());
        mSeen = all.size();
        return fresh;
    }

private:
    const ZinCapturingPrint& mPrint;
    size_t mSeen = 0;
};

// "Main" in _level0, then "Inner" in Main's clip at `path`: whether Inner was bound there.
inline bool LoadInnerInto(Host& host, const std::string& path) {
    ZinLoadMovie("Main", "_level0");
    // Main needs this frame first, so that the clip at `path` is placed before Inner is loaded
    // into it.
    host.Frame();
    ZinLoadMovie("Inner", path.c_str());
    host.Frame();
    host.Frame();
    return host.Logged("bound Inner _level0." + path);
}

// A place record of a named character.
inline MB::Place Named(int32_t character, int32_t depth, const std::string& name) {
    MB::Place p;
    // Flag bits tell which fields of the record are present: 2 the character, 0x20 the name.
    p.flags = 2 | 0x20;
    p.depth = depth;
    p.character = character;
    p.name = name;
    return p;
}

// A place record of a character, a clip layer up to clipDepth when one is given.
inline MB::Place Shape(int32_t character, int32_t depth, int32_t clipDepth = -1) {
    MB::Place p;
    // Zero counts as a given clip depth and sets 0x40; only a negative value leaves the bit out.
    p.flags = 2 | (clipDepth >= 0 ? 0x40 : 0);
    p.character = character;
    p.depth = depth;
    p.clipDepth = clipDepth;
    return p;
}

inline MB::Movie Simple(uint32_t interval = 33, int frames = 1) {
    MB::Movie movie(320, 240, interval);
    movie.RootFrames().resize(size_t(frames));
    return movie;
}

// A placement with a name and no clip depth at x, y.
inline MB::Place At(int32_t character, int32_t depth, const std::string& name, float x, float y) {
    MB::Place p = Named(character, depth, name);
    // Bit 4 marks the matrix as present, making the flags 0x26; entries 4 and 5 are the
    // translation. A 50 by 50 box placed at x 200 therefore covers 200 to 250.
    p.flags |= 4;
    p.matrix[4] = x;
    p.matrix[5] = y;
    p.clipDepth = -1;
    return p;
}

// A 50 by 50 button "btn_0_0" at (0, 0) in a sprite "panel", with conditions that trace their events and a
// key-press condition for code 14.
inline MB::Movie ButtonMovie() {
    MB::Movie movie(320, 480, 33);
    const int32_t shape = movie.AddShape({0, 0, 50, 50});
    MB::Button button;
    button.hitVertices = {{0, 0}, {50, 0}, {50, 50}, {0, 50}};
    // Two triangles sharing the diagonal from corner 0 to corner 2 cover the whole square.
    button.hitTriangles = {0, 1, 2, 0, 2, 3};
    MB::ButtonRecord up, hit;
    // One record shows the shape in the up (1), over (2) and down (4) states; the separate record
    // with 8 serves hit testing only.
    up.states = 1 | 2 | 4;
    up.character = shape;
    hit.states = 8;
    hit.character = shape;
    button.records = {up, hit};
    const std::pair<uint32_t, const char*> conditions[] = {
        {1, "rollOver"}, {2, "rollOut"}, {4, "press"}, {8, "release"}, {64, "releaseOutside"}, {14u << 9, "key 14"}};
    for (const auto& [flags, text] : conditions) {
        MB::Code c;
        c.Push({MB::Constant::String(text)}).Op(kTrace).End();
        button.conditions.push_back({flags, c});
    }
    const int32_t b = movie.AddButton(button);
    const int32_t panel = movie.AddSprite();
    movie.SpriteFrames(panel).resize(1);
    movie.SpriteFrames(panel)[0].Place2(At(b, 1, "btn_0_0", 0, 0)).DoAction(MB::Code().Op(0x07).End());
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(panel, 1, "panel", 0, 0)).DoAction(MB::Code().Op(0x07).End());
    return movie;
}

}  // namespace QZTest
