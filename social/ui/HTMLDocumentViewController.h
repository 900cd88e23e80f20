#pragma once
// One HTML document from the server (terms, privacy policy, licence) over the current screen,
// with a done button. Its creator places the view and owns the viewer. Tapped web links leave the
// application; the server's document cannot send the viewer anywhere else.

#include <memory>
#include <string>

#include "platform/uikit/WebView.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class HTMLDocumentViewController final : public KappaViewController, public UI::WebViewDelegate {
public:
    static constexpr const char* kNibName = "HTMLDocumentViewController";
    static constexpr int32_t kDoneText = 63;

    HTMLDocumentViewController(SocialContext& context, UI::Application& application);
    ~HTMLDocumentViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;

    // Loads the document without a base URL; a field of the window stops editing.
    void displayHTML(const std::string& html);
    // The done button: the viewer leaves its superview.
    void actionOk();
    bool m_isVisible() const { return mIsVisible; }
    void setM_isVisible(bool visible) { mIsVisible = visible; }

    // A tapped http or https link opens outside; any other tapped link is refused.
    bool ShouldStartLoad(UI::WebView& webView, const std::string& url, UI::NavigationType type) override;

    std::shared_ptr<UI::WebView> m_wbvWebView;
    std::shared_ptr<UI::Button> m_btnDone;

private:
    bool mIsVisible = false;
};

// The URL's scheme in lower case ("" when it has none).
std::string UrlScheme(const std::string& url);

// A viewer's frame in `parent` made to reach down to the foot of `column` (the screens' column
// the document covers), as long as that foot lies below the frame's top.
UI::Rect ReachingFootOf(UI::Rect frame, const UI::View& column, const UI::View& parent);

}  // namespace QZ::Social
