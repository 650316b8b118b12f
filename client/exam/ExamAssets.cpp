#include "ExamAssets.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace kestrova::exam {
namespace assets {
extern const unsigned char kBannerPicture[];
extern const std::size_t kBannerPictureSize;
extern const unsigned char kPassPicture[];
extern const std::size_t kPassPictureSize;
extern const unsigned char kFailPicture[];
extern const std::size_t kFailPictureSize;
extern const unsigned char kBlankPicture[];
extern const std::size_t kBlankPictureSize;
extern const unsigned char kClockWarningSound[];
extern const std::size_t kClockWarningSoundSize;
} // namespace assets

namespace {

std::string_view view(const unsigned char* bytes, std::size_t size)
{
    return {reinterpret_cast<const char*>(bytes), size};
}

} // namespace

std::string_view bannerPicture()
{
    return view(assets::kBannerPicture, assets::kBannerPictureSize);
}
std::string_view passPicture()
{
    return view(assets::kPassPicture, assets::kPassPictureSize);
}
std::string_view failPicture()
{
    return view(assets::kFailPicture, assets::kFailPictureSize);
}
std::string_view blankPicture()
{
    return view(assets::kBlankPicture, assets::kBlankPictureSize);
}
std::string_view clockWarningSound()
{
    return view(assets::kClockWarningSound, assets::kClockWarningSoundSize);
}

std::string navigationClickFile()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> candidates;
    if (!error)
        candidates.push_back(exe.parent_path().parent_path() / "share/kestrova/sounds/navigation-click.wav");
#ifdef KESTROVA_DATA_DIR
    candidates.push_back(fs::path(KESTROVA_DATA_DIR) / "sounds/navigation-click.wav");
#endif
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, error))
            return candidate.string();
    }
    return {};
}

} // namespace kestrova::exam
