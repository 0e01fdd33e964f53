// Photo picking and cropping. The library is a folder of PNG and JPEG files (the device's
// photo library stands in); PhotoPickerUI is the picker and crop screens, answered by the
// user (a test's scripted answers, or a headless cancel). PhotoPicker returns one photo scaled
// to fit a box, with an optional thumbnail, as data-URL texts; PhotoCroper returns a square
// crop as JPEG of a given size or within a byte budget, as Base64. PhotoPickerWrapper turns
// their results into the script's replies. Photos are never logged. Main thread only.
#pragma once

#include "app/AppServices.h"
#include "app/Picture.h"
#include "host/DialogPresenter.h"
#include "host/linux/GlTextRaster.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::app {

struct PhotoSize {
    double width = 0;
    double height = 0;
};

// One photo of the library: its file, its pixel size, and images made from it on request.
class PhotoAsset {
public:
    explicit PhotoAsset(std::string path) : m_strPath(std::move(path)) {}
    const std::string& path() const { return m_strPath; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The photo scaled to fit the target size (aspect fit, never enlarged); nothing when the
    // file does not decode or the target is empty.
    std::optional<Picture> requestImage(PhotoSize target) const;
    // The whole photo.
    std::optional<Picture> fullImage() const;

private:
    void loadSize() const;
    std::string m_strPath;
    mutable int m_nWidth = -1;
    mutable int m_nHeight = 0;
};

// The photos of a folder: regular PNG and JPEG files, by name.
std::vector<PhotoAsset> photoLibraryAt(const std::string& folder);

// A dialog's picture file decoded as the photos are, for the window's dialog presenter.
std::optional<host::RasterImage> readDialogPicture(const std::string& path);

class PhotoPickerUI {
public:
    struct CropRect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    virtual ~PhotoPickerUI() = default;
    // The multi-photo picker: the user ends with the assets selected, in order, or cancels.
    virtual void presentPicker(const std::vector<PhotoAsset>& library,
                               std::function<void(std::vector<PhotoAsset>)> didSelect,
                               std::function<void()> didCancel) = 0;
    // The system picker: the user picks one photo, or cancels.
    virtual void presentLibrary(const std::vector<PhotoAsset>& library,
                                std::function<void(PhotoAsset)> didPick, std::function<void()> didCancel) = 0;
    // The crop view over the image with a fixed aspect ratio; the user crops to a rectangle
    // of the image (the default one is the largest centred one of that ratio), or cancels.
    virtual void presentCrop(const Picture& image, double aspectWidth, double aspectHeight,
                             std::function<void(CropRect)> didCrop, std::function<void()> didCancel) = 0;

    // The largest centred rectangle of the ratio inside the image.
    static CropRect centredCrop(const Picture& image, double aspectWidth, double aspectHeight);
};

// The one that answers every screen with a cancel (no one to ask).
PhotoPickerUI& cancellingPhotoPickerUI();

// The host program's screens, shown as dialogs of the platform's dialog presenter: the
// library as pages of 3 x 3 photos, each under its button ("photo1", ... across all pages),
// with "prev" and "next" between pages and "cancel"; the crop as "crop" (the centred
// rectangle) and "cancel". Where dialogs are answered by policy the policy answers:
// "first", "cancel" or a photo's file name (else cancel); a pick that gives no picture is
// answered with a cancel the next time, so a broken file can't keep the library coming back.
class DialogPhotoPickerUI final : public PhotoPickerUI {
public:
    static constexpr size_t kMaxShownPhotos = 200; // a dialog of pages, not a browser
    explicit DialogPhotoPickerUI(std::string policy) : m_strPolicy(std::move(policy)) {}
    ~DialogPhotoPickerUI() override;

