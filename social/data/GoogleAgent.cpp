/*
 * Asks the contacts client for a user's contacts and turns each entry of its answer into a
 * GoogleUser. getContacts passes this object as the delegate; the client answers through
 * DidFetchContacts or DidFailFetchingContacts, and either ends in one call to the agent's own
 * delegate, if one is set.
 */
#include "social/data/GoogleAgent.h"

namespace QZ::Social {

namespace {

// The primary element's text under `field`, else the first one's; a plain text under `plain`
// counts as one element.
OptText PrimaryOrFirst(const Fdn::Value& entry, const char* list, const char* field, const char* plain) {
    // Remembers the first usable text while the search for a primary element goes on: with "a"
    // unmarked and "b" primary the result is "b", with neither marked it is "a". Elements without
    // text are skipped even when primary.
    OptText first;
    for (const Fdn::Value& element : entry[list].GetArray()) {
        const OptText text = TextOfValue(element[field]);
        if (!text) continue;
        if (element["primary"].BoolValue()) return text;
        if (!first) first = text;
    }
    return first ? first : TextOfValue(entry[plain]);
}

}  // namespace

void GoogleAgent::getContacts(const std::string& userName, const std::string& password) {
    if (userName.empty() || password.empty()) {
        if (mpDelegate) mpDelegate->contactsFetchedError();
        return;
    }
    mClient.FetchContacts(userName, password, this);
}

std::shared_ptr<GoogleUser> GoogleAgent::UserFromEntry(const Fdn::Value& entry) {
    auto user = std::make_shared<GoogleUser>();
    user->title = TextOfValue(entry["title"]);
    user->email = PrimaryOrFirst(entry, "emails", "address", "email");
    user->mobileNumber = PrimaryOrFirst(entry, "phones", "number", "phone");
    const Fdn::Value& gender = entry["gender"];
    user->gender = gender == Fdn::Value("male") ? 0 : gender == Fdn::Value("female") ? 1 : 2;
    return user;
}

void GoogleAgent::DidFetchContacts(const Fdn::Value& contacts) {
    std::vector<std::shared_ptr<GoogleUser>> users;
    for (const Fdn::Value& entry : contacts.GetArray()) {
        auto user = UserFromEntry(entry);
        mLog.Debug("Title: '" + user->title.value_or("(null)") + "' :: Email: '" + user->email.value_or("(null)") +
                   "' :: Gende: '" + entry["gender"].Describe() + "'");
        users.push_back(std::move(user));
    }
    // An answer without entries is still a success and gives the delegate an empty list.
    if (mpDelegate) mpDelegate->contactsFetched(users);
}

void GoogleAgent::DidFailFetchingContacts(int code) {
    mLog.Debug("Error for fetching contacts: " + std::to_string(code));
    if (mpDelegate) mpDelegate->contactsFetchedError();
}

}  // namespace QZ::Social
