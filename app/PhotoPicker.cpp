/*
 * Lets the user pick a photo from a folder and gives it to the script, either as a data URL with
 * an optional thumbnail or cropped as plain Base64. The wrapper takes the script's call, the
 * picker or croper presents the folder through the wrapper's UI, and the UI's callbacks decode,
 * scale or crop the photo and call the script back. One UI cancels at once, the other works with
 * dialogs. Each new request replaces a shared token that the callbacks hold weakly, so late
 * answers to an earlier request are dropped. Cancelling at the library ends the request without a
 * word to the script.
 */
#include "app/PhotoPicker.h"

#include "app/FileUtils.h"
#include "app/JSBridge.h"
#include "app/JsonText.h"
#include "app/LanguageHelper.h"
#include "app/Utils.h"
#include "core/JCBase64.h"
#include "core/JCNumber.h"
#include "host/DialogPresenter.h"
#include "media/JCImageDecoder.h"
#include "resource/JCImageIO.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orva::app {

namespace {

// 64 MiB, compared with the file's size before reading, so that a huge file is never loaded into
// memory.
constexpr uintmax_t kMaxPhotoFileBytes = 64u * 1024 * 1024;

// Gives nothing for a file that is missing, empty, too large, cut short while reading or not
// decodable; callers see one kind of failure.
std::optional<Picture> decodeFile(const std::string& path) {
    boost::system::error_code ec;
    const uintmax_t size = boost::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxPhotoFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
    BitmapData bitmap;
    if (!decodeImage(bytes.data(), bytes.size(), &bitmap) || !bitmap.m_pImageData) return std::nullopt;
    Picture picture{bitmap.m_nWidth, bitmap.m_nHeight, {}};
    picture.rgba.assign(bitmap.m_pImageData.get(), bitmap.m_pImageData.get() + bitmap.byteLength());
    if (!picture.isValid()) return std::nullopt;
    return picture;
}

// Spaces and line breaks are removed so that the text can stand in a data URL as one unbroken run.
std::string base64Text(const std::vector<uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(size_t(base64Encode(out.data(), bytes.data(), bytes.size())));
    return Utils::removeSpaceAndNewline(out);
}

// Rounds and clamps the two corners, the far one never before the near one, so no side is
// negative. On a 100x50 image, x -5, y 10.4 and 60 by 60 give corners (0, 10) and (55, 50), a
// 55x40 picture.
Picture cropPicture(const Picture& image, PhotoPickerUI::CropRect rect) {
    const int x0 = std::clamp(saturatingCast<int>(std::round(rect.x)), 0, image.width);
    const int y0 = std::clamp(saturatingCast<int>(std::round(rect.y)), 0, image.height);
    const int x1 = std::clamp(saturatingCast<int>(std::round(rect.x + rect.width)), x0, image.width);
    const int y1 = std::clamp(saturatingCast<int>(std::round(rect.y + rect.height)), y0, image.height);
    Picture out{x1 - x0, y1 - y0, {}};
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    // Copied row by row because the two pictures have different row lengths; a pixel is four
    // bytes.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(&image.rgba[(size_t(y0 + y) * size_t(image.width) + size_t(x0)) * 4],
                    size_t(out.width) * 4, &out.rgba[size_t(y) * size_t(out.width) * 4]);
    return out;
}

// A side asked for by the script as whole pixels; 0 past what an icon may reasonably be, so a
// wild size never allocates gigabytes.
constexpr double kMaxCropSide = 8192;
// Fractions are cut off, not rounded: 120.9 gives 120, and 0.5 gives 0, which callers treat as
// refused.
int pixels(double value) {
    if (!std::isfinite(value) || value <= 0 || value > kMaxCropSide) return 0;
    return int(value);
}

// The cancel callback runs inside the present call itself, so callers must have their state in
// place before they present anything.
class CancellingUI final : public PhotoPickerUI {
public:
    void presentPicker(const std::vector<PhotoAsset>&, std::function<void(std::vector<PhotoAsset>)>,
                       std::function<void()> didCancel) override {
        didCancel();
    }
    void presentLibrary(const std::vector<PhotoAsset>&, std::function<void(PhotoAsset)>,
                        std::function<void()> didCancel) override {
        didCancel();
    }
    void presentCrop(const Picture&, double, double, std::function<void(CropRect)>,
                     std::function<void()> didCancel) override {
        didCancel();
    }
};

} // namespace