    void presentPicker(const std::vector<PhotoAsset>& library,
                       std::function<void(std::vector<PhotoAsset>)> didSelect,
                       std::function<void()> didCancel) override;
    void presentLibrary(const std::vector<PhotoAsset>& library, std::function<void(PhotoAsset)> didPick,
                        std::function<void()> didCancel) override;
    void presentCrop(const Picture& image, double aspectWidth, double aspectHeight,
                     std::function<void(CropRect)> didCrop, std::function<void()> didCancel) override;

private:
    struct LibraryScreen {
        std::vector<PhotoAsset> photos;
        std::string answer; // the policy's button
        std::function<void(PhotoAsset)> didPick;
        std::function<void()> didCancel;
    };
    void showLibrary(const std::vector<PhotoAsset>& library, bool policyCancels,
                     std::function<void(PhotoAsset)> didPick, std::function<void()> didCancel);
    void showLibraryPage(std::shared_ptr<LibraryScreen> screen, size_t page);
    void show(host::DialogModel model, const std::string& policyAnswer,
              std::function<void(const std::string&)> onButton);
    void closeOpen();

    std::string m_strPolicy;
    uint64_t m_nOpen = 0;
    bool m_bAwaitingCrop = false;
};

// What the picker's own screens show (the footer toolbar and its done button).
class PhotoPickerUIDelegate {
public:
    static constexpr const char* kCellReuseIdentifier = "CustomGroupDetailImageCell";
    struct DoneButton {
        std::string title;
        bool enabled = false;
    };
    // "VORN.Photo.Select.Send" for none, else "VORN.Photo.Select.Send.Selected" with the count.
    static DoneButton doneButton(size_t selectedCount);
    static double footerHeight(double bottomInset) { return 50 + bottomInset; }
    static std::string previewLabel();
};

struct PhotoPickOption {
    PhotoSize maxSize;
    int64_t thumbWidth = 0;
    PhotoSize getMaxSize() const { return maxSize; }
};

struct PhotoPickResult {
    std::string imageBase64;
    std::string thumbBase64;
    double imageWidth = 0;
    double imageHeight = 0;
};

class PhotoPicker {
public:
    static PhotoPicker& shared();
    void pickPhoto(const PhotoPickOption& option, std::function<void(const PhotoPickResult&)> completion);
    // "data:image/jpg;base64," and the JPEG at quality 0.8, else the PNG, else the bare PNG prefix.
    static std::string dataUrl(const std::optional<Picture>& image);

private:
    std::function<void(const PhotoPickResult&)> m_fDidPicked;
    PhotoPickOption m_pickOption;
    std::shared_ptr<int> m_pRequest = std::make_shared<int>(0); // the request whose answers count
};

class PhotoCroper {
public:
    static constexpr size_t kByteBudget = 102400;
    static PhotoCroper& shared();
    void pickAndCropPhoto(PhotoSize maxSize, double quality,
                          std::function<void(const std::string&)> completion);
    // The crop's bytes: within the budget when the size is below 0.1, else drawn at the size.
    static std::vector<uint8_t> cropBytes(const Picture& cropped, PhotoSize size, double quality);

private:
    void showLibrary(std::shared_ptr<int> request);
    std::function<void(const std::string&)> m_fDidCropped;
    PhotoSize m_maxSize;
    double m_quality = 1.0;
    std::shared_ptr<int> m_pRequest = std::make_shared<int>(0);
};

class PhotoPickerWrapper final : public PhotoService {
public:
    static PhotoPickerWrapper& sharedInstance();
    // The library folder and the screens the user answers.
    void setLibraryFolder(const std::string& folder) { m_strFolder = folder; }
    const std::string& libraryFolder() const { return m_strFolder; }
    void setUI(PhotoPickerUI* ui) { m_pUI = ui; }
    PhotoPickerUI& ui() { return m_pUI ? *m_pUI : cancellingPhotoPickerUI(); }

    void pickPhotoWithMaxSize(double maxWidth, double maxHeight, int opIdx, int thumbWidth) override;
    void pickPhotoAndCropWithSize(double width, double height, double quality) override;

private:
    std::string m_strFolder;
    PhotoPickerUI* m_pUI = nullptr;
};

} // namespace orva::app
