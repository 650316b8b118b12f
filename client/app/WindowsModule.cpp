#include "WindowsModule.h"

#include <QDir>
#include <QLibrary>
#include <cstdio>
#include <cstdlib>
#include <ui/Boundary.h>
#include <ui/Platform.h>
#include <utility>

namespace kestrova::app {

std::string windowsModulePath(const std::string& programDirectory)
{
    if (const char* chosen = std::getenv("KESTROVA_WINDOWS_MODULE"); chosen && *chosen)
        return chosen;
    const QString path = QDir(QString::fromLocal8Bit(programDirectory.c_str()))
                             .absoluteFilePath(QStringLiteral("../lib/kestrova/kestrova-windows.so"));
    return QDir::cleanPath(path).toLocal8Bit().toStdString();
}

WindowsModuleLoader::WindowsModuleLoader(std::string path, std::string version)
    : m_path(std::move(path)), m_version(std::move(version))
{}

WindowsModuleLoader::~WindowsModuleLoader() = default;

const WindowsModuleParts* WindowsModuleLoader::load()
{
    if (m_tried)
        return m_parts.get();
    m_tried = true;
    // Every symbol at once: a module that does not fit this program fails here, with the missing
    // name in the error, not later in the middle of a window. The module stays loaded for good:
    // the parts it gave run its code.
    QLibrary library(QString::fromLocal8Bit(m_path.c_str()));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        m_error = library.errorString().toLocal8Bit().toStdString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<WindowsModuleEntry>(library.resolve(kWindowsModuleEntryName));
    if (!entry) {
        // The toolkit's own reason here is often just "Unknown error": name what is missing.
        m_error =
            std::string("the library has no entry ") + kWindowsModuleEntryName + ": not the windows module";
        return nullptr;
    }
    auto parts = std::make_unique<WindowsModuleParts>();
    if (!entry(m_version.c_str(), parts.get())) {
        m_error = "the module belongs to another version of the program than " + m_version;
        return nullptr;
    }
    m_parts = std::move(parts);
    return m_parts.get();
}

Text windowsModuleFailure(const WindowsModuleLoader& loader)
{
    return GBK("无法加载程序的窗口模块：\n") + ui::fromQt(QString::fromLocal8Bit(loader.path().c_str())) +
           "\n\n" + ui::fromQt(QString::fromLocal8Bit(loader.error().c_str()));
}

const WindowsModuleParts* loadWindowsOrEnd(WindowsModuleLoader& loader)
{
    if (const WindowsModuleParts* parts = loader.load())
        return parts;
    std::fprintf(stderr, "kestrova: cannot load the windows module %s: %s\n", loader.path().c_str(),
                 loader.error().c_str());
    ui::messageBox(windowsModuleFailure(loader), ui::kIconExclamation, GBK("提示"));
    ui::platform().exitProgram(kWindowsModuleMissingStatus);
    return nullptr;
}

} // namespace kestrova::app
