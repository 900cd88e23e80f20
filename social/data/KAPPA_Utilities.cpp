/*
 * Answers cached device questions, checks form input, and builds the orange back button. The
 * device answers are read when first asked for and then kept in the object. The text checks share
 * one character scan that validates UTF-8 before stepping through it, and the phone formatter
 * validates in the same way before it splits a number into characters. The button's images are
 * loaded once, on the first button, and shared by later ones.
 */
#include "social/data/KAPPA_Utilities.h"

#include <glib.h>

#include <algorithm>

#include "platform/shell/Screen.h"

namespace QZ::Social {

namespace {
// The width offered when a title is measured, large enough that an ordinary title is not wrapped.
constexpr double kWidestTitle = 4096;
}

int32_t KAPPA_UniversalUtilities::getUserInterfaceIdiom() {
    // -1 means not asked yet. The source is fixed at construction, so the cached answer stays
    // right.
    if (mDeviceUIIdiom == -1) mDeviceUIIdiom = mDeviceIdiomSource;
    return mDeviceUIIdiom;
}

bool KAPPA_UniversalUtilities::hasRetinaDisplay() {
    // Three states: -1 not asked, 0 no, 1 yes. The scale is not read again after the first
    // question.
    if (mRetinaDisplay == -1) mRetinaDisplay = QZ::Platform::GetMainScreenScale() == 2.0f ? 1 : 0;
    return mRetinaDisplay == 1;
}

float KAPPA_UniversalUtilities::getScreenWidth() {
    // Zero marks a size not read yet. setOrientation does not clear it, so after a turn the old
    // size is returned until updateScreenSize is called.
    if (mScreenWidth == 0) updateScreenSize();
    return mScreenWidth;
}

float KAPPA_UniversalUtilities::getScreenHeight() {
    if (mScreenHeight == 0) updateScreenSize();
    return mScreenHeight;
}

void KAPPA_UniversalUtilities::updateScreenSize() {
    const QZ::Platform::ScreenBounds bounds = QZ::Platform::GetMainScreenBounds();
    const bool portrait = isPortrait();
    // The bounds are taken as those of the upright screen and swapped otherwise: 768 by 1024
    // becomes 1024 by 768 in landscape. Only isPortrait is asked, so an orientation outside 1 to 4
    // is handled as landscape.
    mScreenWidth = float(portrait ? bounds.mWidth : bounds.mHeight);
    mScreenHeight = float(portrait ? bounds.mHeight : bounds.mWidth);
}

namespace {

enum class CharClass { kDigits, kAlphanumeric };

// Every character is of the class or in `extra`; malformed UTF-8 fails.
bool AllCharacters(std::string_view text, CharClass kind, std::string_view extra) {
    // Must come before the loop: g_utf8_next_char trusts the lead byte and could step past the end
    // of malformed text.
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Only ASCII is looked up in `extra`. The cast to char would cut a larger code point down,
        // and U+0121 would pass as "!" (0x21).
        if (c < 0x80 && extra.find(char(c)) != std::string_view::npos) continue;
        if (kind == CharClass::kDigits) {
            // ASCII digits only, which is narrower than IsDigit below.
            if (c >= '0' && c <= '9') continue;
            return false;
        }
        switch (g_unichar_type(c)) {
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            continue;
        default:
            return false;
        }
    }
    return true;
}

// Code points of valid UTF-8.
std::vector<std::string> Characters(const std::string& text) {
    // One string for each code point, so that lengths and positions in a phone number count
    // characters and not bytes.
    std::vector<std::string> out;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
        out.emplace_back(p, size_t(g_utf8_next_char(p) - p));
    return out;
}

std::string Join(const std::vector<std::string>& chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
}

// Accepts the decimal digits of other scripts as well as 0 to 9.
bool IsDigit(const std::string& c) { return g_unichar_isdigit(g_utf8_get_char(c.c_str())); }

}  // namespace

bool KAPPA_Utilities::isValidAgeCharacters(std::string_view text) { return AllCharacters(text, CharClass::kDigits, {}); }

bool KAPPA_Utilities::isValidPasswordCharacters(std::string_view text) {
    return AllCharacters(text, CharClass::kAlphanumeric, "'`!@#$%^&*()_={}:;<>+-[]");
}

bool KAPPA_Utilities::isValidRealnameCharacters(std::string_view text) {
    // The list ends with a space, which is allowed here but not in passwords or user names.
    return AllCharacters(text, CharClass::kAlphanumeric, "-_'.,=+?\\/%\":!@#$^&*()[];<>|`~ ");
}

bool KAPPA_Utilities::isValidUsernameCharacters(std::string_view text) {
    return AllCharacters(text, CharClass::kAlphanumeric, "-_");
}

std::string KAPPA_Utilities::getProdIdFromUrl(std::string_view url) {
    static constexpr std::string_view kKey = "productid=";
    const size_t at = url.find(kKey);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = url.substr(at + kKey.size());
    // Without a "&" find gives npos and substr takes the whole rest. "a?productid=42&b=1" gives
    // "42".
    return std::string(rest.substr(0, rest.find('&')));
}

