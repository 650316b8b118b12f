#include "Registry.h"

#include "PrivateFile.h"

#include <ascii/Ascii.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "kestrova-settings 1";
constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                      "HKEY_USERS"};

// --- the file format ------------------------------------------------------------------------
// One line per key (every key, empty ones included) and per value, all names and data as hex so
// that any byte fits; an end line carries the number of lines before it, so a cut file is seen.
//   kestrova-settings 1
//   key <hex name> <hex name> ...          the full path from the root
//   value <hex name> <type> <hex data>     a value of the key on the line before
//   end <count>

std::string hex(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += ascii::hexDigit(b >> 4);
        out += ascii::hexDigit(b);
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text)
{
    if (text == "-")
        return std::string();
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = ascii::hexValue(text[i]);
        const int low = ascii::hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// Empty fields would vanish between the spaces: "-" stands for the empty text.
std::string field(std::string_view bytes)
{
    return bytes.empty() ? std::string("-") : hex(bytes);
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = line.find(' ', start);
        out.push_back(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

void writeKey(std::ostringstream& out, const RegistryKey& key, std::vector<std::string>& path, int& lines)
{
    out << "key";
    for (const std::string& name : path)
        out << ' ' << field(name);
    out << '\n';
    ++lines;
    for (const RegistryValue& value : key.values) {
        out << "value " << field(value.name) << ' ' << value.type << ' ' << field(value.data) << '\n';
        ++lines;
    }
    for (const RegistryKey& sub : key.subKeys) {
        path.push_back(sub.name);
        writeKey(out, sub, path, lines);
        path.pop_back();
    }
}

RegistryKey* findSubKey(RegistryKey& key, std::string_view name)
{
    for (RegistryKey& sub : key.subKeys) {
        if (ascii::equalsIgnoringCase(sub.name, name))
            return &sub;
    }
    return nullptr;
}

RegistryKey& makeSubKey(RegistryKey& key, std::string_view name)
{
    if (RegistryKey* found = findSubKey(key, name))
        return *found;
    key.subKeys.push_back(RegistryKey{std::string(name), {}, {}});
    return key.subKeys.back();
}

RegistryValue* findValue(RegistryKey& key, std::string_view name)
{
    for (RegistryValue& value : key.values) {
        if (ascii::equalsIgnoringCase(value.name, name))
            return &value;
    }
    return nullptr;
}

// --- key paths ------------------------------------------------------------------------------

// "ROOT\a\b" → root and sub-key names; nullopt when the root is not one of the four. Empty names
// between backslashes are skipped, as the registry does.
std::optional<OpenedKey> splitKeyPath(std::string_view path)
{
    const std::size_t slash = path.find('\\');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view root = path.substr(0, slash);
    bool known = false;
    for (const char* name : kRootNames)
        known = known || root == name;
    if (!known)
        return std::nullopt;
    OpenedKey key{std::string(root), {}};
    // Names are split on the backslash byte only where a character starts: a GBK second byte may
    // be 0x5C.
    std::string_view rest = path.substr(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto b = static_cast<unsigned char>(rest[i]);
        if (b >= 0x80 && i + 1 < rest.size()) {
            name += rest[i];
            name += rest[++i];
        } else if (rest[i] == '\\') {
            if (!name.empty())
                key.path.push_back(std::move(name));
            name.clear();
        } else {
            name += rest[i];
        }
    }
    if (!name.empty())
        key.path.push_back(std::move(name));
    return key;
}

RegistryKey* walk(RegistryKey& tree, const OpenedKey& key, bool create)
{
    RegistryKey* at = create ? &makeSubKey(tree, key.root) : findSubKey(tree, key.root);
    for (const std::string& name : key.path) {
        if (!at)
            return nullptr;
        at = create ? &makeSubKey(*at, name) : findSubKey(*at, name);
    }
    return at;
}

// One operation on the loaded tree: the key when it exists (or was made), and a way to save.
class Session
{
public:
    Session(const SettingsFile& file, const Text& path, bool create) : m_file(file)
    {
        m_opened = splitKeyPath(path);
        if (!m_opened)
            return;
        m_tree = file.load();
        m_key = walk(m_tree, *m_opened, false);
        if (!m_key && create) {
            m_key = walk(m_tree, *m_opened, true);
            m_made = true; // a made key is kept even without values
        }
    }
    RegistryKey* key() { return m_key; }
    RegistryKey& tree() { return m_tree; }
    const std::optional<OpenedKey>& opened() const { return m_opened; }
    bool save() { return m_file.save(m_tree); }
    bool saveIfMade() { return !m_made || save(); }

private:
    const SettingsFile& m_file;
    std::optional<OpenedKey> m_opened;
    RegistryKey m_tree;
    RegistryKey* m_key = nullptr;
    bool m_made = false;
};

std::string numberBytes(std::int32_t number)
{
    std::string bytes(4, '\0');
    const auto value = static_cast<std::uint32_t>(number);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF); // little-endian, as the registry
    return bytes;
}

Text upToZero(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

// --- SettingsFile ---------------------------------------------------------------------------

SettingsFile::SettingsFile(fs::path path) : m_path(std::move(path)) {}

fs::path SettingsFile::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "kestrova" / "settings";
}

std::string SettingsFile::serialise(const RegistryKey& tree)
{
    std::ostringstream out;
    out << kHeader << '\n';
    int lines = 0;
    std::vector<std::string> path;
    for (const RegistryKey& root : tree.subKeys) {
        path.assign(1, root.name);
        writeKey(out, root, path, lines);
    }
    out << "end " << lines << '\n';
    return out.str();
}

std::optional<RegistryKey> SettingsFile::parse(std::string_view text)
{
    RegistryKey tree;
    if (!text.starts_with(kHeader) || text.substr(kHeader.size(), 1) != "\n")
        return std::nullopt;
    text.remove_prefix(kHeader.size() + 1);
    int lines = 0;
    RegistryKey* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut in the middle of a line
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto parts = words(line);
        if (parts[0] == "end") {
            if (parts.size() != 2 || parts[1] != std::to_string(lines) || !text.empty())
                return std::nullopt;
            return tree;
        }
        if (parts[0] == "key" && parts.size() >= 2) {
            OpenedKey key;
            for (std::size_t i = 1; i < parts.size(); ++i) {
                auto name = unhex(parts[i]);
                if (!name)
                    return std::nullopt;
                (i == 1 ? key.root : key.path.emplace_back()) = std::move(*name);
            }
            current = walk(tree, key, true);
        } else if (parts[0] == "value" && parts.size() == 4 && current) {
            auto name = unhex(parts[1]);
            auto data = unhex(parts[3]);
            char* numberEnd = nullptr;
            const std::string type(parts[2]);
            const long code = std::strtol(type.c_str(), &numberEnd, 10);
            if (!name || !data || type.empty() || *numberEnd != '\0')
                return std::nullopt;
            current->values.push_back(
                RegistryValue{std::move(*name), static_cast<int>(code), std::move(*data)});
        } else {
            return std::nullopt;
        }
        ++lines;
    }
    return std::nullopt; // no end line: the file was cut short
}

RegistryKey SettingsFile::load() const
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream content;
    content << in.rdbuf();
    if (auto tree = parse(content.str()))
        return std::move(*tree);
    // Damaged: keep it for whoever wants to look, start afresh.
    std::error_code ignored;
    fs::rename(m_path, fs::path(m_path).concat(".damaged"), ignored);
    return {};
}

