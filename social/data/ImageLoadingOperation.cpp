/*
 * Downloads and decodes one picture on a worker and returns the result in the operation's own
 * dictionary. main adds "image" to mInfo only after address, download and decoding have all
 * succeeded; Start then has the completion pass mInfo to the callback. UIImage wraps the decoded
 * picture so that it can travel as a value, and ImageOf unwraps it.
 */
#include "social/data/ImageLoadingOperation.h"

#include "platform/foundation/url/UrlConnection.h"

namespace QZ::Social {

std::string UIImage::description() const {
    if (!mImage) return "<UIImage>";
    return "<UIImage " + std::to_string(mImage->Width()) + "x" + std::to_string(mImage->Height()) + ">";
}

bool UIImage::isEqual(const Fdn::Object& other) const {
    // The class is compared first because the cast below is valid only for another UIImage.
    if (std::string_view(other.className()) != kClassName) return false;
    // Compares the pointers: two separate decodings of the same bytes are not equal.
    return mImage == static_cast<const UIImage&>(other).mImage;
}

std::shared_ptr<const QZ::Platform::UI::Image> ImageOf(const Fdn::Value& value) {
    const auto image = value.As<UIImage>(UIImage::kClassName);
    return image ? image->Image() : nullptr;
}

ImageLoadingOperation::ImageLoadingOperation(Fdn::Dictionary info, Callback callback, ImageLoadLimits limits)
    : mInfo(std::move(info)), mCallback(std::move(callback)), mLimits(std::move(limits)) {}

void ImageLoadingOperation::main() {
    const Fdn::Value& url = mInfo.Get("URL");
    if (!url.IsString() || url.String().empty()) return;
    Fdn::UrlRequest request;
    request.mUrl = url.String();
    request.mTimeoutSeconds = mLimits.mTimeoutSeconds;
    const Fdn::UrlLoadResult loaded = Fdn::LoadUrlAndWait(request, mLimits.mBundleCaFile, mLimits.mMaxBytes);
    if (!loaded.mbOk || loaded.mBody.empty()) return;
    std::shared_ptr<const QZ::Platform::UI::Image> image = QZ::Platform::UI::Image::FromData(loaded.mBody);
    if (image) mInfo.Set("image", Fdn::Value(std::make_shared<UIImage>(std::move(image))));
}

void ImageLoadingOperation::Start(std::unique_ptr<ImageLoadingOperation> operation, Fdn::OperationQueue& queue,
                                  Fdn::OperationQueue::Owner owner) {
    // The worker and the completion never run at once: the completion is posted after main ends.
    std::shared_ptr<ImageLoadingOperation> shared(std::move(operation));
    // Both closures hold the operation, so it lives until the queue has let go of the two.
    queue.Add([shared] { shared->main(); },
              [shared] {
                  if (shared->mCallback) shared->mCallback(shared->mInfo);
              },
              owner);
}

}  // namespace QZ::Social
