/*
 * Builds a view tree from a JSON description. LoadNib reads the text from the main bundle and
 * hands it to LoadNibText, which parses it and lets a Loader build the root element and, by
 * recursion, its children. Views come from the registry by class name, while outlets and actions
 * are connected through the owner as each element is built. The first error stops the whole load
 * and is returned with the path of the element at fault.
 */
#include "platform/uikit/Nib.h"

#include <optional>

#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ModalKeys.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/WebView.h"

namespace QZ::Platform::UI {

namespace {

const std::map<std::string, TextBorderStyle> kBorderStyles = {
    {"none", TextBorderStyle::kNone}, {"line", TextBorderStyle::kLine}, {"bezel", TextBorderStyle::kBezel},
    {"roundedRect", TextBorderStyle::kRoundedRect}};
const std::map<std::string, TextFieldViewMode> kClearButtonModes = {
    {"never", TextFieldViewMode::kNever}, {"whileEditing", TextFieldViewMode::kWhileEditing},
    {"unlessEditing", TextFieldViewMode::kUnlessEditing}, {"always", TextFieldViewMode::kAlways}};

using Foundation::Value;

// Bounds the recursion of Build. The root has depth 0, so an element at depth 64 is still built
// and one at 65 is refused.
constexpr int kMaxNibDepth = 64;

// The state of one load: it borrows the application, owner and registry by reference, so it must
// not outlive the call that made it.
struct Loader {
    Application& mApplication;
    NibOwner& mOwner;
    const ViewRegistry& mRegistry;
    std::string mError;

    bool Fail(const std::string& where, const std::string& why) {
        // Keeps only the first message, which names the real cause. It returns false so that
        // SetProperty can fail in one statement.
        if (mError.empty()) mError = where + ": " + why;
        return false;
    }

    // Wants exactly four numbers and writes to the colour only when all of them are good.
    static bool ReadColor(const Value& value, Color& color) {
        const auto& parts = value.GetArray();
        if (parts.size() != 4) return false;
        for (const Value& part : parts)
            if (!part.IsNumber()) return false;
        color = {parts[0].DoubleValue(), parts[1].DoubleValue(), parts[2].DoubleValue(), parts[3].DoubleValue()};
        return true;
    }

    // A property's text among the names of its values.
    template <class Kind>
    static std::optional<Kind> Named(const Value& value, const std::map<std::string, Kind>& names) {
        // A value that is not text is treated like an unknown name, so callers have a single
        // failure to check.
        const auto found = value.IsString() ? names.find(value.String()) : names.end();
        if (found == names.end()) return std::nullopt;
        return found->second;
    }

