// The program's per-user settings, kept as a registry: four roots, keys and sub-keys by name, and
// typed values (the default value has the empty name). Everything lives in one file of ours under
// the XDG config directory, readable only by the user and replaced atomically on every write, so a
// crash mid-write leaves the previous settings. A file that cannot be read back whole is set aside
// and the settings start empty; it never stops the program.
//
// RegistryHelper is the stateless helper over it: each operation loads the file, does its work and
// writes the file back when it changed something. Key and value names compare without regard to
// ASCII case, as the registry's do; root names compare exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <text/TextOps.h>
#include <vector>

namespace kestrova::core {

using Text = text::Text;

// Value type codes.
inline constexpr int kRegNone = 0;
inline constexpr int kRegSz = 1;
inline constexpr int kRegExpandSz = 2;
inline constexpr int kRegBinary = 3;
inline constexpr int kRegDword = 4;
inline constexpr int kRegMultiSz = 7;

struct RegistryValue
{
    std::string name;
    int type = kRegNone;
    std::string data;
};

struct RegistryKey
{
    std::string name;
    std::vector<RegistryValue> values; // in the order they were first written
    std::vector<RegistryKey> subKeys;  // likewise
};

// The settings file. Holds only its path.
class SettingsFile
{
public:
    explicit SettingsFile(std::filesystem::path path = defaultPath());

    // $XDG_CONFIG_HOME/kestrova/settings, or ~/.config/kestrova/settings.
    static std::filesystem::path defaultPath();
    const std::filesystem::path& path() const { return m_path; }

    // The whole tree: a nameless top whose sub-keys are the roots. A missing file gives an empty
    // tree; a damaged one is renamed to <path>.damaged (replacing an older one) and gives an
    // empty tree too.
    RegistryKey load() const;
    // Writes the tree to a temporary file beside the settings (mode 0600), syncs it and renames
    // it over the settings; the folder is made (mode 0700) when missing. False when any step fails;
    // the previous file is then untouched.
    bool save(const RegistryKey& tree) const;

    // The file's text for a tree, and the tree for a text (nullopt when the text is damaged).
    static std::string serialise(const RegistryKey& tree);
    static std::optional<RegistryKey> parse(std::string_view text);

private:
    std::filesystem::path m_path;
};

// A key that openKey found or made.
struct OpenedKey
{
    std::string root;
    std::vector<std::string> path; // sub-key names below the root
};

class RegistryHelper
{
public:
    explicit RegistryHelper(SettingsFile file = SettingsFile()) : m_file(std::move(file)) {}

    // "ROOT\sub\key": the key, or nullopt when the root is not one of the four or (create false)
    // the key does not exist. With create, every missing key on the way is made.
    std::optional<OpenedKey> openKey(const Text& path, bool create) const;
    // Names of the key's sub-keys; -1 when the key cannot be opened.
    int listSubKeys(const Text& path, std::vector<Text>& names) const;
    int listValues(const Text& path, std::vector<Text>& names, std::vector<std::string>& data,
                   std::vector<int>& types) const;
    // The type text with the type code after it ("REG_SZ - 字符串值，值为：1"); empty for a value the
    // key lacks while it has others; the REG_NONE text with 0 when the key has no values or cannot
    // be opened.
    Text valueTypeText(const Text& path, const Text& name) const;
    // Without a name: whether the key exists; with one: whether the value exists with at most 256
    // bytes of data.
    bool valueExists(const Text& path, const std::optional<Text>& name = std::nullopt) const;
    bool flushKey(const Text& path) const;
    bool writeValue(const Text& path, const Text& name, const std::string& bytes, int type) const;
    // The value's bytes (type stored in *type); empty bytes, type untouched, when it is missing.
    std::string readValue(const Text& path, const Text& name, int* type = nullptr) const;
    bool writeNumber(const Text& path, const Text& name, std::int32_t number) const;
    std::int32_t readNumber(const Text& path, const Text& name) const;
    bool writeBinary(const Text& path, const Text& name, const std::string& bytes) const;
    std::string readBinary(const Text& path, const Text& name) const;
    bool writeText(const Text& path, const Text& name, const Text& text) const;
    Text readText(const Text& path, const Text& name) const;
    // CR LF line breaks are stored as the zero bytes between the strings, and back.
    bool writeMultiText(const Text& path, const Text& name, const Text& text) const;
    Text readMultiText(const Text& path, const Text& name) const;
    bool writeExpandText(const Text& path, const Text& name, const Text& text) const;
    Text readExpandText(const Text& path, const Text& name) const;
    // Deletes the key with everything below it; false for a path ending in a backslash.
    bool deleteKey(const Text& path) const;
    bool deleteValue(const Text& path, const Text& name) const;

    const SettingsFile& file() const { return m_file; }

private:
    SettingsFile m_file;
};

// The remembered login: "Qmzh" (user name), "Qmmm" (password), "Qmjz" ("1" remember, "0" not)
// under HKEY_CLASSES_ROOT\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths. Missing values
// read as empty texts.
struct RememberedLogin
{
    Text userName;
    Text password;
    Text remember;
};
const Text& rememberedLoginKey();
RememberedLogin readRememberedLogin(const SettingsFile& file = SettingsFile());
// Writes the three values, in that order; false when a write failed.
bool writeRememberedLogin(const RememberedLogin& login, const SettingsFile& file = SettingsFile());

} // namespace kestrova::core
