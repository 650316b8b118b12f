// Hand-made PE32 library images for the loader's tests: one section at RVA 0x1000 holding code,
// an export table, an import table, base relocations and data, laid out as the tests say.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova::test {

struct PeImageOptions
{
    std::uint32_t preferredBase = 0x20000000;
    bool dll = true;
    std::uint32_t entryReturns = 1;
    // Where the entry point records its calls: the reason at [calls], the count at [calls + 4]
    // (an address below 2 GiB the test owns; 0 = the entry point only returns).
    std::uint32_t calls = 0;
    bool imports = false;
    std::string importLibrary = "kestrova-test.dll";
};

// Offsets inside the image (RVAs) the tests look at.
inline constexpr std::uint32_t kSectionRva = 0x1000;
inline constexpr std::uint32_t kAddRva = 0x1040;     // export "Add" (ordinal 11): returns a + b
inline constexpr std::uint32_t kTwelveRva = 0x1050;  // export "GetTwelve" (ordinal 12): returns 12
inline constexpr std::uint32_t kPointerRva = 0x1800; // holds preferredBase + 0x1040, relocated
inline constexpr std::uint32_t kThunkRva = 0x1380;   // the import entries
inline constexpr std::uint32_t kFileSectionOffset = 0x200;
inline constexpr std::uint32_t kSectionSize = 0x1000;

class PeImage
{
public:
    explicit PeImage(const PeImageOptions& o = {}) : m_bytes(kFileSectionOffset + kSectionSize, '\0')
    {
        // DOS header.
        put(0, "MZ");
        u32(60, 0x40);
        // NT headers at 0x40.
        put(0x40, std::string("PE\0\0", 4));
        const std::uint32_t file = 0x44;
        u16(file + 0, 0x14C);                                                      // machine
        u16(file + 2, 1);                                                          // one section
        u16(file + 16, 224);                                                       // optional header size
        u16(file + 18, static_cast<std::uint16_t>(0x0102 | (o.dll ? 0x2000 : 0))); // executable, 32-bit
        const std::uint32_t opt = 0x58;
        u16(opt + 0, 0x10B);
        u32(opt + 16, kSectionRva); // entry point
        u32(opt + 28, o.preferredBase);
        u32(opt + 32, 0x1000); // section alignment
        u32(opt + 36, 0x200);  // file alignment
        u32(opt + 56, 0x2000); // size of image
        u32(opt + 60, 0x200);  // size of headers
        u32(opt + 92, 16);
        directory(0, 0x1100, 40); // exports
        if (o.imports)
            directory(1, 0x1300, 40); // imports
        directory(5, 0x1400, 12);     // relocations
        // Section header at 0x138.
        put(0x138, ".text");
        u32(0x138 + 8, kSectionSize);
        u32(0x138 + 12, kSectionRva);
        u32(0x138 + 16, kSectionSize);
        u32(0x138 + 20, kFileSectionOffset);

        // Entry point: record the reason (edx) and count the call, then return entryReturns.
        std::vector<std::uint8_t> entry;
        if (o.calls != 0) {
            code(entry, {0x89, 0x14, 0x25}), imm(entry, o.calls);     // mov [calls], edx
            code(entry, {0xFF, 0x04, 0x25}), imm(entry, o.calls + 4); // inc dword [calls + 4]
        }
        code(entry, {0xB8}), imm(entry, o.entryReturns); // mov eax, entryReturns
        code(entry, {0xC3});                             // ret
        at(kSectionRva, entry);
        at(kAddRva, {0x8D, 0x04, 0x11, 0xC3});     // lea eax, [rcx + rdx]; ret
        at(kTwelveRva, {0xB8, 12, 0, 0, 0, 0xC3}); // mov eax, 12; ret

        // Export directory at 0x1100: ordinal base 10, functions 10 (entry), 11 (Add), 12 (GetTwelve).
        rva32(0x1100 + 12, 0x1180); // library name
        rva32(0x1100 + 16, 10);
        rva32(0x1100 + 20, 3);
        rva32(0x1100 + 24, 2);
        rva32(0x1100 + 28, 0x1140);
        rva32(0x1100 + 32, 0x1150);
        rva32(0x1100 + 36, 0x1160);
        rva32(0x1140, kSectionRva), rva32(0x1144, kAddRva), rva32(0x1148, kTwelveRva);
        rva32(0x1150, 0x1190), rva32(0x1154, 0x11A0); // names "Add", "GetTwelve"
        rva16(0x1160, 1), rva16(0x1162, 2);
        putRva(0x1180, "test.dll");
        putRva(0x1190, "Add");
        putRva(0x11A0, "GetTwelve");

        // Imports at 0x1300: one library; "Twice" by name, ordinal 7.
        if (o.imports) {
            rva32(0x1300 + 12, 0x1360);
            rva32(0x1300 + 16, kThunkRva);
            putRva(0x1360, o.importLibrary);
            rva32(kThunkRva, 0x13A0);
            rva32(kThunkRva + 4, 0x80000007u);
            putRva(0x13A0 + 2, "Twice");
        }

        // Relocations at 0x1400: one block for page 0x1000 fixing the pointer at 0x1800.
        rva32(0x1400, 0x1000);
        rva32(0x1404, 12);
        rva16(0x1408, static_cast<std::uint16_t>(0x3000 | 0x800));
        rva16(0x140A, 0); // padding entry, skipped
        rva32(kPointerRva, o.preferredBase + kAddRva);
    }

    const std::string& bytes() const { return m_bytes; }
    std::string& bytes() { return m_bytes; }
    // The file offset of an RVA inside the section.
    static std::uint32_t fileOffset(std::uint32_t rva) { return rva - kSectionRva + kFileSectionOffset; }
    void rva32(std::uint32_t rva, std::uint32_t value) { u32(fileOffset(rva), value); }
    void u32(std::uint32_t offset, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + static_cast<std::uint32_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void u16(std::uint32_t offset, std::uint16_t value)
    {
        m_bytes[offset] = static_cast<char>(value & 0xFF);
        m_bytes[offset + 1] = static_cast<char>(value >> 8);
    }

private:
    void rva16(std::uint32_t rva, std::uint16_t value) { u16(fileOffset(rva), value); }
    void put(std::uint32_t offset, const std::string& text) { m_bytes.replace(offset, text.size(), text); }
    void putRva(std::uint32_t rva, const std::string& text) { put(fileOffset(rva), text); }
    void directory(int index, std::uint32_t rva, std::uint32_t size)
    {
        u32(0x58 + 96 + 8 * static_cast<std::uint32_t>(index), rva);
        u32(0x58 + 96 + 8 * static_cast<std::uint32_t>(index) + 4, size);
    }
    void at(std::uint32_t rva, const std::vector<std::uint8_t>& code)
    {
        for (std::size_t i = 0; i < code.size(); ++i)
            m_bytes[fileOffset(rva) + i] = static_cast<char>(code[i]);
    }
    static void code(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes)
    {
        out.insert(out.end(), bytes);
    }
    static void imm(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::string m_bytes;
};

} // namespace kestrova::test
