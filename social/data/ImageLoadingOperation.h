#pragma once
// One picture download away from the main thread: the operation reads its "URL" on the operation
// queue's worker, decodes the bytes and, on the queue's run loop, hands its info back to the
// creator's callback, with "image" only when a picture came out. The creator hears back exactly
// once, whatever failed; its own keys come back unchanged.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/runloop/OperationQueue.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/Image.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

// A view-layer image carried in the module's values (the "image" of a picture answer). Copies
// share the pixels, which nobody changes.
class UIImage final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "UIImage";
    explicit UIImage(std::shared_ptr<const QZ::Platform::UI::Image> image) : mImage(std::move(image)) {}
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<UIImage>(*this); }
    std::string description() const override;
    bool isEqual(const Fdn::Object& other) const override;

    const std::shared_ptr<const QZ::Platform::UI::Image>& Image() const { return mImage; }

private:
    std::shared_ptr<const QZ::Platform::UI::Image> mImage;
};

// The image held under "image", or null.
std::shared_ptr<const QZ::Platform::UI::Image> ImageOf(const Fdn::Value& value);

struct ImageLoadLimits {
    std::string mBundleCaFile;                 // trusted beside the system's authorities
    size_t mMaxBytes = size_t(4) << 20;         // a larger answer gives no picture
    double mTimeoutSeconds = 60;
};

class ImageLoadingOperation {
public:
    // The creator's target and selector: called on the run loop with the finished info.
    using Callback = std::function<void(const Fdn::Dictionary& info)>;

    ImageLoadingOperation(Fdn::Dictionary info, Callback callback, ImageLoadLimits limits);

    const Fdn::Dictionary& info() const { return mInfo; }
    // The download and decoding; run by the queue's worker, touching only this operation.
    void main();

    // Queues the operation: main on the worker, then the callback on the queue's run loop, unless
    // the owner cancelled its operations on the queue first.
    static void Start(std::unique_ptr<ImageLoadingOperation> operation, Fdn::OperationQueue& queue,
                      Fdn::OperationQueue::Owner owner);

private:
    Fdn::Dictionary mInfo;
    Callback mCallback;
    ImageLoadLimits mLimits;
};

}  // namespace QZ::Social
