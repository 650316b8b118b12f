// The settings store under its registry helper: type texts, missing values, key creation and
// deletion, the file's safety (mode, atomic replacement, a damaged file), the remembered login.
#include <core/Registry.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-registry-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SettingsFile file{dir / "kestrova" / "settings"};
    RegistryHelper registry{file};

    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

const Text kNavigating = "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

TEST_F(RegistryTest, OnlyTheFourRootsSpelledExactlyOpenKeys)
{
    for (const char* path : {"HKEY_CURRENT_CONFIG\\Software", "hkey_current_user\\Software",
                             "HKEY_CURRENT_USER", "Software\\Kestrova", ""})
        EXPECT_FALSE(registry.openKey(path, true)) << path;
    EXPECT_FALSE(fs::exists(file.path())); // nothing was made for them
    for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"})
        EXPECT_TRUE(registry.openKey(std::string(root) + "\\Software\\Kestrova", true)) << root;
}

TEST_F(RegistryTest, OpeningWithoutCreateFindsOnlyExistingKeys)
{
    EXPECT_FALSE(registry.openKey("HKEY_CURRENT_USER\\A\\B", false));
    EXPECT_FALSE(registry.valueExists("HKEY_CURRENT_USER\\A\\B"));
    const auto made = registry.openKey("HKEY_CURRENT_USER\\A\\B", true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->root, "HKEY_CURRENT_USER");
    EXPECT_EQ(made->path, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(registry.openKey("HKEY_CURRENT_USER\\A\\B", false));
    EXPECT_TRUE(registry.openKey("HKEY_CURRENT_USER\\a\\b", false)); // key names ignore case
    EXPECT_TRUE(registry.valueExists("HKEY_CURRENT_USER\\A"));
}

TEST_F(RegistryTest, TypeTextsCarryTheTypeCodeAfterTheLastColon)
{
    struct Case
    {
        int type;
        const char* text;
    };
    for (const Case& c :
         {Case{kRegNone, "REG_NONE - 字节集，值为：0"}, Case{kRegSz, "REG_SZ - 字符串值，值为：1"},
          Case{kRegExpandSz, "REG_REG_EXPAND_SZ - 可扩充字符串值，值为：2"},
          Case{kRegBinary, "REG_BINARY - 二进制，值为：3"}, Case{kRegDword, "REG_DWORD - DWORD，值为：4"},
          Case{kRegMultiSz, "REG_MULTI_SZ - 多字符串值，值为：7"}}) {
        const Text key = "HKEY_CURRENT_USER\\Types\\" + std::to_string(c.type);
        ASSERT_TRUE(registry.writeValue(key, "", "x", c.type));
        EXPECT_EQ(registry.valueTypeText(key, ""), text::toGbk(c.text)) << c.type;
    }
    // An unknown type code has no text.
    ASSERT_TRUE(registry.writeValue("HKEY_CURRENT_USER\\Types\\odd", "v", "x", 11));
    EXPECT_EQ(registry.valueTypeText("HKEY_CURRENT_USER\\Types\\odd", "v"), "");
    // A name the key lacks while it has others: empty; a key without values or no key at all: type 0.
    EXPECT_EQ(registry.valueTypeText("HKEY_CURRENT_USER\\Types\\1", "missing"), "");
    ASSERT_TRUE(registry.openKey("HKEY_CURRENT_USER\\Empty", true));
    EXPECT_EQ(registry.valueTypeText("HKEY_CURRENT_USER\\Empty", ""), GBK("REG_NONE - 字节集，值为：0"));
    EXPECT_EQ(registry.valueTypeText("HKEY_CURRENT_USER\\Nowhere", ""), GBK("REG_NONE - 字节集，值为：0"));
}

TEST_F(RegistryTest, ValuesKeepTheirBytesAndTypes)
{
    // The navigation click setting: the default value of a deep key that does not exist yet.
    const std::string sound = "/usr/share/kestrova/click.wav";
    ASSERT_TRUE(registry.writeValue(kNavigating, "", sound, kRegExpandSz));
    int type = -5;
    EXPECT_EQ(registry.readValue(kNavigating, "", &type), sound);
    EXPECT_EQ(type, kRegExpandSz);

    type = -5;
    EXPECT_EQ(registry.readValue(kNavigating, "missing", &type), "");
    EXPECT_EQ(type, -5); // left alone
    EXPECT_EQ(registry.readValue("HKEY_CURRENT_USER\\Nowhere", "", &type), "");

    const std::string binary("\0\x01\xFF\n ", 5);
    ASSERT_TRUE(registry.writeBinary("HKEY_CURRENT_USER\\K", "bin", binary));
    EXPECT_EQ(registry.readBinary("HKEY_CURRENT_USER\\K", "bin"), binary);
    ASSERT_TRUE(registry.writeNumber("HKEY_CURRENT_USER\\K", "n", -2));
    EXPECT_EQ(registry.readNumber("HKEY_CURRENT_USER\\K", "n"), -2);
    EXPECT_EQ(registry.readValue("HKEY_CURRENT_USER\\K", "n"), std::string("\xFE\xFF\xFF\xFF", 4));
    ASSERT_TRUE(registry.writeValue("HKEY_CURRENT_USER\\K", "t", std::string("ab\0cd", 5), kRegSz));
    EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\K", "t"), "ab");
    ASSERT_TRUE(registry.writeMultiText("HKEY_CURRENT_USER\\K", "m", "one\r\ntwo\r\n三"));
    EXPECT_EQ(registry.readValue("HKEY_CURRENT_USER\\K", "m"), std::string("one\0two\0三", 11));
    EXPECT_EQ(registry.readMultiText("HKEY_CURRENT_USER\\K", "m"), "one\r\ntwo\r\n三");
    // Rewriting replaces, under any case of the name.
    ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\K", "T", "new"));
    EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\K", "t"), "new");

    std::vector<Text> names;
    std::vector<std::string> data;
    std::vector<int> types;
    EXPECT_EQ(registry.listValues("HKEY_CURRENT_USER\\K", names, data, types), 4);
    EXPECT_EQ(names, (std::vector<Text>{"bin", "n", "t", "m"}));
    EXPECT_EQ(types, (std::vector<int>{kRegBinary, kRegDword, kRegSz, kRegMultiSz}));
    EXPECT_EQ(registry.listValues("HKEY_CURRENT_USER\\Nowhere", names, data, types), -1);
    EXPECT_TRUE(names.empty());

    EXPECT_TRUE(registry.valueExists("HKEY_CURRENT_USER\\K", Text("n")));
    ASSERT_TRUE(registry.writeBinary("HKEY_CURRENT_USER\\K", "big", std::string(257, 'x')));
    EXPECT_FALSE(
        registry.valueExists("HKEY_CURRENT_USER\\K", Text("big"))); // over 256 bytes counts as absent
    EXPECT_TRUE(registry.deleteValue("HKEY_CURRENT_USER\\K", "n"));
    EXPECT_FALSE(registry.deleteValue("HKEY_CURRENT_USER\\K", "n"));
    EXPECT_FALSE(registry.valueExists("HKEY_CURRENT_USER\\K", Text("n")));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubKeys)
{
    ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\Top\\Mid\\Low", "v", "1"));
    ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\Top\\Other", "v", "2"));
    std::vector<Text> names;
    EXPECT_EQ(registry.listSubKeys("HKEY_CURRENT_USER\\Top", names), 2);
    EXPECT_EQ(names, (std::vector<Text>{"Mid", "Other"}));
    EXPECT_FALSE(registry.deleteKey("HKEY_CURRENT_USER\\Top\\Mid\\")); // ends in a backslash
    EXPECT_TRUE(registry.valueExists("HKEY_CURRENT_USER\\Top\\Mid\\Low"));
    EXPECT_TRUE(registry.deleteKey("HKEY_CURRENT_USER\\Top\\Mid"));
    EXPECT_FALSE(registry.valueExists("HKEY_CURRENT_USER\\Top\\Mid\\Low"));
    EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\Top\\Other", "v"), "2");
    EXPECT_FALSE(registry.deleteKey("HKEY_CURRENT_USER\\Top\\Mid"));
    EXPECT_EQ(registry.listSubKeys("HKEY_CURRENT_USER\\Nowhere", names), -1);
}

TEST_F(RegistryTest, TheFileIsTheUsersAloneAndReplacedWhole)
{
    ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\K", "v", "secret"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(file.path().parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // A folder that cannot be written keeps the old settings and reports the failure.
    if (::geteuid() != 0) {
        ::chmod(file.path().parent_path().c_str(), 0500);
        EXPECT_FALSE(registry.writeText("HKEY_CURRENT_USER\\K", "v", "other"));
        ::chmod(file.path().parent_path().c_str(), 0700);
        EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\K", "v"), "secret");
    }
}

TEST_F(RegistryTest, ADamagedFileReadsAsEmptyAndIsSetAside)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\K" + std::to_string(i), "v",
                                       "value " + std::to_string(i)));
    std::string whole;
    {
        std::ifstream in(file.path(), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Cut in half, cut by one byte, a line changed: every one reads as empty, none crashes.
    for (const std::string& damaged :
         {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
          whole.substr(0, whole.size() / 2) + "value zz 1 41\n" + whole.substr(whole.size() / 2),
          std::string("\0\0", 2)}) {
        {
            std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
            out << damaged;
        }
        EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\K3", "v"), "");
        EXPECT_FALSE(fs::exists(file.path()));
        ASSERT_TRUE(fs::exists(fs::path(file.path()).concat(".damaged")));
        // The store works again from empty.
        ASSERT_TRUE(registry.writeText("HKEY_CURRENT_USER\\K3", "v", "again"));
        EXPECT_EQ(registry.readText("HKEY_CURRENT_USER\\K3", "v"), "again");
    }
}

TEST(SettingsFileTest, EveryByteRoundTrips)
{
    RegistryKey tree;
    RegistryKey root{"HKEY_USERS", {}, {}};
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    root.values.push_back({"", kRegBinary, all});
    root.values.push_back({all.substr(1), kRegSz, ""});
    root.subKeys.push_back({"空 key\\x", {}, {}});
    tree.subKeys.push_back(root);
    const auto back = SettingsFile::parse(SettingsFile::serialise(tree));
    ASSERT_TRUE(back);
    EXPECT_EQ(SettingsFile::serialise(*back), SettingsFile::serialise(tree));
    ASSERT_EQ(back->subKeys.size(), 1u);
    EXPECT_EQ(back->subKeys[0].values[0].data, all);
    EXPECT_EQ(back->subKeys[0].values[1].name, all.substr(1));
    EXPECT_EQ(back->subKeys[0].subKeys[0].name, "空 key\\x");
}

TEST(SettingsFileTest, TheDefaultPlaceFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(SettingsFile::defaultPath(), fs::path("/tmp/cfg/kestrova/settings"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(SettingsFile::defaultPath().filename(), "settings");
    EXPECT_NE(SettingsFile::defaultPath().string().find("/.config/kestrova/"), std::string::npos);
    if (saved)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, TheRememberedLoginLivesUnderItsKeyPath)
{
    EXPECT_EQ(readRememberedLogin(file).userName, "");
    EXPECT_EQ(readRememberedLogin(file).remember, "");
    ASSERT_TRUE(writeRememberedLogin({GBK("张三"), "p&w=1", "1"}, file));
    const Text key = "HKEY_CLASSES_ROOT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    EXPECT_EQ(registry.readText(key, "Qmzh"), GBK("张三"));
    EXPECT_EQ(registry.readText(key, "Qmmm"), "p&w=1");
    EXPECT_EQ(registry.readText(key, "Qmjz"), "1");
    EXPECT_EQ(registry.valueTypeText(key, "Qmjz"), GBK("REG_SZ - 字符串值，值为：1"));
    std::vector<Text> names;
    std::vector<std::string> data;
    std::vector<int> types;
    registry.listValues(key, names, data, types);
    EXPECT_EQ(names, (std::vector<Text>{"Qmzh", "Qmmm", "Qmjz"}));
}

} // namespace
} // namespace kestrova::core