bool SettingsFile::save(const RegistryKey& tree) const
{
    return writePrivateFile(m_path, serialise(tree));
}

// --- RegistryHelper -------------------------------------------------------------------------

std::optional<OpenedKey> RegistryHelper::openKey(const Text& path, bool create) const
{
    Session session(m_file, path, create);
    if (!session.key() || !session.saveIfMade())
        return std::nullopt;
    return session.opened();
}

int RegistryHelper::listSubKeys(const Text& path, std::vector<Text>& names) const
{
    names.clear();
    Session session(m_file, path, false);
    if (!session.key())
        return -1;
    for (const RegistryKey& sub : session.key()->subKeys)
        names.push_back(sub.name);
    return static_cast<int>(names.size());
}

int RegistryHelper::listValues(const Text& path, std::vector<Text>& names, std::vector<std::string>& data,
                               std::vector<int>& types) const
{
    names.clear();
    data.clear();
    types.clear();
    Session session(m_file, path, false);
    if (!session.key())
        return -1;
    for (const RegistryValue& value : session.key()->values) {
        names.push_back(value.name);
        data.push_back(value.data);
        types.push_back(value.type);
    }
    return static_cast<int>(names.size());
}

Text RegistryHelper::valueTypeText(const Text& path, const Text& name) const
{
    int type = 0;
    Session session(m_file, path, false);
    if (session.key() && !session.key()->values.empty()) {
        const RegistryValue* found = findValue(*session.key(), name);
        type = found ? found->type : -1;
    }
    const Text* text = nullptr;
    switch (type) {
    case kRegNone:
        text = &GBK("REG_NONE - 字节集，值为：");
        break;
    case kRegSz:
        text = &GBK("REG_SZ - 字符串值，值为：");
        break;
    case kRegExpandSz:
        text = &GBK("REG_REG_EXPAND_SZ - 可扩充字符串值，值为：");
        break;
    case kRegBinary:
        text = &GBK("REG_BINARY - 二进制，值为：");
        break;
    case kRegDword:
        text = &GBK("REG_DWORD - DWORD，值为：");
        break;
    case kRegMultiSz:
        text = &GBK("REG_MULTI_SZ - 多字符串值，值为：");
        break;
    default:
        return {};
    }
    return *text + std::to_string(type);
}

bool RegistryHelper::valueExists(const Text& path, const std::optional<Text>& name) const
{
    Session session(m_file, path, false);
    if (!session.key())
        return false;
    if (!name)
        return true;
    const RegistryValue* value = findValue(*session.key(), *name);
    return value && value->data.size() <= 256;
}

