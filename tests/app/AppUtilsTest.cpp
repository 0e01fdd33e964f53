// The app layer's utilities on real files: the device id and the preferences as private
// files, folder housekeeping, JPEG budgets, JSON and hexadecimal helpers, localization and
// the standard alerts.
#include "app/FileUtils.h"
#include "app/LanguageHelper.h"
#include "app/LanguageWrapper.h"
#include "app/UserDataHelper.h"
#include "app/Utils.h"
#include "host/KeychainItem.h"
#include "host/Platform.h"
#include "host/UserDefaults.h"
#include "host/test/RecordingSystemUI.h"
#include "host/test/ScriptedAlertPresenter.h"
#include "resource/JCImageIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace orva;
using app::FileUtils;
using app::Utils;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's; -1 when the path
// cannot be read.
int modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Gives each test its own package folder with the English and Chinese tables and its own data
// folder. The language is shared state, so it is set to English before each test and reset
// afterwards.
class AppUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        package.write("lang/en.ini", test::sourceFile("package/lang/en.ini"));
        package.write("lang/zh-Hans.ini", test::sourceFile("package/lang/zh-Hans.ini"));
        host::platform().packagePath = package.path();
        // A subfolder that does not exist yet, so the code under test has to create it and its
        // permissions can be checked.
        host::platform().documentsPath = data.path() + "/data";
        app::LanguageHelper::shared().setLanguage("en");
    }
    void TearDown() override { app::LanguageHelper::shared().setLanguage(""); }

    test::TempDir package, data;
};

// Random colours with opaque alpha. Noise compresses badly, which makes the JPEG budgets bite, and
// the fixed seed gives the same picture on each run.
app::Picture noisePicture(int w, int h) {
    app::Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    std::mt19937 random(7);
    for (size_t i = 0; i < p.rgba.size(); ++i)
        p.rgba[i] = (i % 4 == 3) ? 255 : uint8_t(random());
    return p;
}

} // namespace

// The id is 32 upper-case hexadecimal digits, and a second call must return the same one.
TEST_F(AppUtilsTest, TheDeviceIdIsMadeOnceAndKeptInAPrivateKeyFile) {
    const std::string id = Utils::getUUIDFromKeychain();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(Utils::getUUIDFromKeychain(), id);
    const host::KeychainItem item("uuid");
    // A separate item object reads the value back, so it has to come from the file.
    EXPECT_EQ(item.data(), id); // as a restarted app reads it
    EXPECT_EQ(modeOf(item.path()), 0600);
    EXPECT_EQ(modeOf(data.path() + "/data/Keychain"), 0700);
    // No temporary file is left beside it.
    size_t files = 0;
    for (boost::filesystem::directory_iterator it(data.path() + "/data/Keychain"), end; it != end; ++it)
        ++files;
    EXPECT_EQ(files, 1u);
    // Identifiers that are not one plain name reach no file.
    for (const char* bad : {"", "..", "../uuid", "a/b", "key\n"})
        EXPECT_FALSE(host::KeychainItem(bad).setData("x")) << bad;
}

// Reads fall back to false when the key is missing, the JSON is cut short or the file is a link; a
// save after damage works again.
TEST_F(AppUtilsTest, PreferencesArePrivateAndADamagedFileReadsAsEmpty) {
    EXPECT_FALSE(app::UserDataHelper::getBoolValue("PRIVACY_AGREE_MARK"));
    ASSERT_TRUE(app::UserDataHelper::saveBoolValue(true, "PRIVACY_AGREE_MARK"));
    ASSERT_TRUE(app::UserDataHelper::saveBoolValue(false, "other"));
    EXPECT_TRUE(app::UserDataHelper::getBoolValue("PRIVACY_AGREE_MARK"));
    EXPECT_FALSE(app::UserDataHelper::getBoolValue("other"));
    const std::string path = host::UserDefaults::standard().path();
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(data.path() + "/data/Preferences"), 0700);
    EXPECT_EQ(modeOf(data.path() + "/data"), 0700);

    // Cut off in the middle of "true", as an interrupted write would leave it.
    std::ofstream(path, std::ios::trunc) << "{\"PRIVACY_AGREE_MARK\": tr";
    EXPECT_FALSE(app::UserDataHelper::getBoolValue("PRIVACY_AGREE_MARK"));
    ASSERT_TRUE(app::UserDataHelper::saveBoolValue(true, "again"));
    EXPECT_TRUE(app::UserDataHelper::getBoolValue("again"));
    // A link planted in the file's place is not followed.
    test::TempDir other;
    other.write("target", "{\"PRIVACY_AGREE_MARK\": true}");
    // The real file has to go first, since create_symlink() fails on an existing path. The target
    // holds true, so following the link would give the wrong answer visibly.
    boost::filesystem::remove(path);
    boost::filesystem::create_symlink(other.file("target"), path);
    EXPECT_FALSE(app::UserDataHelper::getBoolValue("PRIVACY_AGREE_MARK"));
}

