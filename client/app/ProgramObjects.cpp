#include "ProgramObjects.h"

#include <core/MemoryLibrary.h>
#include <ui/PngLayerWindow.h>

namespace kestrova::app {
namespace {

// Each holder makes its object the program's while it lives.
struct PngControlObject final : core::ProgramObject
{
    PngControlObject() { ui::setProgramPngControl(&control); }
    ~PngControlObject() override { ui::setProgramPngControl(nullptr); }
    ui::PngControl control;
};

struct PngLayerObject final : core::ProgramObject
{
    PngLayerObject() { ui::setProgramPngLayer(&layer); }
    ~PngLayerObject() override { ui::setProgramPngLayer(nullptr); }
    ui::PngLayerWindow layer;
};

} // namespace

std::unique_ptr<core::ProgramObject> makeProgramPngControl()
{
    return std::make_unique<PngControlObject>();
}

std::unique_ptr<core::ProgramObject> makeProgramPngLayer()
{
    return std::make_unique<PngLayerObject>();
}

std::unique_ptr<core::ProgramObject> makeProgramMemoryLibrary()
{
    return std::make_unique<core::MemoryLibrary>();
}

} // namespace kestrova::app
