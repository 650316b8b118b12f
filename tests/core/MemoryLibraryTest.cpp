// The in-memory library loader on hand-made PE32 images whose code runs on this machine: refusals,
// relocation, exports by name and ordinal, imports through the resolver, entry-point calls, and a
// run of damaged images that must all be refused or mapped without a crash.
#include "PeImage.h"

#include <core/MemoryLibrary.h>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/mman.h>

namespace kestrova::core {
namespace {

using test::PeImage;
using test::PeImageOptions;

// A few words below 2 GiB where an image's entry point records its calls.
class CallLog
{
public:
    CallLog()
    {
        void* at =
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        m_words = at == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(at);
    }
    ~CallLog()
    {
        if (m_words)
            ::munmap(m_words, 4096);
    }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    std::uint32_t address() const
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_words));
    }
    std::uint32_t lastReason() const { return m_words[0]; }
    std::uint32_t calls() const { return m_words[1]; }

private:
    std::uint32_t* m_words = nullptr;
};

std::uint32_t wordAt(Address address)
{
    std::uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(address), 4);
    return value;
}

TEST(MemoryLibraryTest, MalformedImagesAreRefusedWithNothingMapped)
{
    const std::string good = PeImage().bytes();
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string noPe = good;
    noPe[0x40] = 'X';
    std::string notExecutable = good;
    notExecutable[0x44 + 18] = 0;
    std::string rawOutside = good;
    rawOutside[0x138 + 20] = static_cast<char>(0xF0); // section data starts past the end
    rawOutside[0x138 + 21] = static_cast<char>(0xFF);
    std::string zeroAlignment = good;
    std::memset(&zeroAlignment[0x58 + 32], 0, 4);
    std::string endlessRelocations = good;
    endlessRelocations[PeImage::fileOffset(0x1404)] = 0; // a block of size 0 would never move on
    std::string hugeImage = good;
    std::memset(&hugeImage[0x58 + 56], 0x7F, 4);
    for (const Case& c :
         {Case{"empty", ""}, Case{"shorter than 64 bytes", good.substr(0, 63)},
          Case{"no MZ", "ZM" + good.substr(2)}, Case{"no PE", noPe},
          Case{"not an executable image", notExecutable},
          Case{"cut inside the section table", good.substr(0, 0x138 + 20)},
          Case{"section data outside the bytes", rawOutside}, Case{"section alignment 0", zeroAlignment},
          Case{"relocation block of size 0", endlessRelocations},
          Case{"image size of gigabytes", hugeImage}}) {
        MemoryLibrary library;
        EXPECT_FALSE(library.load(c.bytes)) << c.name;
        EXPECT_EQ(library.moduleBase(), 0u) << c.name;
        EXPECT_EQ(library.procAddress("Add"), 0u) << c.name;
    }
}

TEST(MemoryLibraryTest, AnImageAtItsPreferredBaseComesOutUnchangedAndAMovedOneIsRelocated)
{
    PeImageOptions options;
    options.preferredBase = 0x30000000;
    const PeImage image(options);
    MemoryLibrary first;
    ASSERT_TRUE(first.load(image.bytes()));
    ASSERT_EQ(first.moduleBase(), options.preferredBase) << "the preferred base was not free";
    // The whole section as in the file: relocation ran with a difference of 0.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(first.moduleBase() + test::kSectionRva),
                          image.bytes().data() + test::kFileSectionOffset, test::kSectionSize),
              0);
    EXPECT_EQ(wordAt(first.moduleBase() + test::kPointerRva), options.preferredBase + test::kAddRva);

    // The base is taken now: the same image goes elsewhere, below 4 GiB, with its pointer moved.
    MemoryLibrary second;
    ASSERT_TRUE(second.load(image.bytes()));
    EXPECT_NE(second.moduleBase(), first.moduleBase());
    EXPECT_LT(second.moduleBase() + second.mappedSize(), 1ULL << 32);
    EXPECT_EQ(wordAt(second.moduleBase() + test::kPointerRva), second.moduleBase() + test::kAddRva);
    EXPECT_EQ(callAddress(second.procAddress("Add"), {40, 2}), 42u);
}

TEST(MemoryLibraryTest, ExportsByNameAndByOrdinal)
{
    MemoryLibrary library;
    ASSERT_TRUE(library.load(PeImage().bytes()));
    const Address base = library.moduleBase();
    EXPECT_EQ(library.procAddress("Add"), base + test::kAddRva);
    EXPECT_EQ(library.procAddress("GetTwelve"), base + test::kTwelveRva);
    EXPECT_EQ(library.procAddress("12"), base + test::kTwelveRva); // ordinal 12
    EXPECT_EQ(library.procAddress("10"), base + test::kSectionRva);
    EXPECT_EQ(callAddress(library.procAddress("12")), 12u);
    EXPECT_EQ(callAddress(library.procAddress("Add"), {7, 5, 99, 99, 99, 99, 99, 99, 99, 99}), 12u);
    for (const char* missing : {"add", "GETTWELVE", "Subtract", "9", "13", "012", "-1", ""})
        EXPECT_EQ(library.procAddress(missing), 0u) << missing;
    EXPECT_EQ(library.entryPoint(), base + test::kSectionRva);
}

