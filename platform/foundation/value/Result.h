#pragma once
// The outcome of an operation on outside data: a value, or the reason it could not be had. There
// are no exceptions: a damaged file is an error result.

#include <string>
#include <utility>

namespace QZ::Platform::Foundation {

template <class T>
struct Result {
    T value{};
    std::string error;  // empty on success

    bool Ok() const { return error.empty(); }
    static Result Fail(std::string why) {
        Result result;
        result.error = why.empty() ? std::string("failed") : std::move(why);
        return result;
    }
};

}  // namespace QZ::Platform::Foundation
