// Sound effects: the device record, the table of sound slots (each one WAV
// sound as 1 to 4 buffer copies sharing its samples) and the game's sound
// commands. A playing sound is named by its channel: slot x 256 + copy.
#pragma once
#include <cstdint>

#include "core/engine_globals.h"
#include "core/engine_string.h"
#include "platform/audio.h"

constexpr int32_t SOUND_MAX_COPIES = 4;
// The command a failed load names in the engine log.
constexpr const char* LOAD_SOUND_COMMAND = "load_sound";
constexpr int32_t SOUND_LAST_SLOT = SOUND_SLOT_COUNT - 1;
constexpr int32_t SOUND_COPY_BITS = 8;
constexpr int32_t SOUND_COPY_MASK = 0xFF;
constexpr int32_t SOUND_NAME_ROOM = 1024;
// Volume in hundredths of a decibel: silent, and full (no attenuation).
constexpr int32_t SOUND_VOLUME_SILENT = -10000;
constexpr int32_t SOUND_PAN_FULL = 10000;

// The device as the engine reads it (our own record).
struct SoundCaps {
  int32_t rate;
  int32_t channels;
  int32_t bits;
  int32_t buffer_frames;
  int32_t channel_count;
};

struct SoundDevice {
  int32_t direct_sound;  // 1 while the device is open
  SoundCaps caps;
  WindowId window;  // sound channels are muted while it lacks the focus
};

struct SoundSlot {
  int32_t copy_count;    // 0 = empty, else 1 to 4
  int32_t current_copy;  // the copy played last
  const char* file_name;  // only while loading
  SoundDevice* device;
  platform::SoundBufferId buffers[SOUND_MAX_COPIES];
};

// Device operations.
void init_sound_device(SoundDevice& device);
void open_sound_device(SoundDevice& device, WindowId window);
void set_sound_window(SoundDevice& device, WindowId window);
int32_t query_sound_caps(SoundDevice& device);
void release_sound_device(SoundDevice& device);
// Mutes sound channels while the bound window does not have the focus (the
// focus as the processed events tell). Cheap; run after events are taken.
void refresh_sound_focus();

// Slot operations.
void init_sound_slot(SoundSlot& slot);
int32_t load_sound_slot(SoundSlot& slot, SoundDevice* device, const char* file_name, int32_t copies);
int32_t load_wav(SoundSlot& slot);
int32_t create_sound_buffer(SoundSlot& slot, const uint8_t* samples, uint32_t byte_count, int32_t rate,
                            int32_t bits, int32_t block_align, bool stereo);
// Returns the copy to play, or -1 for none.
int32_t pick_sound_copy(SoundSlot& slot);
int32_t play_sound_slot(SoundSlot& slot, int32_t pan, int32_t percent, bool loop);
int32_t sound_slot_playing(SoundSlot& slot, int32_t copy);
int32_t stop_sound(SoundSlot& slot, int32_t copy);
// value: a percent, set on every copy by the play path's rule.
void set_sound_slot_volume(SoundSlot& slot, int32_t value);
void release_sound_slot(SoundSlot& slot);
void clear_sound_slot(SoundSlot& slot);
void destroy_sound_slot(SoundSlot& slot);

// Percent to hundredths of a decibel: -10000 at 0 or less, else
// 2000 x log10(percent / 100) truncated toward zero.
int32_t sound_volume_from_percent(int32_t percent);
// Slot and copy parts of a channel number (floor division by 256).
int32_t sound_channel_slot(int32_t channel);
int32_t sound_channel_copy(int32_t channel);

// The game's commands.
int32_t free_sound_slot_index();
void load_sound(const EngineString& name, uint32_t slot, int32_t copies);
int32_t play_sound(uint32_t slot, double pan, double volume);
int32_t sound_playing(int32_t channel);
void stop_sound_channel(int32_t channel);
void stop_all_sounds();

// Start-up: the device record, the slot table, the device opened for the
// main window and bound to the screen object's window.
void start_sound(WindowId main_window, WindowId screen_window);
// Teardown: the slots destroyed from the last to the first and the table
// freed; then the device released and freed. Each skips what is missing.
void destroy_sound_slots();
void release_sound_device_step();