TEST(MemoryLibraryTest, TheEntryPointIsToldOfLoadingAndUnloading)
{
    CallLog log;
    ASSERT_NE(log.address(), 0u);
    PeImageOptions options;
    options.calls = log.address();
    MemoryLibrary library;
    ASSERT_TRUE(library.load(PeImage(options).bytes()));
    EXPECT_EQ(log.calls(), 1u);
    EXPECT_EQ(log.lastReason(), 1u); // attach

    // A second load unloads the first module, whose entry point hears of it.
    options.preferredBase = 0x21000000;
    ASSERT_TRUE(library.load(PeImage(options).bytes()));
    EXPECT_EQ(log.calls(), 3u); // detach of the first, attach of the second
    EXPECT_EQ(log.lastReason(), 1u);
    EXPECT_TRUE(library.unload());
    EXPECT_EQ(log.calls(), 4u);
    EXPECT_EQ(log.lastReason(), 0u);
    EXPECT_EQ(library.moduleBase(), 0u);

    // An entry point that refuses: the load fails after the detach call, nothing stays mapped.
    options.entryReturns = 0;
    EXPECT_FALSE(library.load(PeImage(options).bytes()));
    EXPECT_EQ(log.calls(), 6u);
    EXPECT_EQ(log.lastReason(), 0u);
    EXPECT_EQ(library.moduleBase(), 0u);

    // Without the library bit the image is only mapped.
    options.entryReturns = 1;
    options.dll = false;
    ASSERT_TRUE(library.load(PeImage(options).bytes()));
    EXPECT_EQ(log.calls(), 6u);
}

TEST(MemoryLibraryTest, ImportsAreAskedOfTheResolverFirst)
{
    PeImageOptions options;
    options.imports = true;
    std::vector<std::string> asked;
    const ImportResolver resolver = [&asked](const char* library, const char* name, Address user) -> Address {
        asked.push_back(std::string(library) + "!" + name + "@" + std::to_string(user));
        return std::string(name) == "Twice" ? 0x1234 : std::string(name) == "7" ? 0x5678 : 0;
    };
    MemoryLibrary library;
    ASSERT_TRUE(library.load(PeImage(options).bytes(), resolver, 77));
    EXPECT_EQ(asked, (std::vector<std::string>{"kestrova-test.dll!Twice@77", "kestrova-test.dll!7@77"}));
    EXPECT_EQ(wordAt(library.moduleBase() + test::kThunkRva), 0x1234u);
    EXPECT_EQ(wordAt(library.moduleBase() + test::kThunkRva + 4), 0x5678u);

    // A Windows library the system cannot load leaves the import unresolved: the image is refused.
    EXPECT_FALSE(library.load(PeImage(options).bytes()));
    EXPECT_EQ(library.moduleBase(), 0u);
    // So is an address that a 32-bit import entry cannot hold.
    const ImportResolver high = [](const char*, const char*, Address) -> Address { return Address(1) << 33; };
    EXPECT_FALSE(library.load(PeImage(options).bytes(), high));
    // The system's libraries answer by name when the resolver does not; their addresses lie above
    // 4 GiB on this machine, so such an image is refused rather than given a cut-off address.
    options.importLibrary = "libc.so.6";
    const ImportResolver onlyOrdinals = [](const char*, const char* name, Address) -> Address {
        return std::string(name) == "7" ? 0x5678 : 0;
    };
    EXPECT_FALSE(library.load(PeImage(options).bytes(), onlyOrdinals));
}

// Damaged copies of a good image, made with a fixed seed: every one is refused or mapped, never
// read or written out of bounds (the entry point is not run: its code may be damaged too).
TEST(MemoryLibraryTest, DamagedImagesNeverCrashTheLoader)
{
    PeImageOptions options;
    options.imports = true;
    const std::string good = PeImage(options).bytes();
    const ImportResolver resolver = [](const char*, const char*, Address) -> Address { return 0x1000; };
    std::mt19937 random(20261212);
    int mapped = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the headers and tables, where the offsets are.
            const std::size_t at = random() % 4 == 0 ? random() % bytes.size() : random() % 0x600;
            bytes[at] = static_cast<char>(random());
        }
        if (random() % 10 == 0)
            bytes.resize(random() % bytes.size());
        MemoryLibrary library;
        library.setRunsEntryPoint(false);
        if (library.load(bytes, resolver)) {
            ++mapped;
            library.procAddress("Add");
            library.procAddress("11");
        }
    }
    EXPECT_GT(mapped, 0); // the damage did not only ever hit the checks
}

} // namespace
} // namespace kestrova::core