// A negative width means the file has not been looked at yet. It is set to 0 before decoding so
// that an unreadable file counts as 0 by 0 and is not decoded again at each query.
void PhotoAsset::loadSize() const {
    if (m_nWidth >= 0) return;
    m_nWidth = 0;
    if (auto picture = decodeFile(m_strPath)) {
        m_nWidth = picture->width;
        m_nHeight = picture->height;
    }
}

// Applies the same size limit and checks as the picker's photos; the pixel buffer is moved, not
// copied.
std::optional<host::RasterImage> readDialogPicture(const std::string& path) {
    std::optional<Picture> picture = decodeFile(path);
    if (!picture) return std::nullopt;
    host::RasterImage image;
    image.width = picture->width;
    image.height = picture->height;
    image.rgba = std::move(picture->rgba);
    return image;
}

int PhotoAsset::pixelWidth() const {
    loadSize();
    return m_nWidth;
}

int PhotoAsset::pixelHeight() const {
    loadSize();
    return m_nHeight;
}

// Decodes the file anew on each call and keeps only its size, so that asking for the width or
// height afterwards costs no second decode.
std::optional<Picture> PhotoAsset::fullImage() const {
    std::optional<Picture> picture = decodeFile(m_strPath);
    if (picture) {
        m_nWidth = picture->width;
        m_nHeight = picture->height;
    }
    return picture;
}

// Fits the photo inside the target, keeps its proportions and never enlarges it. A 4000x3000 photo
// for a 1000x1000 target gets the scale min(0.25, 0.33, 1) = 0.25 and becomes 1000x750. Targets
// under one pixel or not finite are refused before any decoding.
std::optional<Picture> PhotoAsset::requestImage(PhotoSize target) const {
    if (!std::isfinite(target.width) || !std::isfinite(target.height) || target.width < 1 ||
        target.height < 1)
        return std::nullopt;
    std::optional<Picture> picture = fullImage();
    if (!picture) return std::nullopt;
    const double scale = std::min({target.width / picture->width, target.height / picture->height, 1.0});
    if (scale >= 1.0) return picture;
    // A very flat photo could round to zero on its short side, so each side keeps at least one
    // pixel.
    const int width = std::max(1, int(std::lround(picture->width * scale)));
    const int height = std::max(1, int(std::lround(picture->height * scale)));
    Picture scaled = FileUtils::redraw(*picture, width, height);
    if (!scaled.isValid()) return std::nullopt;
    return scaled;
}

// A folder that cannot be opened gives an empty list, and an error midway keeps the names found so
// far. Symbolic links are skipped because the status is taken of the link itself.
std::vector<PhotoAsset> photoLibraryAt(const std::string& folder) {
    namespace fs = boost::filesystem;
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::is_regular_file(it->symlink_status())) continue;
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".png" || extension == ".jpg" || extension == ".jpeg")
            names.push_back(it->path().string());
    }
    // Directory order is unspecified. The photo numbers shown and the "first" policy need a stable
    // one.
    std::sort(names.begin(), names.end());
    return {names.begin(), names.end()};
}

// The largest rectangle of the wanted proportions, centred. For 400x300 and 1:1, full width would
// need a height of 400, so the height becomes 300, the width 300 and x 50. A proportion of zero or
// less selects the whole image.
PhotoPickerUI::CropRect PhotoPickerUI::centredCrop(const Picture& image, double aspectWidth,
                                                   double aspectHeight) {
    if (aspectWidth <= 0 || aspectHeight <= 0) return {0, 0, double(image.width), double(image.height)};
    double width = image.width, height = width * aspectHeight / aspectWidth;
    if (height > image.height) {
        height = image.height;
        width = height * aspectWidth / aspectHeight;
    }
    return {(image.width - width) / 2, (image.height - height) / 2, width, height};
}

PhotoPickerUI& cancellingPhotoPickerUI() {
    static CancellingUI s_ui;
    return s_ui;
}

