// The desktop's sound player over the toolkit's sound effects. It comes with the windows that speak
// (it is in the windows module, not the program), so the program starts without the sound library.
#pragma once

#include <string>

namespace kestrova::ui {

// Plays a WAV file's bytes once from a temporary file; returns at once.
void playWavFile(const std::string& bytes);
// Makes playWavFile the desktop platform's sound player.
void installSoundPlayer();

} // namespace kestrova::ui
