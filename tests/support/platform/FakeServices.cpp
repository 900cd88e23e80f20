/*
 * Fills a PlatformServices with fakes that write calls to one log and answer through the
 * foundation's loop. The fakes built on the shared base record a call at once; those that have a
 * delegate queue its answer instead of calling it directly, so a test must turn the loop to see
 * it. The address book and the composers neither log nor wait: they read the owner's settings when
 * asked. All of them hold a reference to the FakeServices object, whose settings steer the
 * answers, so that object must stay alive and in place while they are used.
 */
#include "tests/support/platform/FakeServices.h"

namespace QZTest {

namespace {

using namespace QZ::Platform::Services;
using QZ::Platform::Foundation::FoundationContext;

// The comma goes in front of a part once something has been written, so {"a", "b"} gives "a,b" and
// an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

// Shared base of the fakes that log. It is inherited privately, and its destructor is protected,
// so a fake is deleted through its service interface and not through this type.
class Fake {
protected:
    Fake(FoundationContext& foundation, FakeServices& owner, std::string name)
        : mFoundation(foundation), mOwner(owner), mName(std::move(name)) {}
    // Queued calls capture the fake's `this`, so they are withdrawn here before they could run on
    // a dead object. The pointer is the base's own, the same one Later hands over as owner; the
    // foundation must therefore outlive the fakes.
    ~Fake() { mFoundation.CancelOwner(this); }
    // The service's name leads the line, as in "ads.ShowInterstitial".
    void Record(const std::string& line) { mOwner.mLog.mLines.push_back(mName + "." + line); }
    void Later(std::function<void()> call) { mFoundation.Loop().PerformAfter(0, std::move(call), this); }
    // Read from the owner at the moment of the call. Inside a queued answer that means a
    // SetOutcome made after the request, but before the loop turns, still decides the answer.
    FakeOutcome Outcome() const { return mOwner.mOutcome; }
    FoundationContext& mFoundation;
    FakeServices& mOwner;
    std::string mName;
};

class FakeAds final : public IInterstitialAds, Fake {
public:
    FakeAds(FoundationContext& f, FakeServices& o) : Fake(f, o, "ads") {}
    void Start(const std::string& id, InterstitialDelegate* delegate) override {
        Record("Start " + id);
        // Answers go to this delegate; with none set, a queued load answer returns early and
        // leaves mbReady as it was.
        mpDelegate = delegate;
    }
    void RequestInterstitial() override {
        Record("RequestInterstitial");
        Later([this] {
            if (!mpDelegate) return;
            // Set before the delegate is told, so IsReady() is already true inside
            // InterstitialDidLoad. A failed or cancelled request also clears an advertisement
            // loaded earlier.
            mbReady = Outcome() == FakeOutcome::kSuccess;
            // A cancel is reported as code 0 and a failure as 500; the offer wall and the social
            // requests use the same pair.
            if (mbReady) mpDelegate->InterstitialDidLoad();
            else mpDelegate->InterstitialDidFail(Outcome() == FakeOutcome::kCancel ? 0 : 500);
        });
    }
    bool IsReady() const override { return mbReady; }
    std::shared_ptr<QZ::Platform::UI::View> AdView() const override {
        // Needs both a loaded advertisement and the owner's mbAdViews; each successful call builds
        // a new view.
        if (!mbReady || !mOwner.mbAdViews) return nullptr;
        return std::make_shared<QZ::Platform::UI::View>(QZ::Platform::UI::Rect{{40, 10}, {400, 300}});
    }
    void ShowInterstitial() override {
        Record("ShowInterstitial");
        // The attempt is in the log even when nothing is loaded, but no dismissal follows.
        if (!mbReady) return;
        // One load serves one showing. The flag falls at once, not at the dismissal, so a second
        // call in the same turn is only recorded.
        mbReady = false;
        Later([this] {
            if (mpDelegate) mpDelegate->InterstitialDidDismiss();
        });
    }

private:
    InterstitialDelegate* mpDelegate = nullptr;
    bool mbReady = false;
};

class FakeOfferWall final : public IOfferWall, Fake {
public:
    FakeOfferWall(FoundationContext& f, FakeServices& o) : Fake(f, o, "offerwall") {}
    void Connect(const std::string& id, const std::string& secret, OfferWallDelegate* delegate) override {
        Record("Connect " + id + (secret.empty() ? " no secret" : " secret given"));
        mpDelegate = delegate;
        Later([this] {
            if (!mpDelegate) return;
            if (Outcome() == FakeOutcome::kSuccess) mpDelegate->OfferWallDidConnect();
            else mpDelegate->OfferWallDidFail(Outcome() == FakeOutcome::kCancel ? 0 : 500);
        });
    }
    // Does not look at the outcome or at whether the connection succeeded: the close is reported
    // as long as Connect has supplied a delegate.
    void ShowOffers(const std::string& user) override {
        Record("ShowOffers " + user);
        Later([this] {
            if (mpDelegate) mpDelegate->OfferWallDidClose();
        });
    }

private:
    OfferWallDelegate* mpDelegate = nullptr;
};

// Has no delegate and queues nothing; the log lines are its whole effect.
class FakeAttribution final : public IAttribution, Fake {
public:
    FakeAttribution(FoundationContext& f, FakeServices& o) : Fake(f, o, "attribution") {}
    void Start(const std::string& id) override { Record("Start " + id); }
    void Resume() override { Record("Resume"); }
    void TrackEvent(const std::string& name, const Value& data) override { Record("TrackEvent " + name + " " + data.Describe()); }
    void TrackPurchase(const std::string& product, double price, const std::string& currency) override {
        // The price passes through Value so that it is written the way Describe() writes numbers,
        // like the data of TrackEvent.
        Record("TrackPurchase " + product + " " + Value(price).Describe() + " " + currency);
    }
};

// Keeps a token and its expiry as the session. Authorize and SetSession fill them, Logout empties
// them, and IsSessionValid judges them against the foundation's clock.
class FakeSocialNetwork final : public ISocialNetworkClient, Fake {
public:
    FakeSocialNetwork(FoundationContext& f, FakeServices& o) : Fake(f, o, "social") {}
    void SetDelegate(SocialNetworkDelegate* delegate) override { mpDelegate = delegate; }
    void Authorize(const std::vector<std::string>& permissions) override {
        Record("Authorize " + Join(permissions));
        // With a session still valid there is no new login: the delegate gets the "permissions"
        // dialog's callbacks instead of DidLogin, and the token stays.
        if (IsSessionValid()) return ShowDialog("permissions");
        Later([this] {
            if (!mpDelegate) return;
            if (Outcome() == FakeOutcome::kSuccess) {
                mToken = "fake-access-token";
                // Counted from the time of the answer, not of the request: at 1000 with the
                // default 3600 seconds the session ends at 4600.
                mExpiration = QZ::Platform::Foundation::Date{mFoundation.Now().mSince1970 + mOwner.mSocialSessionSeconds};
                mpDelegate->DidLogin(mToken);
            } else {
                mpDelegate->DidNotLogin(Outcome() == FakeOutcome::kCancel);
            }
        });
    }
    bool IsSessionValid() const override {
        // All three must hold, so a token set without an expiry is not a valid session, and one
        // ending at 4600 is already invalid at exactly 4600.
        return !mToken.empty() && mExpiration && mExpiration->mSince1970 > mFoundation.Now().mSince1970;
    }
    std::string AccessToken() const override { return mToken; }
    std::optional<QZ::Platform::Foundation::Date> ExpirationDate() const override { return mExpiration; }
    void SetSession(const std::string& token, std::optional<QZ::Platform::Foundation::Date> expiration) override {
        Record(std::string("SetSession ") + (token.empty() ? "no token" : "token given"));
        mToken = token;
        mExpiration = expiration;
    }
    void Logout() override {
        Record("Logout");
        // The session is gone at once, while DidLogout comes later through the loop.
        mToken.clear();
        mExpiration.reset();
        Later([this] {
            if (mpDelegate) mpDelegate->DidLogout();
        });
    }
    void Request(const std::string& path, const Value& parameters) override {
        Record("Request " + path + " " + parameters.Describe());
        // Unlike the other answers, this one is settled when the request is made: the outcome is
        // copied now, and a later SetOutcome does not change it.
        FakeServices::SocialAnswer answer{Outcome(), Value()};
        if (!mOwner.mSocialAnswers.empty()) {
            // Taken from the front, so prepared answers match requests in the order these are
            // made, whatever their paths.
            answer = std::move(mOwner.mSocialAnswers.front());
            mOwner.mSocialAnswers.pop_front();
        } else {
            QZ::Platform::Foundation::Dictionary data;
            data.Set("data", Value(QZ::Platform::Foundation::Array{}));
            answer.mResult = Value(std::move(data));
        }
        // Path and answer are captured by value, because the caller's string may be gone when the
        // loop runs this.
        Later([this, path, answer] {
            if (!mpDelegate) return;
            if (answer.mOutcome == FakeOutcome::kSuccess) mpDelegate->RequestDidLoad(path, answer.mResult);
            else mpDelegate->RequestDidFail(path, answer.mOutcome == FakeOutcome::kCancel ? 0 : 500);
        });
    }
    void Dialog(const std::string& dialog, const Value& parameters) override {
        Record("Dialog " + dialog + " " + parameters.Describe());
        ShowDialog(dialog);
    }
    bool HandleOpenUrl(const std::string& url) override {
        Record("HandleOpenUrl " + url);
        // rfind from position 0 can match only at the start, so this asks whether the address
        // begins with "fb". The delegate is not called.
        return url.rfind("fb", 0) == 0;
    }

private:
    // The dialog appears, is answered with the outcome, and goes.
    void ShowDialog(const std::string& dialog) {
        // Used by both Dialog and Authorize. The three callbacks run in one turn, in this order,
        // and the outcome is read after DialogWillAppear.
        Later([this, dialog] {
            if (!mpDelegate) return;
            mpDelegate->DialogWillAppear(dialog);
            if (Outcome() == FakeOutcome::kSuccess) mpDelegate->DialogDidComplete(dialog);
            else mpDelegate->DialogDidNotComplete(dialog, Outcome() == FakeOutcome::kCancel);
            mpDelegate->DialogWillDisappear(dialog);
        });
    }