bool RegistryHelper::flushKey(const Text& path) const
{
    Session session(m_file, path, false);
    return session.key() != nullptr; // every write is already on disk when it returns
}

bool RegistryHelper::writeValue(const Text& path, const Text& name, const std::string& bytes, int type) const
{
    Session session(m_file, path, true);
    if (!session.key())
        return false;
    if (RegistryValue* value = findValue(*session.key(), name)) {
        value->type = type;
        value->data = bytes;
    } else {
        session.key()->values.push_back(RegistryValue{name, type, bytes});
    }
    return session.save();
}

std::string RegistryHelper::readValue(const Text& path, const Text& name, int* type) const
{
    Session session(m_file, path, false);
    if (!session.key())
        return {};
    const RegistryValue* value = findValue(*session.key(), name);
    if (!value)
        return {};
    if (type)
        *type = value->type;
    return value->data;
}

bool RegistryHelper::writeNumber(const Text& path, const Text& name, std::int32_t number) const
{
    return writeValue(path, name, numberBytes(number), kRegDword);
}

std::int32_t RegistryHelper::readNumber(const Text& path, const Text& name) const
{
    const std::string bytes = readValue(path, name);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

bool RegistryHelper::writeBinary(const Text& path, const Text& name, const std::string& bytes) const
{
    return writeValue(path, name, bytes, kRegBinary);
}

std::string RegistryHelper::readBinary(const Text& path, const Text& name) const
{
    return readValue(path, name);
}

bool RegistryHelper::writeText(const Text& path, const Text& name, const Text& text) const
{
    return writeValue(path, name, text, kRegSz);
}

Text RegistryHelper::readText(const Text& path, const Text& name) const
{
    return upToZero(readValue(path, name));
}

bool RegistryHelper::writeMultiText(const Text& path, const Text& name, const Text& text) const
{
    Text bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            bytes += '\0';
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return writeValue(path, name, bytes, kRegMultiSz);
}

Text RegistryHelper::readMultiText(const Text& path, const Text& name) const
{
    std::string bytes = readValue(path, name);
    // The format ends in two zero bytes; those end the list rather than separate strings.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    Text text;
    for (const char c : bytes)
        text += c == '\0' ? std::string("\r\n") : std::string(1, c);
    return text;
}

bool RegistryHelper::writeExpandText(const Text& path, const Text& name, const Text& text) const
{
    return writeValue(path, name, text, kRegExpandSz);
}

Text RegistryHelper::readExpandText(const Text& path, const Text& name) const
{
    return upToZero(readValue(path, name));
}

bool RegistryHelper::deleteKey(const Text& path) const
{
    if (path.empty() || path.back() == '\\')
        return false;
    auto opened = splitKeyPath(path);
    if (!opened || opened->path.empty())
        return false; // a root cannot be deleted
    const std::string own = opened->path.back();
    opened->path.pop_back();
    RegistryKey tree = m_file.load();
    RegistryKey* parent = walk(tree, *opened, false);
    if (!parent)
        return false;
    for (auto it = parent->subKeys.begin(); it != parent->subKeys.end(); ++it) {
        if (ascii::equalsIgnoringCase(it->name, own)) {
            parent->subKeys.erase(it); // its sub-keys go with it
            return m_file.save(tree);
        }
    }
    return false;
}

bool RegistryHelper::deleteValue(const Text& path, const Text& name) const
{
    Session session(m_file, path, false);
    if (!session.key())
        return false;
    auto& values = session.key()->values;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (ascii::equalsIgnoringCase(it->name, name)) {
            values.erase(it);
            return session.save();
        }
    }
    return false;
}

// --- the remembered login -------------------------------------------------------------------

const Text& rememberedLoginKey()
{
    static const Text key = "HKEY_CLASSES_ROOT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    return key;
}

// The three values are read with one load of the file and written with one replacement of it:
// a login costs one atomic write, not three.
RememberedLogin readRememberedLogin(const SettingsFile& file)
{
    RegistryKey tree = file.load();
    RegistryKey* key = walk(tree, *splitKeyPath(rememberedLoginKey()), false);
    const auto text = [key](std::string_view name) -> Text {
        const RegistryValue* value = key ? findValue(*key, name) : nullptr;
        return value ? upToZero(value->data) : Text();
    };
    return {text("Qmzh"), text("Qmmm"), text("Qmjz")};
}

bool writeRememberedLogin(const RememberedLogin& login, const SettingsFile& file)
{
    RegistryKey tree = file.load();
    RegistryKey* key = walk(tree, *splitKeyPath(rememberedLoginKey()), true);
    for (const auto& [name, text] : {std::pair<const char*, const Text&>{"Qmzh", login.userName},
                                     {"Qmmm", login.password},
                                     {"Qmjz", login.remember}}) {
        if (RegistryValue* value = findValue(*key, name)) {
            value->type = kRegSz;
            value->data = text;
        } else {
            key->values.push_back(RegistryValue{name, kRegSz, text});
        }
    }
    return file.save(tree);
}

} // namespace kestrova::core