// The open dialog's button handler points at this object, so the dialog has to close before the
// object goes.
DialogPhotoPickerUI::~DialogPhotoPickerUI() {
    closeOpen();
}

void DialogPhotoPickerUI::closeOpen() {
    if (m_nOpen) host::dialogPresenter().close(m_nOpen);
    m_nOpen = 0;
}

namespace {

// The frames below are laid out for this 300 by 400 panel; changing its size means moving them
// too.
constexpr host::DialogRect kPickerScreen{0, 0, 320, 480};
constexpr host::DialogRect kPickerPanel{10, 40, 300, 400};

host::DialogModel pickerModel(const std::string& name, const std::string& title) {
    host::DialogModel model;
    model.name = name;
    model.screen = kPickerScreen;
    model.mainView = kPickerPanel;
    model.elements.push_back({host::DialogElement::Label, "title", {0, 0, 300, 40}, title, 17, true});
    return model;
}

constexpr size_t kColumns = 3, kPerPage = kColumns * kColumns;

// Rounds up, and an empty library still has one page so that its cancel button can be shown: 0 and
// 9 photos give 1 page, 10 give 2.
size_t pageCount(size_t photos) {
    return std::max<size_t>(1, (photos + kPerPage - 1) / kPerPage);
}

// One page of the library: a grid of photos, each with its button over it, and the page turns.
host::DialogModel libraryPage(const std::vector<PhotoAsset>& photos, size_t page) {
    const size_t pages = pageCount(photos.size());
    host::DialogModel model = pickerModel("photos", "Photos");
    for (size_t i = page * kPerPage; i < std::min(photos.size(), (page + 1) * kPerPage); ++i) {
        const size_t cell = i - page * kPerPage;
        // The third column ends at 10 + 190 + 90 = 290 and the third row at 44 + 190 + 90 = 324,
        // just above the page label at 326.
        const host::DialogRect frame{10 + double(cell % kColumns) * 95, 44 + double(cell / kColumns) * 95, 90,
                                     90};
        // Numbers run from 1 through the whole library, not per page: the first cell of the second
        // page is "photo10". The button handler turns the number back into an index and keeps 0
        // for "no photo".
        const std::string number = std::to_string(i + 1);
        model.elements.push_back({host::DialogElement::Image, "image" + number, frame, photos[i].path()});
        model.elements.push_back({host::DialogElement::Button, "photo" + number, frame, "", 15});
    }
    if (pages > 1)
        model.elements.push_back({host::DialogElement::Label,
                                  "page",
                                  {0, 326, 300, 20},
                                  std::to_string(page + 1) + " / " + std::to_string(pages),
                                  13});
    if (page > 0) model.elements.push_back({host::DialogElement::Button, "prev", {10, 350, 85, 40}, "<", 15});
    model.elements.push_back({host::DialogElement::Button, "cancel", {107.5, 350, 85, 40}, "cancel", 15});
    if (page + 1 < pages)
        model.elements.push_back({host::DialogElement::Button, "next", {205, 350, 85, 40}, ">", 15});
    return model;
}

} // namespace

void DialogPhotoPickerUI::show(host::DialogModel model, const std::string& policyAnswer,
                               std::function<void(const std::string&)> onButton) {
    // A new screen replaces the one still open: its request was dropped.
    closeOpen();
    // The prepared answer is filed under the dialog's name before the dialog is shown, so it is in
    // place if the policy presenter is the one answering.
    host::policyDialogPresenter().setAnswer(model.name, policyAnswer);
    host::DialogPresenter::Handlers handlers;
    // Closes before passing the button on: onButton may open the next screen, and closing
    // afterwards would take that one down instead.
    handlers.onButton = [this, onButton = std::move(onButton)](const std::string& id) {
        closeOpen();
        onButton(id);
    };
    m_nOpen = host::dialogPresenter().show(model, std::move(handlers));
}

