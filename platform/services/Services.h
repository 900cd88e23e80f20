#pragma once
// The third-party services the glue and the social module drive: interstitial ads, the offer
// wall, install attribution, the social-network client, the contacts client, the address book,
// and the mail and SMS composers. Linux has none of them: the production defaults answer "not
// available" through their delegates, on the next turn of the run loop as the packages would.
// Tests swap in the scriptable fakes of tests/support/platform.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/ViewController.h"

namespace QZ::Platform::Services {

using Foundation::Value;

// The failure code every production default reports.
inline constexpr int kNotAvailable = -1;

class InterstitialDelegate {
public:
    virtual ~InterstitialDelegate() = default;
    virtual void InterstitialDidLoad() {}
    virtual void InterstitialDidFail(int /*code*/) {}
    virtual void InterstitialDidDismiss() {}
};

class IInterstitialAds {
public:
    virtual ~IInterstitialAds() = default;
    virtual void Start(const std::string& applicationId, InterstitialDelegate* delegate) = 0;
    virtual void RequestInterstitial() = 0;
    virtual bool IsReady() const = 0;
    virtual void ShowInterstitial() = 0;
    // The loaded advertisement as a view the host shows itself, or null for a full-screen one
    // that ShowInterstitial presents.
    virtual std::shared_ptr<UI::View> AdView() const { return nullptr; }
};

class OfferWallDelegate {
public:
    virtual ~OfferWallDelegate() = default;
    virtual void OfferWallDidConnect() {}
    virtual void OfferWallDidFail(int /*code*/) {}
    virtual void OfferWallDidClose() {}
};

class IOfferWall {
public:
    virtual ~IOfferWall() = default;
    // The secret key goes to the package only, never to a log.
    virtual void Connect(const std::string& applicationId, const std::string& secretKey, OfferWallDelegate* delegate) = 0;
    virtual void ShowOffers(const std::string& userId) = 0;
};

class IAttribution {
public:
    virtual ~IAttribution() = default;
    virtual void Start(const std::string& applicationId) = 0;
    virtual void Resume() = 0;
    virtual void TrackEvent(const std::string& name, const Value& data) = 0;
    virtual void TrackPurchase(const std::string& product, double price, const std::string& currency) = 0;
};

class SocialNetworkDelegate {
public:
    virtual ~SocialNetworkDelegate() = default;
    virtual void DidLogin(const std::string& /*accessToken*/) {}
    virtual void DidNotLogin(bool /*cancelled*/) {}
    virtual void DidLogout() {}
    virtual void RequestDidLoad(const std::string& /*path*/, const Value&) {}
    // Code 0: the request was cancelled.
    virtual void RequestDidFail(const std::string& /*path*/, int /*code*/) {}
    virtual void DialogWillAppear(const std::string& /*dialog*/) {}
    virtual void DialogWillDisappear(const std::string& /*dialog*/) {}
    virtual void DialogDidComplete(const std::string& /*dialog*/) {}
    virtual void DialogDidNotComplete(const std::string& /*dialog*/, bool /*cancelled*/) {}
};

class ISocialNetworkClient {
public:
    virtual ~ISocialNetworkClient() = default;
    virtual void SetDelegate(SocialNetworkDelegate* delegate) = 0;
    virtual void Authorize(const std::vector<std::string>& permissions) = 0;
    // A session is valid while it has a token and its expiry date lies ahead.
    virtual bool IsSessionValid() const = 0;
    // The session's access token ("" without one) and expiry date (none without one).
    virtual std::string AccessToken() const = 0;
    virtual std::optional<Foundation::Date> ExpirationDate() const = 0;
    // Gives the client a session kept from an earlier run.
    virtual void SetSession(const std::string& accessToken, std::optional<Foundation::Date> expirationDate) = 0;
    // While a session is valid, asking for more permissions shows the permissions dialog
    // ("permissions"), whose outcome comes through the dialog callbacks.
    virtual void Logout() = 0;
    virtual void Request(const std::string& path, const Value& parameters) = 0;
    virtual void Dialog(const std::string& dialog, const Value& parameters) = 0;
    // True when the URL belongs to the client (its sign-in coming back).
    virtual bool HandleOpenUrl(const std::string& url) = 0;
};

class ContactsDelegate {
public:
    virtual ~ContactsDelegate() = default;
    virtual void DidFetchContacts(const Value& /*contacts*/) {}
    virtual void DidFailFetchingContacts(int /*code*/) {}
};

class IContactsClient {
public:
    virtual ~IContactsClient() = default;
    virtual void FetchContacts(const std::string& account, const std::string& password, ContactsDelegate* delegate) = 0;
};

// How the address book orders people: by first name, then last, or by last name, then first.
enum class PersonSortOrdering { kByFirstName, kByLastName };

class IAddressBook {
public:
    virtual ~IAddressBook() = default;
    virtual bool IsAuthorized() const = 0;
    // Records of {"firstName", "lastName", "name", "emails", "phones"}, each member optional.
    virtual Value Contacts() const = 0;
    // The user's choice of order; by first name where the platform keeps none.
    virtual PersonSortOrdering SortOrdering() const { return PersonSortOrdering::kByFirstName; }
};

// Two address-book records compared by name in the ordering (negative, 0 or positive): the
// ordering's name first, then the other, a missing one standing in for the other and "name" for
// both; letters compared without regard to case.
int ComparePeopleByName(const Value& a, const Value& b, PersonSortOrdering ordering);

// The composers: modal controllers the caller presents. Mail results 0 cancelled, 1 saved,
// 2 sent, 3 failed; SMS results 0 cancelled, 1 sent, 2 failed.
class ComposerDelegate {
public:
    virtual ~ComposerDelegate() = default;
    virtual void ComposerDidFinish(UI::ViewController& composer, int result) = 0;
};

class Composer : public UI::ViewController {
public:
    Composer(UI::Application& application, ComposerDelegate* delegate) : ViewController(application), mpDelegate(delegate) {}
    void SetRecipients(std::vector<std::string> recipients) { mRecipients = std::move(recipients); }
    void SetSubject(std::string subject) { mSubject = std::move(subject); }
    void SetBody(std::string body, bool html = false) {
        mBody = std::move(body);
        mbHtml = html;
    }
    const std::vector<std::string>& Recipients() const { return mRecipients; }
    const std::string& Subject() const { return mSubject; }
    const std::string& Body() const { return mBody; }
    bool IsHtml() const { return mbHtml; }
    // The user's answer: tells the delegate once; later answers are ignored.
    void Answer(int result);
    bool IsAnswered() const { return mbAnswered; }

private:
    ComposerDelegate* mpDelegate;
    std::vector<std::string> mRecipients;
    std::string mSubject, mBody;
    bool mbHtml = false;
    bool mbAnswered = false;
};

class MailComposer : public Composer {
public:
    using Composer::Composer;
    const char* ClassName() const override { return "MailComposer"; }
    static constexpr int kCancelled = 0, kSaved = 1, kSent = 2, kFailed = 3;
};

class SmsComposer : public Composer {
public:
    using Composer::Composer;
    const char* ClassName() const override { return "SmsComposer"; }
    static constexpr int kCancelled = 0, kSent = 1, kFailed = 2;
};

// Whether composers can be shown at all (no mail or SMS account on Linux).
class IComposerAvailability {
public:
    virtual ~IComposerAvailability() = default;
    virtual bool CanSendMail() const = 0;
    virtual bool CanSendText() const = 0;
};

// The services of one program, production defaults until something is swapped in.
struct PlatformServices {
    explicit PlatformServices(Foundation::FoundationContext& foundation);

    std::unique_ptr<IInterstitialAds> mAds;
    std::unique_ptr<IOfferWall> mOfferWall;
    std::unique_ptr<IAttribution> mAttribution;
    std::unique_ptr<ISocialNetworkClient> mSocialNetwork;
    std::unique_ptr<IContactsClient> mContacts;
    std::unique_ptr<IAddressBook> mAddressBook;
    std::unique_ptr<IComposerAvailability> mComposers;
};

}  // namespace QZ::Platform::Services
