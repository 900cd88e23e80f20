/*
 * Shows a server document in a web view and decides what a tapped link may do. displayHTML does
 * nothing until the view and its web view exist; after that, the viewer is the web view's delegate
 * and ShouldStartLoad rules on its loads. Two free helpers read a URL's scheme and stretch a
 * frame.
 */
#include "social/ui/HTMLDocumentViewController.h"

#include <cctype>

#include "platform/uikit/TextInput.h"

namespace QZ::Social {

HTMLDocumentViewController::HTMLDocumentViewController(SocialContext& context, UI::Application& application)
    : KappaViewController(context, application, kNibName) {
    mBindings.Outlet("m_wbvWebView", m_wbvWebView);
    mBindings.Outlet("m_btnDone", m_btnDone);
    mBindings.Action("actionOk", [this](UI::Control&) { actionOk(); });
}

HTMLDocumentViewController::~HTMLDocumentViewController() {
    // The web view is shared and may outlive the viewer, so it must not keep a delegate that is
    // gone.
    if (m_wbvWebView) m_wbvWebView->SetDelegate(nullptr);
}

void HTMLDocumentViewController::ViewDidLoad() {
    if (m_wbvWebView) m_wbvWebView->SetDelegate(this);
    if (m_btnDone) m_btnDone->SetTitle(Text(kDoneText));
    mIsVisible = true;
}

void HTMLDocumentViewController::ViewWillAppear(bool) { mIsVisible = true; }

void HTMLDocumentViewController::ViewWillDisappear(bool) { mIsVisible = false; }

void HTMLDocumentViewController::displayHTML(const std::string& html) {
    if (!GetView() || !m_wbvWebView) return;
    // Placed over its opener: a field left editing under it would go on taking the keys unseen.
    if (UI::Window* window = GetView()->GetWindow()) UI::EndEditing(*window);
    m_wbvWebView->SetBackgroundColor(UI::Color::Clear());
    m_wbvWebView->LoadHtmlString(html, "");
}

void HTMLDocumentViewController::actionOk() {
    // The view leaves the screen but is not destroyed, so the owner can place it again.
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
    mIsVisible = false;
}

bool HTMLDocumentViewController::ShouldStartLoad(UI::WebView&, const std::string& url, UI::NavigationType type) {
    // Loads that no tap started, such as the document itself, have to pass, or nothing would
    // appear.
    if (type != UI::NavigationType::kLinkClicked) return true;
    const std::string scheme = UrlScheme(url);
    // A mail link goes to the desktop's mail program, as the platform's web view hands it on.
    if (scheme == "http" || scheme == "https" || scheme == "mailto") App().OpenUrl(url);
    // Another scheme could reach the application's own handlers from a server's document.
    return false;
}

std::string UrlScheme(const std::string& url) {
    std::string scheme;
    for (char c : url) {
        if (c == ':') return scheme;
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
        const bool other = std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        // A scheme starts with a letter; digits, "+", "-" and "." may follow. So "MailTo:x" gives
        // "mailto", while "1a:x" and "/a:b" give "".
        if (!letter && (scheme.empty() || !other)) return "";
        scheme += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return "";
}

UI::Rect ReachingFootOf(UI::Rect frame, const UI::View& column, const UI::View& parent) {
    const UI::Rect bounds = column.Bounds();
    const double foot = column.ConvertTo({bounds.origin.x, bounds.MaxY()}, &parent).y;
    // With the frame's top at 50 and the foot at 400 the height becomes 350; a foot at 40 leaves
    // the frame unchanged.
    if (foot > frame.origin.y) frame.size.height = foot - frame.origin.y;
    return frame;
}

}  // namespace QZ::Social