// Prepares the policy's answer, then opens the first page. The first match wins: with the policy
// "b.png" and photos a.png and b.png the answer is "photo2". Without a match, or when
// policyCancels is set, it stays "cancel". Photos and callbacks sit in one shared object because
// every page turn opens a new dialog.
void DialogPhotoPickerUI::showLibrary(const std::vector<PhotoAsset>& library, bool policyCancels,
                                      std::function<void(PhotoAsset)> didPick,
                                      std::function<void()> didCancel) {
    auto screen = std::make_shared<LibraryScreen>();
    screen->photos.assign(library.begin(), library.begin() + std::min(library.size(), kMaxShownPhotos));
    screen->answer = "cancel";
    for (size_t i = 0; i < screen->photos.size() && !policyCancels && screen->answer == "cancel"; ++i) {
        const std::string file = boost::filesystem::path(screen->photos[i].path()).filename().string();
        if ((m_strPolicy == "first" && i == 0) || m_strPolicy == file)
            screen->answer = "photo" + std::to_string(i + 1);
    }
    screen->didPick = std::move(didPick);
    screen->didCancel = std::move(didCancel);
    showLibraryPage(screen, 0);
}

void DialogPhotoPickerUI::showLibraryPage(std::shared_ptr<LibraryScreen> screen, size_t page) {
    // The page after the last one ends up on the last, and the step back from page 0 below stays
    // at 0.
    page = std::min(page, pageCount(screen->photos.size()) - 1);
    show(libraryPage(screen->photos, page), screen->answer, [this, screen, page](const std::string& id) {
        if (id == "prev" || id == "next") {
            showLibraryPage(screen, id == "next" ? page + 1 : std::max<size_t>(page, 1) - 1);
            return;
        }
        // "photo12" gives 12; an id that does not start with "photo" gives 0. Zero and numbers
        // beyond the list count as a cancel.
        const size_t index = id.rfind("photo", 0) == 0 ? size_t(std::atol(id.c_str() + 5)) : 0;
        if (index < 1 || index > screen->photos.size()) {
            m_bAwaitingCrop = false;
            screen->didCancel();
            return;
        }
        // Set before the callback because didPick may present the crop or the library from within,
        // and both read or clear this flag.
        m_bAwaitingCrop = true;
        screen->didPick(screen->photos[index - 1]);
    });
}

void DialogPhotoPickerUI::presentPicker(const std::vector<PhotoAsset>& library,
                                        std::function<void(std::vector<PhotoAsset>)> didSelect,
                                        std::function<void()> didCancel) {
    m_bAwaitingCrop = false;
    showLibrary(
        library, false,
        [didSelect = std::move(didSelect), this](PhotoAsset asset) {
            m_bAwaitingCrop = false; // the picker has no crop
            didSelect({std::move(asset)});
        },
        std::move(didCancel));
}

// The croper comes straight back here when the picked photo could not be decoded. A policy would
// then pick the same photo again without end, so its answer becomes "cancel" for this round.
void DialogPhotoPickerUI::presentLibrary(const std::vector<PhotoAsset>& library,
                                         std::function<void(PhotoAsset)> didPick,
                                         std::function<void()> didCancel) {
    // Back at the library with no crop in between: the pick gave no picture.
    const bool pickFailed = m_bAwaitingCrop;
    m_bAwaitingCrop = false;
    showLibrary(library, pickFailed, std::move(didPick), std::move(didCancel));
}

// The user only confirms or cancels; the rectangle is the centred one worked out here. Clearing
// the flag keeps a return to the library after a cancelled crop from counting as a failed pick.
void DialogPhotoPickerUI::presentCrop(const Picture& image, double aspectWidth, double aspectHeight,
                                      std::function<void(CropRect)> didCrop,
                                      std::function<void()> didCancel) {
    m_bAwaitingCrop = false;
    const CropRect rect = centredCrop(image, aspectWidth, aspectHeight);
    host::DialogModel model = pickerModel("crop", "Crop");
    model.elements.push_back({host::DialogElement::Button, "crop", {10, 44, 280, 30}, "crop", 15});
    model.elements.push_back({host::DialogElement::Button, "cancel", {10, 78, 280, 30}, "cancel", 15});
    show(std::move(model), m_strPolicy == "cancel" ? "cancel" : "crop",
         [rect, didCrop = std::move(didCrop), didCancel = std::move(didCancel)](const std::string& id) {
             if (id == "crop")
                 didCrop(rect);
             else
                 didCancel();
         });
}

