#pragma once
// Nibs: JSON files in the bundle's "nibs" folder ("MainBundle/nibs/NAME.json"), one element per
// view: {"class", "frame": [x, y, w, h], "properties": {...}, "outlet", "actions":
// [{"event", "action"}], "children": [...]}. Classes come from a registry, outlets and actions
// from the nib's owner. An unknown class, property, outlet or action fails the whole load with a
// message naming the element.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/value/Result.h"
#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class Application;

// What a nib binds to.
class NibOwner {
public:
    virtual ~NibOwner() = default;
    // False: the owner has no outlet of that name.
    virtual bool SetOutlet(const std::string& name, const std::shared_ptr<View>& view) = 0;
    // Empty: the owner has no action of that name.
    virtual Control::Action ActionNamed(const std::string& name) = 0;
};

class ViewRegistry {
public:
    using Factory = std::function<std::shared_ptr<View>()>;
    // View, Window, Label, Control, Button, ImageView, TextField and TextView.
    ViewRegistry();
    void Register(const std::string& className, Factory factory) { mFactories[className] = std::move(factory); }
    std::shared_ptr<View> Make(const std::string& className) const;

private:
    std::map<std::string, Factory> mFactories;
};

// Loads "nibs/<name>.json" of the application's bundle.
Foundation::Result<std::shared_ptr<View>> LoadNib(Application& application, const std::string& name, NibOwner& owner,
                                                  const ViewRegistry& registry);
// The same from JSON text already read (`name` names it in messages).
Foundation::Result<std::shared_ptr<View>> LoadNibText(Application& application, const std::string& name,
                                                      const std::string& json, NibOwner& owner,
                                                      const ViewRegistry& registry);

}  // namespace QZ::Platform::UI