    // Applies one property by trying the key, the view's kind and often the value's type together.
    // Where the type is part of the condition, a mismatch falls through to the last branch, so
    // "hidden": 1 is reported as an unknown property. Branches that check the value inside report
    // a bad value instead. The casts rely on the kind tested in the same condition.
    bool SetProperty(View& view, const std::string& where, const std::string& key, const Value& value) {
        const std::string_view kind = view.ClassName();
        const bool isLabel = view.AsLabel() != nullptr;
        const bool isButton = kind == "Button";
        const bool isControl = isButton || kind == "Control";
        auto bad = [&] { return Fail(where, "bad value for property '" + key + "'"); };
        if (key == "hidden" && value.IsBool()) view.SetHidden(value.BoolValue());
        else if (key == "alpha" && value.IsNumber()) view.SetAlpha(value.DoubleValue());
        else if (key == "tag" && value.IsInt()) view.SetTag(value.IntValue());
        else if (key == "userInteractionEnabled" && value.IsBool()) view.SetUserInteractionEnabled(value.BoolValue());
        else if (key == "clipsToBounds" && value.IsBool()) view.SetClipsToBounds(value.BoolValue());
        else if (key == "modal" && value.IsBool()) view.SetModal(value.BoolValue());
        else if (key == "autoresizingMask") {
            // Checked as a signed number before the cast below, which would turn -1 into a mask
            // with all bits set.
            if (!value.IsInt() || value.IntValue() < 0 || value.IntValue() > int64_t(Autoresizing::kAll)) return bad();
            view.SetAutoresizingMask(uint32_t(value.IntValue()));
        }
        else if (key == "backgroundColor") {
            Color color;
            if (!ReadColor(value, color)) return bad();
            view.SetBackgroundColor(color);
        } else if (isLabel && key == "text" && value.IsString()) static_cast<Label&>(view).SetText(value.String());
        else if (isLabel && key == "font" && value["name"].IsString() && value["size"].IsNumber())
            static_cast<Label&>(view).SetFont(Font::WithName(value["name"].String(), value["size"].DoubleValue()));
        else if (isLabel && key == "textColor") {
            Color color;
            if (!ReadColor(value, color)) return bad();
            static_cast<Label&>(view).SetTextColor(color);
        } else if (kind == "WebView" && (key == "textColor" || key == "linkColor")) {
            // Parsed once for both keys, and the branch below picks the setter.
            Color color;
            if (!ReadColor(value, color)) return bad();
            auto& web = static_cast<WebView&>(view);
            if (key == "textColor") web.SetTextColor(color);
            else web.SetLinkColor(color);
        } else if (isLabel && key == "highlightedTextColor") {
            Color color;
            if (!ReadColor(value, color)) return bad();
            static_cast<Label&>(view).SetHighlightedTextColor(color);
        } else if (isLabel && key == "textAlignment" && value.IsString()) {
            const std::string& align = value.String();
            if (align == "left") static_cast<Label&>(view).SetAlignment(TextAlignment::kLeft);
            else if (align == "center") static_cast<Label&>(view).SetAlignment(TextAlignment::kCenter);
            else if (align == "right") static_cast<Label&>(view).SetAlignment(TextAlignment::kRight);
            else return bad();
        } else if (isLabel && key == "numberOfLines" && value.IsInt()) static_cast<Label&>(view).SetNumberOfLines(value.IntValue());
        else if (isLabel && key == "lineBreakMode" && value.IsInt() && value.IntValue() >= 0 && value.IntValue() <= 5)
            static_cast<Label&>(view).SetLineBreakMode(LineBreakMode(value.IntValue()));
        else if (isControl && key == "enabled" && value.IsBool()) static_cast<Control&>(view).SetEnabled(value.BoolValue());
        else if (kind == "TextField" && key == "borderStyle") {
            // An unlisted style name fails the load instead of leaving the field with its default
            // border.
            const auto style = Named(value, kBorderStyles);
            if (!style) return bad();
            static_cast<TextField&>(view).SetBorderStyle(*style);
        } else if (kind == "TextField" && key == "clearButtonMode") {
            const auto mode = Named(value, kClearButtonModes);
            if (!mode) return bad();
            static_cast<TextField&>(view).SetClearButtonMode(*mode);
        } else if (isButton && key == "title" && value.IsString()) static_cast<Button&>(view).SetTitle(value.String());
        else if (isButton && key == "titleFont" && value["name"].IsString() && value["size"].IsNumber())
            static_cast<Button&>(view).TitleLabel().SetFont(Font::WithName(value["name"].String(), value["size"].DoubleValue()));
        else if (isButton && key == "titleColor") {
            // Title colour, like the title font above, is set on the button's own title label, not
            // on the button.
            Color color;
            if (!ReadColor(value, color)) return bad();
            static_cast<Button&>(view).TitleLabel().SetTextColor(color);
        } else if (isButton && key == "keys" && value.IsArray()) {
            // Collects the names as bits, so ["return", "escape"] gives 3 and a repeated name
            // changes nothing. An empty list gives 0, which removes the button's keys.
            uint32_t keys = 0;
            for (const auto& name : value.GetArray()) {
                if (name.IsString() && name.String() == "return") keys |= kReturnKey;
                else if (name.IsString() && name.String() == "escape") keys |= kEscapeKey;
                else return bad();
            }
            // Keys are kept only for a button owned by a shared_ptr, which the registry's
            // make_shared factory provides.
            SetKeyEquivalents(static_cast<Button&>(view), keys);
        } else if (isButton && key == "highlightedTitle" && value.IsString())
            static_cast<Button&>(view).SetTitle(value.String(), ControlState::kHighlighted);
        else if ((isButton || kind == "ImageView") && (key == "image" || key == "backgroundImage") && value.IsString()) {
            // Images are looked up while loading, so a missing one fails the nib at once.
            auto image = mApplication.ImageNamed(value.String());
            if (!image) return Fail(where, "no image '" + value.String() + "'");
            if (kind == "ImageView") {
                // The shared condition above also lets "backgroundImage" through for an image
                // view, which has no such property.
                if (key != "image") return Fail(where, "unknown property '" + key + "'");
                static_cast<ImageView&>(view).SetImage(image);
                static_cast<ImageView&>(view).SetImageName(value.String());
            } else if (key == "image") {
                static_cast<Button&>(view).SetImage(image);
            } else {
                static_cast<Button&>(view).SetBackgroundImage(image);
            }
        } else {
            return Fail(where, "unknown property '" + key + "'");
        }
        return true;
    }

