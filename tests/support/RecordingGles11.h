#pragma once
// An OpenGL ES 1.1 call interface that records the name of every call in order and forwards it to
// another interface (a real context, so the calls also take effect), or answers zero without one.

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/IOpenGLES11.h"

namespace QZTest {

class RecordingGles11 final : public QZ::Graphics::IOpenGLES11 {
public:
    explicit RecordingGles11(QZ::Graphics::IOpenGLES11* forward = nullptr) : mForward(forward) {}

    std::vector<std::string> mCalls;

    size_t Count(const std::string& name) const { return size_t(std::count(mCalls.begin(), mCalls.end(), name)); }
    void Clear() { mCalls.clear(); }

#define QZ_RECORDING_GLES11(result, name, parameters, arguments, ...) \
    result name parameters override {                                 \
        mCalls.push_back(#name);                                      \
        if (mForward) return mForward->name arguments;                \
        return Zero<result>();                                        \
    }
    QZ_GLES11_CORE_FUNCTIONS(QZ_RECORDING_GLES11)
    QZ_GLES11_EXTENSION_FUNCTIONS(QZ_RECORDING_GLES11)
#undef QZ_RECORDING_GLES11

private:
    template <typename T>
    static T Zero() {
        if constexpr (!std::is_void_v<T>) return T{};
    }
    QZ::Graphics::IOpenGLES11* mForward;
};

}  // namespace QZTest