// With nothing selected the button is disabled and carries the plain title. Otherwise the first
// conversion found is replaced by the count: "Send (%d)" with 3 becomes "Send (3)", and a title
// without one stays as it is.
PhotoPickerUIDelegate::DoneButton PhotoPickerUIDelegate::doneButton(size_t selectedCount) {
    LanguageHelper& language = LanguageHelper::shared();
    if (selectedCount < 1) return {language.localizeStringWithKey("VORN.Photo.Select.Send"), false};
    // The translation holds one integer conversion; it is filled in by hand, never used as a
    // format string.
    std::string title = language.localizeStringWithKey("VORN.Photo.Select.Send.Selected");
    for (const char* conversion : {"%ld", "%d", "%@"}) {
        const size_t at = title.find(conversion);
        if (at == std::string::npos) continue;
        title.replace(at, std::strlen(conversion), std::to_string(selectedCount));
        break;
    }
    return {title, true};
}

std::string PhotoPickerUIDelegate::previewLabel() {
    return LanguageHelper::shared().localizeStringWithKey("VORN.Photo.Select.Preview");
}

PhotoPicker& PhotoPicker::shared() {
    static PhotoPicker s_picker;
    return s_picker;
}

// Tries JPEG first and falls back to PNG when the JPEG encoder returns nothing. With no picture,
// or if both fail, only the header is returned, with no data after it.
std::string PhotoPicker::dataUrl(const std::optional<Picture>& image) {
    if (!image) return "data:image/png;base64,";
    std::vector<uint8_t> jpeg = FileUtils::encodeJpeg(*image, 0.8);
    if (!jpeg.empty()) return "data:image/jpg;base64," + base64Text(jpeg);
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(image->rgba.data(), image->width, image->height, length);
    std::vector<uint8_t> bytes;
    if (png) bytes.assign(png, png + length);
    // The encoder's buffer is released with free(), not delete[]; a null pointer is allowed here.
    std::free(png);
    return "data:image/png;base64," + base64Text(bytes);
}

void PhotoPicker::pickPhoto(const PhotoPickOption& option,
                            std::function<void(const PhotoPickResult&)> completion) {
    // A new request takes over: the earlier one's answers are dropped.
    m_pickOption = option;
    m_fDidPicked = std::move(completion);
    // Only the token's lifetime matters, not its value: replacing it expires the weak pointers
    // held by the earlier request's callbacks.
    m_pRequest = std::make_shared<int>(0);
    std::weak_ptr<int> request = m_pRequest;
    PhotoPickerWrapper& wrapper = PhotoPickerWrapper::sharedInstance();
    wrapper.ui().presentPicker(
        photoLibraryAt(wrapper.libraryFolder()),
        [this, request](std::vector<PhotoAsset> assets) {
            // Checked before the members are touched, since by now they may hold the options and
            // completion of a newer request.
            if (request.expired() || assets.empty()) return;
            const PhotoAsset& asset = assets.front();
            PhotoPickResult result;
            // A photo that cannot be decoded leaves these fields at their defaults, and the
            // completion is still called.
            if (std::optional<Picture> image = asset.requestImage(m_pickOption.getMaxSize())) {
                result.imageWidth = image->width;
                result.imageHeight = image->height;
                result.imageBase64 = dataUrl(image);
            }
            if (m_pickOption.thumbWidth > 0 && asset.pixelWidth() > 0) {
                const float width = float(m_pickOption.thumbWidth);
                // The height follows the photo's proportions: a thumbnail 100 wide of a 400x300
                // photo is 100 / 400 * 300 = 75 high.
                const float height = width / float(asset.pixelWidth()) * float(asset.pixelHeight());
                if (std::optional<Picture> thumb = asset.requestImage({width, height}))
                    result.thumbBase64 = dataUrl(thumb);
            }
            if (m_fDidPicked) m_fDidPicked(result);
        },
        [] {});
}

PhotoCroper& PhotoCroper::shared() {
    static PhotoCroper s_croper;
    return s_croper;
}

