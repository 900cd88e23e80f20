#pragma once
// Event data as one line of text for golden streams: collections member by member, the account
// layer's records by the fields that matter to it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/IdentityRecords.h"
#include "social/data/SocialUser.h"

namespace QZTest {

using QZ::Platform::Foundation::Value;
using QZ::Social::IdentityAvatar;
using QZ::Social::IdentityAvatarGallery;
using QZ::Social::IdentityEmailOptInStatus;
using QZ::Social::IdentityInvite;
using QZ::Social::SocialUser;

// Values as text, records by the fields the account layer sets.
inline std::string Show(const Value& value) {
    if (value.IsArray()) {
        std::string out = "[";
        for (const Value& item : value.GetArray()) out += (out.size() > 1 ? ", " : "") + Show(item);
        return out + "]";
    }
    if (value.IsDictionary()) {
        std::string out = "{";
        for (const auto& [key, item] : value.GetDictionary().Entries())
            out += (out.size() > 1 ? ", " : "") + key.ToText() + ": " + Show(item);
        return out + "}";
    }
    if (value.IsObject()) {
        const auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string("nil"); };
        if (auto user = value.As<SocialUser>(SocialUser::kClassName))
            return "user(" + text(user->keystoneId) + " " + text(user->displayname) + " " + text(user->email) +
                   " friend " + std::to_string(user->is_friend) + ")";
        const auto& object = value.GetObject();
        if (auto invite = std::dynamic_pointer_cast<IdentityInvite>(object))
            return std::string(object->className()) + "(" + text(invite->user ? invite->user->keystoneId : std::nullopt) + ")";
        if (auto gallery = std::dynamic_pointer_cast<IdentityAvatarGallery>(object))
            return "gallery(" + std::to_string(gallery->galleryId) + " " + text(gallery->galleryName) + " " +
                   (gallery->lastUpdateTime ? std::to_string(int64_t(gallery->lastUpdateTime->mSince1970)) : "nil") + ")";
        if (auto avatar = std::dynamic_pointer_cast<IdentityAvatar>(object))
            return "avatar(" + std::to_string(avatar->avatarId) + " " + text(avatar->imageUrl) + ")";
        if (auto status = std::dynamic_pointer_cast<IdentityEmailOptInStatus>(object))
            return "optin(" + std::to_string(status->visibility) + " " + (status->discoverableByEmail ? "yes" : "no") + ")";
        return object->description();
    }
    return value.IsNull() ? "nil" : value.Describe();
}

// Of lines heard as "event id data", the first for the request, taken and given as "event data";
// "" when none was heard.
inline std::string TakeHeard(std::vector<std::string>& heard, int32_t requestId) {
    const std::string infix = " " + std::to_string(requestId) + " ";
    for (auto line = heard.begin(); line != heard.end(); ++line)
        if (const size_t at = line->find(infix); at != std::string::npos && at < 4) {
            std::string found = line->substr(0, at) + " " + line->substr(at + infix.size());
            heard.erase(line);
            return found;
        }
    return {};
}

}  // namespace QZTest
