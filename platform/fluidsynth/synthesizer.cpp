// The synthesizer library, looked up by soname at the first MIDI tune, its
// entry points in one table; rendering runs on the music thread.
#include "platform/midi_synthesizer.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/environment.h"
#include "platform/library.h"

namespace platform {

namespace {

#define KVX_SYNTH_ENTRIES(X)                \
  X(fluid_set_log_function)                 \
  X(new_fluid_settings)                     \
  X(delete_fluid_settings)                  \
  X(fluid_settings_setnum)                  \
  X(fluid_settings_dupstr)                  \
  X(fluid_free)                             \
  X(new_fluid_synth)                        \
  X(delete_fluid_synth)                     \
  X(fluid_synth_sfload)                     \
  X(fluid_synth_noteon)                     \
  X(fluid_synth_noteoff)                    \
  X(fluid_synth_key_pressure)               \
  X(fluid_synth_cc)                         \
  X(fluid_synth_program_change)             \
  X(fluid_synth_channel_pressure)           \
  X(fluid_synth_pitch_bend)                 \
  X(fluid_synth_sysex)                      \
  X(fluid_synth_all_sounds_off)             \
  X(fluid_synth_system_reset)               \
  X(fluid_synth_write_s16)                  \
  X(fluid_synth_get_active_voice_count)

struct SynthEntries {
#define KVX_SYNTH_FIELD(name) decltype(&::name) name = nullptr;
  KVX_SYNTH_ENTRIES(KVX_SYNTH_FIELD)
#undef KVX_SYNTH_FIELD
};

struct SynthLoad {
  std::mutex lock;
  bool tried = false;
  bool ready = false;
  std::string missing;  // written once
  std::string default_soundfont;  // the library's own, written once
  SynthEntries entries;
};

SynthLoad& synth_load() {
  static SynthLoad* load = new SynthLoad();
  return *load;
}

// The library and its entries, once; its own messages go nowhere (a voice
// it cannot find is the engine's bound to keep, not a line on stderr).
const SynthEntries* synth_entries(const char*& missing) {
  SynthLoad& load = synth_load();
  std::lock_guard<std::mutex> guard(load.lock);
  if (!load.tried) {
    load.tried = true;
    LibraryHandle library = load_library(MIDI_SYNTHESIZER_SONAME);
    bool all = library != nullptr;
    if (!all) load.missing = std::string("the synthesizer's ") + MIDI_SYNTHESIZER_SONAME + " cannot be loaded";
#define KVX_SYNTH_LOOKUP(name)                                                                    \
  if (all) {                                                                                      \
    load.entries.name = reinterpret_cast<decltype(&::name)>(library_entry(library, #name));      \
    if (load.entries.name == nullptr) {                                                           \
      load.missing = std::string("the synthesizer's ") + MIDI_SYNTHESIZER_SONAME + " lacks " #name; \
      all = false;                                                                                \
    }                                                                                             \
  }
    KVX_SYNTH_ENTRIES(KVX_SYNTH_LOOKUP)
#undef KVX_SYNTH_LOOKUP
    if (all) {
      for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
        load.entries.fluid_set_log_function(level, nullptr, nullptr);
      }
      // Read here, before any music thread makes the library's objects.
      if (fluid_settings_t* settings = load.entries.new_fluid_settings()) {
        char* fallback = nullptr;
        if (load.entries.fluid_settings_dupstr(settings, "synth.default-soundfont", &fallback) == FLUID_OK &&
            fallback != nullptr) {
          load.default_soundfont = fallback;
          load.entries.fluid_free(fallback);
        }
        load.entries.delete_fluid_settings(settings);
      }
    }
    load.ready = all;
  }
  missing = load.ready ? nullptr : load.missing.c_str();
  return load.ready ? &load.entries : nullptr;
}

// Held while a synthesizer and its settings are made, given a soundfont or
// deleted, on whichever music thread: the library shares loaded samples
// between synthesizers under locks of its own that the thread checker does
// not see, and a stopped tune's thread may still be loading as the next
// tune's starts. No caller of the main thread's music calls takes it.
std::mutex& synth_objects_lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

bool regular_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The soundfonts to try, in order.
std::vector<std::string> soundfont_paths() {
  std::vector<std::string> paths;
  std::string listed;
  if (get_environment(MIDI_SOUNDFONTS_VARIABLE, listed)) {
    size_t from = 0;
    while (from <= listed.size()) {
      const size_t to = std::min(listed.find_first_of(":;", from), listed.size());
      if (to > from) paths.push_back(listed.substr(from, to - from));
      from = to + 1;
    }
  }
  paths.push_back(MIDI_SOUNDFONT_FILE);
  const std::string& fallback = synth_load().default_soundfont;
  if (!fallback.empty()) paths.push_back(fallback);
  return paths;
}

// The text of the last open that found no soundfont; main thread only.
std::string& no_soundfont_text() {
  static std::string* text = new std::string();
  return *text;
}

}  // namespace

struct MidiRenderer {
  const SynthEntries* fluid = nullptr;
  std::shared_ptr<const MidiTune> tune;
  std::vector<std::string> soundfonts;  // found at the open, tried in order
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;  // made at the first render
  bool failed = false;  // no soundfont of them loaded, or let go
  size_t next = 0;     // the next event to send
  uint64_t frame = 0;  // frames rendered in this pass
  uint64_t end_frame = 0;
  int32_t voices_most = 0;
};

namespace {

constexpr double MIDI_SYNTH_GAIN = 1.2;

// The frames the synthesizer renders at a time.
constexpr int MIDI_SYNTH_BLOCK_FRAMES = 64;

uint64_t frame_of(uint64_t time_us) {
  const double frame = std::floor(static_cast<double>(time_us) * (AUDIO_RATE / 1e6));
  return frame >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(frame);
}

void send_event(MidiRenderer& renderer, const MidiTuneEvent& event) {
  const SynthEntries& fluid = *renderer.fluid;
  fluid_synth_t* synth = renderer.synth;
  if (event.sysex_length != 0) {
    const MidiTune& tune = *renderer.tune;
    uint32_t length = event.sysex_length;
    // The synthesizer takes the message without its closing 0xF7.
    if (tune.sysex[event.sysex_at + length - 1] == 0xF7) --length;
    if (length > 0) {
      fluid.fluid_synth_sysex(synth, reinterpret_cast<const char*>(tune.sysex.data() + event.sysex_at),
                              static_cast<int>(length), nullptr, nullptr, nullptr, 0);
    }
    return;
  }
  const int channel = event.data[0] & 0x0F;
  const int first = event.data[1];
  const int second = event.data[2];
  switch (event.data[0] & 0xF0) {
    case 0x80:
      fluid.fluid_synth_noteoff(synth, channel, first);
      break;
    case 0x90:
      // Velocity 0 ends the note, as the synthesizer's own call does.
      fluid.fluid_synth_noteon(synth, channel, first, second);
      break;
    case 0xA0:
      fluid.fluid_synth_key_pressure(synth, channel, first, second);
      break;
    case 0xB0:
      fluid.fluid_synth_cc(synth, channel, first, second);
      break;
    case 0xC0:
      fluid.fluid_synth_program_change(synth, channel, first);
      break;
    case 0xD0:
      fluid.fluid_synth_channel_pressure(synth, channel, first);
      break;
    case 0xE0:
      fluid.fluid_synth_pitch_bend(synth, channel, first | second << 7);
      break;
    default:
      break;
  }
}

}  // namespace

MidiRenderer* open_midi_renderer(std::shared_ptr<const MidiTune> tune, MusicRefusal& refusal) {
  refusal = MusicRefusal();
  if (tune == nullptr) return nullptr;
  const char* missing = nullptr;
  const SynthEntries* fluid = synth_entries(missing);
  if (fluid == nullptr) {
    refusal.word = missing;
    return nullptr;
  }
  MidiRenderer* renderer = new MidiRenderer;
  renderer->fluid = fluid;
  renderer->tune = std::move(tune);
  renderer->end_frame = frame_of(renderer->tune->end_us);
  // Made here, not on the music thread: the library's settings read the
  // device names of the media layer's audio, which its close frees.
  renderer->settings = fluid->new_fluid_settings();
  if (renderer->settings == nullptr) {
    close_midi_renderer(renderer);
    refusal.kind = MusicRefusalKind::TOO_LARGE;
    return nullptr;
  }
  fluid->fluid_settings_setnum(renderer->settings, "synth.sample-rate", static_cast<double>(AUDIO_RATE));
  // The level MIDI had at full volume through the mixer library: six times
  // the synthesizer's own default; the music volume scales it in the mix,
  // as it does every kind.
  fluid->fluid_settings_setnum(renderer->settings, "synth.gain", MIDI_SYNTH_GAIN);
  const std::vector<std::string> paths = soundfont_paths();
  // Only regular files: the library would wait on a FIFO.
  for (const std::string& path : paths) {
    if (regular_file(path)) renderer->soundfonts.push_back(path);
  }
  if (renderer->soundfonts.empty()) {
    std::string& text = no_soundfont_text();
    text = "no soundfont found (looked for";
    for (size_t i = 0; i < paths.size(); ++i) text += (i == 0 ? " " : ", ") + paths[i];
    text += ")";
    refusal.kind = MusicRefusalKind::NOT_DECODED;
    refusal.word = text.c_str();
    close_midi_renderer(renderer);
    return nullptr;
  }
  return renderer;
}

void release_midi_synth(MidiRenderer& renderer) {
  renderer.failed = true;
  if (renderer.synth == nullptr && renderer.settings == nullptr) return;
  std::lock_guard<std::mutex> guard(synth_objects_lock());
  if (renderer.synth != nullptr) renderer.fluid->delete_fluid_synth(renderer.synth);
  if (renderer.settings != nullptr) renderer.fluid->delete_fluid_settings(renderer.settings);
  renderer.synth = nullptr;
  renderer.settings = nullptr;
}

void close_midi_renderer(MidiRenderer* renderer) {
  if (renderer == nullptr) return;
  release_midi_synth(*renderer);
  delete renderer;
}

namespace {

// The synthesizer and its soundfont, made on the thread that renders, so no
// caller of the open waits on the soundfont's samples; false where none of
// the soundfonts found loads (the tune ends at once, silent).
bool ensure_synth(MidiRenderer& renderer) {
  if (renderer.synth != nullptr) return true;
  if (renderer.failed) return false;
  const SynthEntries& fluid = *renderer.fluid;
  std::lock_guard<std::mutex> guard(synth_objects_lock());
  renderer.synth = fluid.new_fluid_synth(renderer.settings);
  bool loaded = false;
  for (const std::string& path : renderer.soundfonts) {
    if (renderer.synth == nullptr) break;
    if (fluid.fluid_synth_sfload(renderer.synth, path.c_str(), 1) != FLUID_FAILED) {
      loaded = true;
      break;
    }
  }
  if (!loaded) {
    if (renderer.synth != nullptr) fluid.delete_fluid_synth(renderer.synth);
    renderer.synth = nullptr;
    renderer.failed = true;
  }
  return loaded;
}

}  // namespace

uint32_t render_midi(MidiRenderer& renderer, int16_t* out, uint32_t frames) {
  if (!ensure_synth(renderer)) return 0;
  const std::vector<MidiTuneEvent>& events = renderer.tune->events;
  uint32_t done = 0;
  while (done < frames && renderer.frame < renderer.end_frame) {
    while (renderer.next < events.size() && frame_of(events[renderer.next].time_us) <= renderer.frame) {
      send_event(renderer, events[renderer.next++]);
    }
    uint64_t run = std::min<uint64_t>(frames - done, renderer.end_frame - renderer.frame);
    if (renderer.next < events.size()) run = std::min(run, frame_of(events[renderer.next].time_us) - renderer.frame);
    int16_t* target = out + static_cast<size_t>(done) * 2;
    renderer.fluid->fluid_synth_write_s16(renderer.synth, static_cast<int>(run), target, 0, 2, target, 1, 2);
    renderer.voices_most =
        std::max(renderer.voices_most, renderer.fluid->fluid_synth_get_active_voice_count(renderer.synth));
    done += static_cast<uint32_t>(run);
    renderer.frame += run;
  }
  // The events at the tune's end (the last notes' ends) are sent too.
  if (renderer.frame >= renderer.end_frame) {
    while (renderer.next < events.size()) send_event(renderer, events[renderer.next++]);
  }
  return done;
}

bool rewind_midi_renderer(MidiRenderer& renderer) {
  if (!ensure_synth(renderer)) return false;
  // The channels' settings go back to the start's, then every voice ends
  // at once, its release too (in this order: the reset would keep them).
  renderer.fluid->fluid_synth_system_reset(renderer.synth);
  renderer.fluid->fluid_synth_all_sounds_off(renderer.synth, -1);
  // The voices are let go only as the synthesizer renders: one block of
  // its own, unheard, frees them before the new pass strikes a note.
  int16_t unheard[MIDI_SYNTH_BLOCK_FRAMES * 2];
  renderer.fluid->fluid_synth_write_s16(renderer.synth, MIDI_SYNTH_BLOCK_FRAMES, unheard, 0, 2, unheard, 1, 2);
  renderer.next = 0;
  renderer.frame = 0;
  return true;
}

int32_t midi_renderer_voices_most(const MidiRenderer& renderer) { return renderer.voices_most; }

}  // namespace platform