// An odd number of digits is padded on the left: "abc" reads as 0A BC, not AB C0. Both letter
// cases are accepted, and empty text gives no value.
TEST_F(AppUtilsTest, HexadecimalTextBecomesBytes) {
    struct Case {
        const char* hex;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"abc", {0x0A, 0xBC}},
        {"0aBC", {0x0A, 0xBC}},
        {"f", {0x0F}},
        {"00ff10", {0x00, 0xFF, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        auto bytes = Utils::convertHexStrToData(c.hex);
        // Stops the test here on a missing result, because the next line dereferences it.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, c.bytes);
    }
    EXPECT_FALSE(Utils::convertHexStrToData(""));
}

// A null pointer gives an empty text, while a bare string gives no value at all; only objects and
// arrays are turned into JSON here.
TEST_F(AppUtilsTest, JsonTextsOfObjects) {
    EXPECT_EQ(Utils::objectToJson(nullptr), std::string());
    const nlohmann::json object = {{"a", 1}};
    EXPECT_EQ(Utils::objectToJson(&object), std::string(R"({"a":1})"));
    const nlohmann::json list = {1, "x"};
    EXPECT_EQ(Utils::objectToJson(&list), std::string(R"([1,"x"])"));
    const nlohmann::json text = "plain";
    EXPECT_FALSE(Utils::objectToJson(&text));
    // The bytes FF and FE never occur in UTF-8, so this string cannot be written as JSON and the
    // result is no value, not an exception.
    const nlohmann::json broken = {{"a", std::string("\xff\xfe")}};
    EXPECT_FALSE(Utils::objectToJson(&broken));
    EXPECT_EQ(Utils::removeSpaceAndNewline(" a b\r\nc\n"), "abc");
}

// 1519 to 1521 pass through unchanged. The neighbours 1518 and 1522, and 0, become 4095, which
// pins both ends of the range.
TEST_F(AppUtilsTest, VibrationPlaysTheTapsOrTheStandardVibration) {
    host::RecordingSystemUI system;
    for (unsigned id : {1519u, 1520u, 1521u, 1518u, 1522u, 0u})
        Utils::vibrate(id);
    EXPECT_EQ(system.sounds, (std::vector<unsigned>{1519, 1520, 1521, 4095, 4095, 4095}));
}

// Two links set the trap: x/out leads to a 5000-byte file outside the tree, and x/y/loop leads
// back to the root, where a walk that followed it would go round in circles.
TEST_F(AppUtilsTest, FolderSizesAndDeletingKeepTheFoldersAndNeverFollowLinks) {
    test::TempDir tree, outside;
    tree.write("a.bin", std::string(10, 'a'));
    tree.write("x/b.bin", std::string(20, 'b'));
    tree.write("x/y/c.bin", std::string(30, 'c'));
    boost::filesystem::create_directories(tree.file("empty/deeper"));
    outside.write("big.bin", std::string(5000, 'o'));
    boost::filesystem::create_symlink(outside.path(), tree.file("x/out"));
    boost::filesystem::create_symlink(tree.path(), tree.file("x/y/loop"));

    EXPECT_EQ(FileUtils::folderSizeAtPath(tree.file("missing")), 0u);
    EXPECT_EQ(FileUtils::folderSizeAtPath(tree.file("a.bin")), 10u);
    EXPECT_EQ(FileUtils::fileSizeAtPath(tree.file("x")), 0u);
    // 10 + 20 + 30 bytes; the outside file and the links themselves add nothing.
    EXPECT_EQ(FileUtils::folderSizeAtPath(tree.path()), 60u);

    // With true, files and links go but the folders stay, even nested empty ones; with false,
    // further down, the folder itself goes too.
    ASSERT_TRUE(FileUtils::deleteFolder(tree.path(), true));
    for (const char* folder : {"", "/x", "/x/y", "/empty", "/empty/deeper"})
        EXPECT_TRUE(boost::filesystem::is_directory(tree.path() + folder)) << folder;
    EXPECT_EQ(FileUtils::folderSizeAtPath(tree.path()), 0u);
    EXPECT_FALSE(FileUtils::isFileExist(tree.file("x/out")));
    // Only the link was removed; the file it led to is intact.
    EXPECT_EQ(outside.read("big.bin").size(), 5000u);

    ASSERT_TRUE(FileUtils::deleteFolder(tree.file("x"), false));
    EXPECT_FALSE(FileUtils::isFileExist(tree.file("x")));
    // Deleting something already gone counts as success, as does creating a folder that exists.
    EXPECT_TRUE(FileUtils::deleteFile(tree.file("x")));
    EXPECT_TRUE(FileUtils::createDirectory(tree.file("new/one")));
    EXPECT_TRUE(FileUtils::createDirectory(tree.file("new/one")));
}

TEST_F(AppUtilsTest, JpegCompressionMeetsTheBudgetOrKeepsTheFullQualityImage) {
    const app::Picture picture = noisePicture(96, 64);
    const std::vector<uint8_t> full = FileUtils::encodeJpeg(picture, 1.0);
    ASSERT_FALSE(full.empty());
    // One byte of room above the full-quality size, so the result must be that very encoding.
    EXPECT_EQ(FileUtils::compressImage(picture, full.size() + 1), full);

    for (size_t budget : {full.size() / 2, full.size() / 8, size_t(3000)}) {
        SCOPED_TRACE(budget);
        const std::vector<uint8_t> small = FileUtils::compressImage(picture, budget);
        EXPECT_LE(small.size(), budget);
        // Decoding shows that the small result is still a whole JPEG; its width may shrink to meet
        // the budget but must not grow.
        BitmapData decoded;
        ASSERT_TRUE(loadJpegFromMemory(small.data(), small.size(), decoded));
        EXPECT_LE(decoded.m_nWidth, 96);
    }
    // A budget no JPEG can meet: the last, smallest one comes back.
    EXPECT_FALSE(FileUtils::compressImage(picture, 10).empty());

    // This overload takes a target size: 96 by 64 becomes exactly 24 by 16.
    const std::vector<uint8_t> sized = FileUtils::compressImage(picture, 24, 16, 0.5);
    BitmapData decoded;
    ASSERT_TRUE(loadJpegFromMemory(sized.data(), sized.size(), decoded));
    EXPECT_EQ(decoded.m_nWidth, 24);
    EXPECT_EQ(decoded.m_nHeight, 16);
}

// Lookup goes from the chosen language to English and then to the key itself.
TEST_F(AppUtilsTest, LocalizedTextsByDottedKeyWithEnglishAndTheKeyAsFallbacks) {
    using app::LanguageWrapper;
    EXPECT_EQ(LanguageWrapper::LocalizedString("Common.Button.OK"), "OK");
    EXPECT_EQ(LanguageWrapper::LocalizedString("VORN.Network.Error.Title"), "No network");
    app::LanguageHelper::shared().setLanguage("zh-Hans");
    EXPECT_EQ(LanguageWrapper::LocalizedString("Common.Button.OK"), "确定");
    package.write("lang/zh-Hans.ini", "Common.Button.OK=好\n");
    app::LanguageHelper::shared().setLanguage("en"); // tables are kept per package ...
    // The extra slash names the same folder but makes a different string, enough to count as
    // another package and have the rewritten table read.
    host::platform().packagePath = package.path() + "/";
    app::LanguageHelper::shared().setLanguage("zh-Hans"); // ... and read again for another one
    EXPECT_EQ(LanguageWrapper::LocalizedString("Common.Button.OK"), "好");
    // The rewritten Chinese table has just the OK entry, so this text comes from the English one.
    EXPECT_EQ(LanguageWrapper::LocalizedString("Common.Button.Cancel"), "Cancel");
    EXPECT_EQ(LanguageWrapper::LocalizedString("No.Such.Key"), "No.Such.Key");
    // A language name that is really a path must load nothing and fall back to English.
    app::LanguageHelper::shared().setLanguage("../../etc/passwd");
    EXPECT_EQ(LanguageWrapper::LocalizedString("Common.Button.OK"), "OK");
}

// Covers the three ways an alert ends: a plain OK, a choice between two buttons, and closing from
// code.
TEST_F(AppUtilsTest, StandardAlertsAreLocalizedAndRunTheirActions) {
    host::ScriptedAlertPresenter alerts;
    host::RecordingSystemUI system;
    bool handled = false;
    // A null title is replaced by the localized default, "Prompt".
    auto alert = Utils::alertWithTitle(nullptr, "Saved.", [&] { handled = true; });
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].title, "Prompt");
    EXPECT_EQ(alerts.shown()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(alert->isPresented());
    alerts.dismiss(0);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(alert->isPresented());

    auto settings =
        Utils::gotoAppSettingWithTitle("Permission.Location.Title", "Permission.Location.Content");
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[1].title, "Location");
    EXPECT_EQ(alerts.shown()[1].buttons, (std::vector<std::string>{"Refuse", "Settings"}));
    // Index 1 is "Settings", the second button, and it alone accounts for the one entry in opened.
    alerts.dismiss(1);
    EXPECT_EQ(system.opened, std::vector<std::string>{"settings"});

    // Closed from code: no handler runs.
    handled = false;
    auto closed = Utils::alertWithTitle(nullptr, "x", [&] { handled = true; });
    // Goes through the presenter's close(), which drops the callback; handled was reset above so
    // that a call would show.
    closed->dismiss();
    EXPECT_FALSE(alerts.isOpen());
    EXPECT_FALSE(handled);
}
