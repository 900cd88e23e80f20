#pragma once
#include <string>
#include <string_view>

namespace QZ::Platform::Foundation {

// The MD5 of the text's bytes as 32 lower-case hexadecimal digits (the network library's digest).
std::string MD5HexString(std::string_view text);

}  // namespace QZ::Platform::Foundation
