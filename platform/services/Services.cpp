/*
 * Fills PlatformServices with inert implementations that do nothing, return an empty or false
 * answer, or post a reply to a delegate through the run loop. The posting ones share Deferred,
 * which tags each posted call with its own address and cancels by that tag when destroyed, so a
 * captured this is not used after its object is gone. Delegates are raw pointers, so a registered
 * one must outlive the replies still queued for it. Composer's answer-once rule and the name
 * comparison for address-book records stand apart from the services.
 */
#include "platform/services/Services.h"

#include <cctype>
#include <utility>

namespace QZ::Platform::Services {

namespace {

// Each production default answers on the next turn, as a package would, and never after it
// is gone.
class Deferred {
protected:
    explicit Deferred(Foundation::FoundationContext& foundation) : mFoundation(foundation) {}
    // Later and this destructor both pass the Deferred subobject's address as the owner. It can
    // differ from the derived object's address, because Deferred is a second base, so cancelling
    // from a derived class with its own this might match nothing.
    ~Deferred() { mFoundation.CancelOwner(this); }
    void Later(std::function<void()> call) { mFoundation.Loop().PerformAfter(0, std::move(call), this); }
    // Held by reference and used in the destructor, so the foundation must outlive each service
    // built on it.
    Foundation::FoundationContext& mFoundation;
};

class NoAds final : public IInterstitialAds, Deferred {
public:
    explicit NoAds(Foundation::FoundationContext& f) : Deferred(f) {}
    void Start(const std::string&, InterstitialDelegate* delegate) override { mpDelegate = delegate; }
    void RequestInterstitial() override {
        // The delegate is read when the call runs, not when it is queued: one passed to Start in
        // between still gets the failure, and without one the request ends silently.
        Later([this] {
            if (mpDelegate) mpDelegate->InterstitialDidFail(kNotAvailable);
        });
    }
    bool IsReady() const override { return false; }
    void ShowInterstitial() override {}

private:
    InterstitialDelegate* mpDelegate = nullptr;
};

class NoOfferWall final : public IOfferWall, Deferred {
public:
    explicit NoOfferWall(Foundation::FoundationContext& f) : Deferred(f) {}
    void Connect(const std::string&, const std::string&, OfferWallDelegate* delegate) override {
        mpDelegate = delegate;
        // Two calls to Connect in one turn queue two replies, and both go to the delegate of the
        // second.
        Later([this] {
            if (mpDelegate) mpDelegate->OfferWallDidFail(kNotAvailable);
        });
    }
    void ShowOffers(const std::string&) override {}

private:
    OfferWallDelegate* mpDelegate = nullptr;
};

class NoAttribution final : public IAttribution {
public:
    void Start(const std::string&) override {}
    void Resume() override {}
    void TrackEvent(const std::string&, const Value&) override {}
    void TrackPurchase(const std::string&, double, const std::string&) override {}
};

class NoSocialNetwork final : public ISocialNetworkClient, Deferred {
public:
    explicit NoSocialNetwork(Foundation::FoundationContext& f) : Deferred(f) {}
    void SetDelegate(SocialNetworkDelegate* delegate) override { mpDelegate = delegate; }
    void Authorize(const std::vector<std::string>&) override {
        // False reports a failure rather than a cancellation by the user.
        Later([this] {
            if (mpDelegate) mpDelegate->DidNotLogin(false);
        });
    }
    bool IsSessionValid() const override { return false; }
    std::string AccessToken() const override { return {}; }
    std::optional<Foundation::Date> ExpirationDate() const override { return std::nullopt; }
    void SetSession(const std::string&, std::optional<Foundation::Date>) override {}
    void Logout() override {
        // Logging out succeeds even though no session ever existed, so a caller waiting for
        // DidLogout is not left hanging.
        Later([this] {
            if (mpDelegate) mpDelegate->DidLogout();
        });
    }
    void Request(const std::string& path, const Value&) override {
        // The path is copied into the closure because the caller's string may be gone by the next
        // turn. The code is not 0, which would read as a cancelled request.
        Later([this, path] {
            if (mpDelegate) mpDelegate->RequestDidFail(path, kNotAvailable);
        });
    }
    void Dialog(const std::string& dialog, const Value&) override {
        Later([this, dialog] {
            if (mpDelegate) mpDelegate->DialogDidNotComplete(dialog, false);
        });
    }
    bool HandleOpenUrl(const std::string&) override { return false; }

private:
    SocialNetworkDelegate* mpDelegate = nullptr;
};

class NoContacts final : public IContactsClient, Deferred {
public:
    explicit NoContacts(Foundation::FoundationContext& f) : Deferred(f) {}
    void FetchContacts(const std::string&, const std::string&, ContactsDelegate* delegate) override {
        // Captures the delegate argument instead of a member, so overlapping fetches each answer
        // their own delegate. The call still carries this service as owner and is cancelled with
        // it.
        Later([delegate] {
            if (delegate) delegate->DidFailFetchingContacts(kNotAvailable);
        });
    }
};

class NoAddressBook final : public IAddressBook {
public:
    bool IsAuthorized() const override { return false; }
    Value Contacts() const override { return Value(Foundation::Array{}); }
};

// The sort keys of a person: the ordering's name, then the other.
std::pair<std::string, std::string> NameKeys(const Value& person, PersonSortOrdering ordering) {
    const auto text = [&](const char* key) {
        const Value& value = person[key];
        // A member that is not a string counts as an empty name.
        std::string folded = value.IsString() ? value.String() : std::string();
        // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
        // behaviour is undefined.
        for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
        return folded;
    };
    std::string first = text("firstName"), last = text("lastName");
    if (first.empty() && last.empty()) first = text("name");
    if (ordering == PersonSortOrdering::kByLastName) std::swap(first, last);
    // Moves a lone name into the primary key. With only lastName "Ng", by first name, the keys
    // ("", "ng") become ("ng", ""); a record with only "name" ends up the same way in either
    // ordering.
    if (first.empty()) std::swap(first, last);
    return {first, last};
}

class NoComposers final : public IComposerAvailability {
public:
    bool CanSendMail() const override { return false; }
    bool CanSendText() const override { return false; }
};

}  // namespace

void Composer::Answer(int result) {
    if (mbAnswered) return;
    // Set before the delegate is told, so an Answer made from inside ComposerDidFinish returns at
    // once instead of reporting twice.
    mbAnswered = true;
    if (mpDelegate) mpDelegate->ComposerDidFinish(*this, result);
}

PlatformServices::PlatformServices(Foundation::FoundationContext& foundation)
    : mAds(std::make_unique<NoAds>(foundation)),
      mOfferWall(std::make_unique<NoOfferWall>(foundation)),
      mAttribution(std::make_unique<NoAttribution>()),
      mSocialNetwork(std::make_unique<NoSocialNetwork>(foundation)),
      mContacts(std::make_unique<NoContacts>(foundation)),
      mAddressBook(std::make_unique<NoAddressBook>()),
      mComposers(std::make_unique<NoComposers>()) {}

int ComparePeopleByName(const Value& a, const Value& b, PersonSortOrdering ordering) {
    const auto keysA = NameKeys(a, ordering), keysB = NameKeys(b, ordering);
    // The second key matters only on a tie: by first name, Ann Lee and Ann Ray tie on "ann", then
    // "lee" sorts before "ray". Only the sign of the result has meaning.
    if (const int first = keysA.first.compare(keysB.first); first != 0) return first;
    return keysA.second.compare(keysB.second);
}

}  // namespace QZ::Platform::Services
