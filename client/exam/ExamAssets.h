// The pictures and sounds the exam windows keep inside the program, made at build time from
// assets/exam (see MakeExamAssets.cpp there).
#pragma once

#include <string>
#include <string_view>

namespace kestrova::exam {

std::string_view bannerPicture();     // 290 × 83 PNG
std::string_view passPicture();       // 128 × 128 PNG, a cheerful face
std::string_view failPicture();       // 128 × 128 PNG, an angry face
std::string_view blankPicture();      // 101 × 65 light-grey JPEG, for questions without a picture
std::string_view clockWarningSound(); // PCM WAV, mono, 22,050 Hz, 16 bits, 53,638 bytes of samples

// The navigation click among the program's data files (bin/../share/kestrova/sounds), or empty
// when it is not there.
std::string navigationClickFile();

} // namespace kestrova::exam