    SocialNetworkDelegate* mpDelegate = nullptr;
    std::string mToken;
    std::optional<QZ::Platform::Foundation::Date> mExpiration;
};

class FakeContacts final : public IContactsClient, Fake {
public:
    FakeContacts(FoundationContext& f, FakeServices& o) : Fake(f, o, "contacts") {}
    void FetchContacts(const std::string& account, const std::string& password, ContactsDelegate* delegate) override {
        Record("FetchContacts " + account + (password.empty() ? " no password" : " password given"));
        // The delegate belongs to this one call and is not stored in the fake, so it must live
        // until the queued answer has run.
        Later([this, delegate] {
            if (!delegate) return;
            // A failure here carries 403, not the 500 of the other fakes.
            if (Outcome() != FakeOutcome::kSuccess) return delegate->DidFailFetchingContacts(Outcome() == FakeOutcome::kCancel ? 0 : 403);
            if (!mOwner.mContactsFeed.IsNull()) return delegate->DidFetchContacts(mOwner.mContactsFeed);
            QZ::Platform::Foundation::Dictionary contact;
            contact.Set("email", "friend@example.com");
            delegate->DidFetchContacts(Value(QZ::Platform::Foundation::Array{Value(std::move(contact))}));
        });
    }
};

// Not built on the logging base: its calls leave no line and return directly.
class FakeAddressBook final : public IAddressBook {
public:
    explicit FakeAddressBook(FakeServices& owner) : mOwner(owner) {}
    bool IsAuthorized() const override { return true; }
    Value Contacts() const override {
        // Checked on each call, so a test may set or replace the people after the services are
        // installed.
        if (!mOwner.mAddressBookPeople.IsNull()) return mOwner.mAddressBookPeople;
        QZ::Platform::Foundation::Dictionary person;
        person.Set("name", "Ann Example");
        person.Set("emails", Value(QZ::Platform::Foundation::Array{Value("ann@example.com")}));
        person.Set("phones", Value(QZ::Platform::Foundation::Array{Value("0123456789")}));
        return Value(QZ::Platform::Foundation::Array{Value(std::move(person))});
    }
    QZ::Platform::Services::PersonSortOrdering SortOrdering() const override { return mOwner.mAddressBookOrdering; }

private:
    FakeServices& mOwner;
};

class FakeComposers final : public IComposerAvailability {
public:
    explicit FakeComposers(FakeServices& owner) : mOwner(owner) {}
    bool CanSendMail() const override { return mOwner.mbCanSendMail; }
    bool CanSendText() const override { return mOwner.mbCanSendText; }

private:
    FakeServices& mOwner;
};

}  // namespace

// Replaces whatever these seven members held. The services own the fakes, while the fakes only
// refer back to this object.
FakeServices::FakeServices(FoundationContext& foundation, PlatformServices& services) {
    services.mAds = std::make_unique<FakeAds>(foundation, *this);
    services.mOfferWall = std::make_unique<FakeOfferWall>(foundation, *this);
    services.mAttribution = std::make_unique<FakeAttribution>(foundation, *this);
    services.mSocialNetwork = std::make_unique<FakeSocialNetwork>(foundation, *this);
    services.mContacts = std::make_unique<FakeContacts>(foundation, *this);
    services.mAddressBook = std::make_unique<FakeAddressBook>(*this);
    services.mComposers = std::make_unique<FakeComposers>(*this);
}

}  // namespace QZTest