std::optional<std::string> KAPPA_Utilities::formatPhoneNumber(const std::string& number) const {
    if (!g_utf8_validate(number.data(), gssize(number.size()), nullptr)) return std::nullopt;
    const std::vector<std::string> chars = Characters(number);
    // Digits are trimmed from both ends, and the two positions meet only when nothing but digits
    // is there. "12a4" stops at 2 and 3 and leaves "a".
    size_t first = 0, last = chars.size();
    while (first < last && IsDigit(chars[first])) ++first;
    while (last > first && IsDigit(chars[last - 1])) --last;
    mApplication.Foundation().Log().Debug("Phone Number: " + number + " (char qty:" + std::to_string(chars.size()) +
                                          "), remove numbers: " + Join(chars, first, last) +
                                          " (char qty:" + std::to_string(last - first) + ")");
    // Ten characters are not enough by themselves: "012 345678" has ten, but its space leaves
    // first at 3 and last at 4, so the answer is nil.
    if (chars.size() != 10 || first != last) return std::nullopt;
    // Appended in steps: gcc 12 warns falsely (-Wrestrict) on the chain of + from a literal.
    std::string formatted = "(";
    formatted += Join(chars, 0, 3);
    formatted += ") ";
    formatted += Join(chars, 3, 6);
    formatted += '-';
    formatted += Join(chars, 6, chars.size());
    return formatted;
}

void KAPPA_Utilities::LoadImages() {
    if (mbImagesLoaded) return;
    // Set before loading, so images that could not be found are not looked for again with each
    // button.
    mbImagesLoaded = true;
    // The order is left, middle, right. getBackButton relies on these positions in both the name
    // and the image lists.
    mBackNames = {"orange_back_left.png", "orange_back_repeat.png", "orange_back_right.png"};
    mBackHilightedNames = {"orange_back_left_reg.png", "orange_back_repeat_reg.png", "orange_back_right_reg.png"};
    for (const std::string& name : mBackNames) backImgsList.push_back(mApplication.ImageNamed(name));
    for (const std::string& name : mBackHilightedNames) backHilightedImgsList.push_back(mApplication.ImageNamed(name));
}

std::shared_ptr<UI::View> KAPPA_Utilities::getBackButton(const std::optional<std::string>& title,
                                                         const UI::Rect& frame, bool pressed) {
    LoadImages();
    const UI::Font font = UI::Font::WithName("Arial", 11);
    // Measured within the rectangle's height but not its width, so a long title widens the
    // button instead of being clipped by it.
    const UI::Size measured = title ? mApplication.Text().SizeWithFont(*title, font, {kWidestTitle, frame.size.height},
                                                                        UI::LineBreakMode::kWordWrap)
                                    : UI::Size{};
    // The frame's width is a minimum: a title measured at 85 in a frame of 60 makes the button 85
    // wide.
    const double width = std::max(frame.size.width, measured.width);
    const double height = frame.size.height;
    auto button = std::make_shared<UI::View>(UI::Rect::Make(0, 0, width, height));

    // Mind the member names: a pressed button takes backImgsList, and one at rest takes
    // backHilightedImgsList with the "_reg" images.
    const auto& images = pressed ? backImgsList : backHilightedImgsList;
    const auto& names = pressed ? mBackNames : mBackHilightedNames;
    if (images.size() == 3 && names.size() == 3) {
        auto widthOf = [&](size_t i) { return images[i] ? double(images[i]->Width()) : 0.0; };
        auto heightOf = [&](size_t i) { return images[i] ? double(images[i]->Height()) : 0.0; };
        auto place = [&](size_t i, double x, double w) {
            if (!images[i]) return;  // a missing image leaves its place empty
            auto view = std::make_shared<UI::ImageView>(UI::Rect::Make(x, (height - heightOf(i)) / 2, w, heightOf(i)));
            view->SetImage(images[i]);
            view->SetImageName(names[i]);
            button->AddSubview(view);
        };
        place(0, 0, widthOf(0));
        place(2, width - widthOf(2), widthOf(2));
        // The middle image fills what the ends leave. With a width of 85 and ends of 10 and 6 it
        // starts at 10 and is 69 wide; a button narrower than both ends gives it no width.
        place(1, widthOf(0), std::max(0.0, width - widthOf(2) - widthOf(0)));
    }
    if (title) {
        auto label = std::make_shared<UI::Label>(UI::Rect::Make(7, 0, width - 7, height));
        label->SetText(*title);
        label->SetAlignment(UI::TextAlignment::kCenter);
        label->SetFont(font);
        label->SetBackgroundColor(UI::Color::Clear());
        label->SetTextColor(UI::Color::White());
        label->SetTag(backButtonLabelTag());
        button->AddSubview(label);
    }
    return button;
}

}  // namespace QZ::Social