// A side under 0.1 means no size was asked for, and the picture is compressed to the byte budget
// at its own size. Otherwise both sides must give whole pixels from 1 to 8192; 0.5 or 9000 gives
// no bytes.
std::vector<uint8_t> PhotoCroper::cropBytes(const Picture& cropped, PhotoSize size, double quality) {
    if (size.width < 0.1 || size.height < 0.1) return FileUtils::compressImage(cropped, kByteBudget);
    const int width = pixels(size.width), height = pixels(size.height);
    if (width == 0 || height == 0) return {};
    return FileUtils::compressImage(cropped, width, height, quality);
}

void PhotoCroper::pickAndCropPhoto(PhotoSize maxSize, double quality,
                                   std::function<void(const std::string&)> completion) {
    m_fDidCropped = std::move(completion);
    m_maxSize = maxSize;
    m_quality = quality;
    m_pRequest = std::make_shared<int>(0);
    // Comes last because the UI may answer inside this call, and its callbacks read the fields set
    // above.
    showLibrary(m_pRequest);
}

// Takes the request's existing token instead of making one, so a library shown again still belongs
// to the same request and expires with it.
void PhotoCroper::showLibrary(std::shared_ptr<int> current) {
    std::weak_ptr<int> request = current;
    PhotoPickerWrapper& wrapper = PhotoPickerWrapper::sharedInstance();
    wrapper.ui().presentLibrary(
        photoLibraryAt(wrapper.libraryFolder()),
        [this, request](PhotoAsset asset) {
            if (request.expired()) return;
            std::optional<Picture> image = asset.fullImage();
            // No picture: the library stays.
            if (!image) {
                showLibrary(request.lock());
                return;
            }
            // Shared because the crop callback needs the pixels after this function has returned.
            auto picture = std::make_shared<Picture>(std::move(*image));
            PhotoPickerWrapper::sharedInstance().ui().presentCrop(
                *picture, 1, 1,
                [this, request, picture](PhotoPickerUI::CropRect rect) {
                    if (request.expired()) return;
                    const Picture cropped = cropPicture(*picture, rect);
                    std::vector<uint8_t> bytes;
                    if (cropped.isValid()) bytes = cropBytes(cropped, m_maxSize, m_quality);
                    // When the crop or its compression fails, the completion still runs, with
                    // empty text.
                    const std::string text = bytes.empty() ? std::string() : base64Text(bytes);
                    if (m_fDidCropped) m_fDidCropped(text);
                },
                // Back to the library.
                [this, request] {
                    // Goes back to the library only while this request is the current one;
                    // otherwise it would replace the newer request's screen.
                    if (auto alive = request.lock()) showLibrary(alive);
                });
        },
        [] {});
}

PhotoPickerWrapper& PhotoPickerWrapper::sharedInstance() {
    static PhotoPickerWrapper s_wrapper;
    return s_wrapper;
}

// opIdx is returned untouched with the result so that the script can match the answer to its call.
// The bridge is looked up when the answer arrives, not when the request starts, and without one
// the result is dropped.
void PhotoPickerWrapper::pickPhotoWithMaxSize(double maxWidth, double maxHeight, int opIdx, int thumbWidth) {
    PhotoPickOption option;
    option.maxSize = {maxWidth, maxHeight};
    option.thumbWidth = thumbWidth;
    PhotoPicker::shared().pickPhoto(option, [opIdx](const PhotoPickResult& result) {
        if (JSBridge* bridge = JSBridge::sharedInstance())
            bridge->callJSMethod("oTj_imageOpReslt", JsonText()
                                                         .add("w", int64_t(result.imageWidth))
                                                         .add("h", int64_t(result.imageHeight))
                                                         .add("opIdx", opIdx)
                                                         .add("img", result.imageBase64)
                                                         .add("thumb", result.thumbBase64)
                                                         .str());
    });
}

// The script gets bare Base64 here, without the data URL header that the plain pick adds; empty
// text means that no icon could be made.
void PhotoPickerWrapper::pickPhotoAndCropWithSize(double width, double height, double quality) {
    PhotoCroper::shared().pickAndCropPhoto({width, height}, quality, [](const std::string& text) {
        if (JSBridge* bridge = JSBridge::sharedInstance())
            bridge->callJSMethod("oTj_UploadIcon", JsonText().add("imgBase64", text).str());
    });
}

} // namespace orva::app