    // Builds one element and everything below it, in a fixed order: frame, properties, outlet,
    // actions, children. A null result means that mError is already set, so a parent just passes
    // the null up.
    std::shared_ptr<View> Build(const Value& element, const std::string& where, int depth) {
        if (depth > kMaxNibDepth) {
            Fail(where, "nested too deeply");
            return nullptr;
        }
        if (!element.IsDictionary()) {
            Fail(where, "an element must be an object");
            return nullptr;
        }
        // Checking the names first makes a misspelt member, such as "frames", an error instead of
        // a silently ignored setting.
        for (const auto& [key, unused] : element.GetDictionary().Entries()) {
            const std::string name = key.ToText();
            if (name != "class" && name != "frame" && name != "properties" && name != "outlet" && name != "actions" &&
                name != "children") {
                Fail(where, "unknown member '" + name + "'");
                return nullptr;
            }
        }
        const std::string className = element["class"].String();
        const std::string outlet = element["outlet"].String();
        // Grows into a path that error messages use. A root View with outlet 'root' in nib Main is
        // "nib Main (View 'root')", and its first child, a Label, is "nib Main (View 'root')
        // children[0] (Label)".
        const std::string named = where + " (" + className + (outlet.empty() ? "" : " '" + outlet + "'") + ")";
        std::shared_ptr<View> view = mRegistry.Make(className);
        if (!view) {
            Fail(named, "unknown class '" + className + "'");
            return nullptr;
        }
        const auto& frame = element["frame"].GetArray();
        // A missing or null frame is allowed and leaves the view with the frame it was made with.
        if (!element["frame"].IsNull()) {
            // The count is tested first, so the four indexes are valid.
            if (frame.size() != 4 || !frame[0].IsNumber() || !frame[1].IsNumber() || !frame[2].IsNumber() || !frame[3].IsNumber()) {
                Fail(named, "frame must be [x, y, w, h]");
                return nullptr;
            }
            view->SetFrame(Rect::Make(frame[0].DoubleValue(), frame[1].DoubleValue(), frame[2].DoubleValue(), frame[3].DoubleValue()));
        }
        // Runs in the order of the dictionary's entries and stops at the first property that
        // fails.
        for (const auto& [key, value] : element["properties"].GetDictionary().Entries()) {
            if (!SetProperty(*view, named, key.ToText(), value)) return nullptr;
        }
        if (!outlet.empty()) {
            // The view records its outlet's name, and the owner receives the view itself. An owner
            // that returns false for the name makes the load fail.
            view->SetOutletName(outlet);
            if (!mOwner.SetOutlet(outlet, view)) {
                Fail(named, "unknown outlet '" + outlet + "'");
                return nullptr;
            }
        }
        for (const Value& action : element["actions"].GetArray()) {
            const std::string_view kind = view->ClassName();
            // This test is what permits the cast to Control further down. It compares exact class
            // names, so another control class has to be added here before its elements can have
            // actions.
            if (kind != "Button" && kind != "Control" && kind != "TextField") {
                Fail(named, "actions need a control");
                return nullptr;
            }
            // Static, so the table is built once, on first use, and shared by later elements and
            // loads.
            static const std::map<std::string, uint32_t> kEvents = {
                {"touchDown", ControlEvent::kTouchDown}, {"touchUpInside", ControlEvent::kTouchUpInside},
                {"touchUpOutside", ControlEvent::kTouchUpOutside}, {"valueChanged", ControlEvent::kValueChanged},
                {"touchDragEnter", ControlEvent::kTouchDragEnter}, {"touchDragExit", ControlEvent::kTouchDragExit},
                {"editingDidBegin", ControlEvent::kEditingDidBegin}, {"editingChanged", ControlEvent::kEditingChanged},
                {"editingDidEnd", ControlEvent::kEditingDidEnd}, {"editingDidEndOnExit", ControlEvent::kEditingDidEndOnExit}};
            const auto event = kEvents.find(action["event"].String());
            if (event == kEvents.end()) {
                Fail(named, "unknown event '" + action["event"].String() + "'");
                return nullptr;
            }
            // An empty function is how the owner says that it has no such action. It is caught
            // here, while loading, and not when the event is first sent.
            Control::Action callback = mOwner.ActionNamed(action["action"].String());
            if (!callback) {
                Fail(named, "unknown action '" + action["action"].String() + "'");
                return nullptr;
            }
            // The owner's address serves as the target. Each entry of the list adds its own
            // callback, so one control can have several.
            static_cast<Control&>(*view).AddTarget(&mOwner, event->second, std::move(callback));
        }
        const auto& children = element["children"].GetArray();
        for (size_t i = 0; i < children.size(); ++i) {
            // The index goes into the child's path, and the depth rises by one for each level.
            std::shared_ptr<View> child = Build(children[i], named + " children[" + std::to_string(i) + "]", depth + 1);
            if (!child) return nullptr;
            // A child is added only when its own subtree is complete, and children are added in
            // the order of the list.
            view->AddSubview(child);
        }
        return view;
    }
};

}  // namespace

// These strings are the values that "class" may have in a nib. WebView has properties in
// SetProperty but no factory here, so it must be registered separately before a nib can use it.
ViewRegistry::ViewRegistry() {
    Register("View", [] { return std::make_shared<View>(); });
    Register("Window", [] { return std::make_shared<Window>(); });
    Register("Label", [] { return std::make_shared<Label>(); });
    Register("Control", [] { return std::make_shared<Control>(); });
    Register("Button", [] { return std::make_shared<Button>(); });
    Register("ImageView", [] { return std::make_shared<ImageView>(); });
    Register("TextField", [] { return std::make_shared<TextField>(); });
    Register("TextView", [] { return std::make_shared<TextView>(); });
}

// Calls the factory each time, so two elements of the same class get separate views. Build turns
// the null for an unknown name into an error.
std::shared_ptr<View> ViewRegistry::Make(const std::string& className) const {
    const auto found = mFactories.find(className);
    return found == mFactories.end() ? nullptr : found->second();
}

// Works on text already in memory, so a nib can be built without a file. The name is used only in
// error messages.
Foundation::Result<std::shared_ptr<View>> LoadNibText(Application& application, const std::string& name,
                                                      const std::string& json, NibOwner& owner,
                                                      const ViewRegistry& registry) {
    using Out = Foundation::Result<std::shared_ptr<View>>;
    const auto parsed = Foundation::ValueFromJson(json);
    if (!parsed.Ok()) return Out::Fail("nib " + name + ": " + parsed.error);
    // The members are filled by position, so this list must follow their order in Loader. The
    // error text starts empty, as Fail expects.
    Loader loader{application, owner, registry, {}};
    std::shared_ptr<View> root = loader.Build(parsed.value, "nib " + name, 0);
    // The message already begins with the nib's name, because the root's path does.
    if (!root) return Out::Fail(loader.mError);
    return Out{root, {}};
}

Foundation::Result<std::shared_ptr<View>> LoadNib(Application& application, const std::string& name, NibOwner& owner,
                                                  const ViewRegistry& registry) {
    using Out = Foundation::Result<std::shared_ptr<View>>;
    // The name becomes part of a path, so anything that could lead out of the nibs folder is
    // refused. A zero character is refused too, since it would end the path early where it is read
    // as a C string.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." ||
        name == "..")
        return Out::Fail("nib " + name + ": not a plain name");
    Foundation::Bytes bytes;
    // The name is given without its extension: "Main" leads to "/nibs/Main.json" under the
    // bundle's resource path.
    const std::string path = application.Foundation().MainBundle().ResourcePath() + "/nibs/" + name + ".json";
    // Passes a limit of 4 MiB, 4194304 bytes. Any failure to read is reported with the full path.
    if (!Foundation::ReadWholeFile(path, 4u << 20, bytes)) return Out::Fail("nib " + name + ": no file " + path);
    return LoadNibText(application, name, std::string(bytes.begin(), bytes.end()), owner, registry);
}

}  // namespace QZ::Platform::UI
