// libFuzzer entry for the in-memory library loader: any bytes are loaded, their exports looked up
// and unloaded. The image's entry point is not run (its code is the fuzzer's too); everything the
// loader reads from the image must stay in bounds. Built and run by scripts/fuzz.
#include <core/MemoryLibrary.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrova::core;
    MemoryLibrary library;
    library.setRunsEntryPoint(false);
    const ImportResolver resolver = [](const char*, const char*, Address) -> Address { return 0x1000; };
    if (library.load(std::string_view(reinterpret_cast<const char*>(data), size), resolver)) {
        library.procAddress("Add");
        library.procAddress("12");
        library.entryPoint();
    }
    return 0;
}
