// A stand-in for the windows module, for the loader's tests: the real entry's contract (parts only
// for the program's own version) with one window name, and no browser engine. Built a second time
// without the entry, as a library that is not the module.
#include <app/WindowsModule.h>
#include <string_view>

#ifdef KESTROVA_FAKE_WITH_ENTRY
extern "C" __attribute__((visibility("default"))) bool
kestrova_windows_module(const char* version, kestrova::app::WindowsModuleParts* parts)
{
    if (!version || std::string_view(version) != KESTROVA_VERSION || !parts)
        return false;
    parts->catalogue.emplace_back("fake", [] { return nullptr; });
    return true;
}
#else
extern "C" __attribute__((visibility("default"))) int kestrova_not_the_windows_module()
{
    return 0;
}
#endif
