// MIDI through the synthesizer library, opened at the first MIDI tune and
// never at start: it is sent the engine's own reading of the tune (no MIDI
// file reaches it), each event at its time, and renders the tune in the
// device's format for the music ring, on the caller's thread.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/music_check.h"

namespace platform {

struct MidiRenderer;

// The tune at its start, for the library with a soundfont file found; null,
// with the reason (the library missing, or every path looked for where no
// soundfont is found), when there is none. The synthesizer is made and the
// soundfont loaded on the thread that renders, at its first render or
// rewind, so the caller never waits on the samples; a soundfont found that
// then fails to load ends the tune there, silent. Main thread.
MidiRenderer* open_midi_renderer(std::shared_ptr<const MidiTune> tune, MusicRefusal& refusal);
void close_midi_renderer(MidiRenderer* renderer);
// The synthesizer let go on the thread that rendered, once it renders no
// more (the tune then renders nothing): the close that follows, on any
// thread, has none of the library's objects left to delete.
void release_midi_synth(MidiRenderer& renderer);

// The next frames, interleaved signed 16-bit stereo at the device rate;
// fewer only at the tune's end.
uint32_t render_midi(MidiRenderer& renderer, int16_t* out, uint32_t frames);
// Back to the start: every voice of the pass before ends at once, so a tune
// played again never adds its notes to those still sounding.
bool rewind_midi_renderer(MidiRenderer& renderer);
// The most voices that have sounded at once since the renderer opened.
int32_t midi_renderer_voices_most(const MidiRenderer& renderer);

// Where the synthesizer looks for a soundfont, in order: each path of the
// environment variable, ':' or ';' between them, then this file, then the
// library's own default.
constexpr const char* MIDI_SOUNDFONTS_VARIABLE = "SDL_SOUNDFONTS";
constexpr const char* MIDI_SOUNDFONT_FILE = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* MIDI_SYNTHESIZER_SONAME = "libfluidsynth.so.3";

}  // namespace platform
