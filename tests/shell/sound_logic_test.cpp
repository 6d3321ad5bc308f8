// The sound commands over the recording mixer: copies, levels, channel
// numbers, free slots and the device's failure paths.
#include "tests/shell/sound_fake_mixer.h"

namespace {

using sound_test::FakeMixer;
using sound_test::SoundFixture;

// A 16-bit WAV of 64 frames holding the constant sample 1000, small enough that every load in
// these tests succeeds unless the test makes the fake fail.
std::vector<uint8_t> small_sound() { return sound_test::constant_wav16(1000, 64); }

class SoundLogicTest : public SoundFixture {
 protected:
  // The base set-up runs first, then start(), so each test begins with the slots made and the
  // device opened.
  void SetUp() override {
    SoundFixture::SetUp();
    start();
  }
};

// Copy counts below one become one and counts above four become four: asked 0 or -3 gives 1, asked
// 9 gives 4.
TEST_F(SoundLogicTest, CopyCountIsClampedToOneToFour) {
  const struct {
    int32_t asked;
    int32_t made;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(load(small_sound(), 10, c.asked), 0);
    EXPECT_EQ(slot(10).copy_count, c.made) << c.asked;
  }
}

TEST_F(SoundLogicTest, PlaysTakeTheCopiesInTurnAndTheFourthTakesOverCopyZero) {
  ASSERT_EQ(load(small_sound(), 5, 3), 0);
  // A play returns the channel slot * 256 + copy, so copy 0 of slot 5 is 1280.
  EXPECT_EQ(play_sound(5, 0, 1), 5 * 256 + 0);
  EXPECT_EQ(play_sound(5, 0, 1), 5 * 256 + 1);
  EXPECT_EQ(play_sound(5, 0, 1), 5 * 256 + 2);
  EXPECT_EQ(buffer_of(5, 0).stops, 0);
  // With three copies busy, the next play wraps to copy 0, which is stopped and rewound (stops 1)
  // before it is played a second time (plays 2).
  EXPECT_EQ(play_sound(5, 0, 1), 5 * 256 + 0);
  EXPECT_EQ(buffer_of(5, 0).stops, 1);  // stopped and rewound, then played again
  EXPECT_EQ(buffer_of(5, 0).plays, 2);
  // The copies share one block of samples: duplicates of copy 0.
  EXPECT_EQ(buffer_of(5, 1).bytes, buffer_of(5, 0).bytes);
}

TEST_F(SoundLogicTest, ASoundOfOneCopyDoesNotRestartWhilePlaying) {
  ASSERT_EQ(load(small_sound(), 7, 1), 0);
  EXPECT_EQ(play_sound(7, 0, 1), 7 * 256);
  // A single copy that is still playing is left alone: the play returns -1 and neither stops nor
  // replays it.
  EXPECT_EQ(play_sound(7, 0, 1), -1);
  EXPECT_EQ(buffer_of(7, 0).plays, 1);
  EXPECT_EQ(buffer_of(7, 0).stops, 0);
  buffer_of(7, 0).playing = false;  // it ended
  EXPECT_EQ(play_sound(7, 0, 1), 7 * 256);
}

TEST_F(SoundLogicTest, VolumeAndPanInHundredthsOfADecibel) {
  ASSERT_EQ(load(small_sound(), 1, 1), 0);
  const struct {
    double volume, pan;
    int32_t level, pan_level;
  } cases[] = {{0.0, 0.0, -10000, 0},     {0.5, 0.0, -602, 0},  {0.01, 0.0, -4000, 0}, {2.0, 0.0, 0, 0},
               {1.0, 1.5, 0, 10000},      {1.0, -1.0, 0, -10000}, {1.0, 0.25, 0, 2500}, {-1.0, 0.0, -10000, 0}};
  for (const auto& c : cases) {
    // Marks copy 0 as ended so that each case plays it again instead of getting -1.
    buffer_of(1, 0).playing = false;
    EXPECT_EQ(play_sound(1, c.pan, c.volume), 256);
    EXPECT_EQ(buffer_of(1, 0).volume, c.level) << c.volume;
    EXPECT_EQ(buffer_of(1, 0).pan, c.pan_level) << c.pan;
    EXPECT_FALSE(buffer_of(1, 0).loop);
  }
}

TEST_F(SoundLogicTest, ChannelsOutOfRange) {
  ASSERT_EQ(load(small_sound(), 3, 2), 0);
  clear_last_error();
  // Slot 4096 is past the last slot 4095, so the play returns 0 and sets ERROR_OUT_OF_MEMORY.
  EXPECT_EQ(play_sound(4096, 0, 1), 0);
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
  // 1048576 is 4096 * 256, the first channel past the last slot; the negative channels fall on
  // negative slots.
  for (int32_t channel : {-1, 1048576, -256, INT32_MIN}) {
    clear_last_error();
    EXPECT_EQ(sound_playing(channel), 0);
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY) << channel;
  }
  clear_last_error();
  ASSERT_EQ(play_sound(3, 0, 1), 3 * 256);
  EXPECT_EQ(sound_playing(3 * 256), 1);
  EXPECT_EQ(sound_playing(3 * 256 + 1), 0);
  // A copy number past the slot's copy count reads as not playing and sets no error.
  EXPECT_EQ(sound_playing(3 * 256 + 7), 0);  // a copy the slot does not have
  EXPECT_EQ(last_error.error_code, 0);
}

TEST_F(SoundLogicTest, StopChannelWithAnUnusedCopyStopsEveryCopy) {
  ASSERT_EQ(load(small_sound(), 3, 2), 0);
  play_sound(3, 0, 1);
  play_sound(3, 0, 1);
  // Out-of-range channels stop nothing; both copies still play afterwards.
  stop_sound_channel(-1);
  stop_sound_channel(4096 * 256);
  EXPECT_EQ(sound_playing(3 * 256), 1);
  EXPECT_EQ(sound_playing(3 * 256 + 1), 1);
  stop_sound_channel(3 * 256 + 1);
  EXPECT_EQ(sound_playing(3 * 256), 1);
  EXPECT_EQ(sound_playing(3 * 256 + 1), 0);
  play_sound(3, 0, 1);
  // Copy 200 is beyond the two copies, so every copy of slot 3 is stopped.
  stop_sound_channel(3 * 256 + 200);
  EXPECT_EQ(sound_playing(3 * 256), 0);
  EXPECT_EQ(sound_playing(3 * 256 + 1), 0);
  play_sound(3, 0, 1);
  stop_all_sounds();
  EXPECT_EQ(sound_playing(3 * 256 + 1) + sound_playing(3 * 256), 0);
}

TEST_F(SoundLogicTest, ChannelPartsUseFloorDivision) {
  const struct {
    int32_t channel, slot, copy;
  } cases[] = {{0, 0, 0},       {255, 0, 255}, {256, 1, 0},     {0xFFFFF, 4095, 255},
               {-1, -1, 255},   {-256, -1, 0}, {-257, -2, 255}, {INT32_MIN, -8388608, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(sound_channel_slot(c.channel), c.slot) << c.channel;
    EXPECT_EQ(sound_channel_copy(c.channel), c.copy) << c.channel;
  }
}

TEST_F(SoundLogicTest, FreeSlotIndex) {
  ASSERT_EQ(load(small_sound(), 4095, 1), 0);
  // With only 4095 taken, the answer is 4094, the highest empty slot.
  EXPECT_EQ(free_sound_slot_index(), 4094);
  for (int32_t i = 0; i < SOUND_SLOT_COUNT; ++i) slot(i).copy_count = 1;
  EXPECT_EQ(free_sound_slot_index(), -1);
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
  // These slots were marked loaded without any buffers being made, so their counts go back to
  // zero.
  for (int32_t i = 0; i < SOUND_SLOT_COUNT; ++i) slot(i).copy_count = 0;
}

TEST_F(SoundLogicTest, EmptySlotPlaysNothingWithoutAnError) {
  clear_last_error();
  EXPECT_EQ(play_sound(12, 0, 1), -1);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(sound_playing(12 * 256), 0);
}

TEST_F(SoundLogicTest, LoadFailures) {
  EXPECT_EQ(load(small_sound(), 4096, 1), ERROR_OUT_OF_MEMORY);
  load_sound(EngineString("no-such-sound.wav"), 2, 1);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  // A failed load into a loaded slot leaves it empty and releases its buffers.
  ASSERT_EQ(load(small_sound(), 2, 3), 0);
  const platform::SoundBufferId first = slot(2).buffers[0];
  // Only a "RIFF" id is not a loadable WAV; the failure empties slot 2 and releases the buffer its
  // earlier load made.
  EXPECT_EQ(load({'R', 'I', 'F', 'F'}, 2, 3), ERROR_NO_SUCH_FILE);
  EXPECT_EQ(slot(2).copy_count, 0);
  EXPECT_TRUE(fake.buffers[first].released);
  EXPECT_EQ(play_sound(2, 0, 1), -1);
}

TEST_F(SoundLogicTest, CopiesWhoseDuplicationFailedAreNotCounted) {
  // Only one duplication succeeds, so asking for four copies gives copy 0 and one duplicate, and
  // plays alternate between copies 0 and 1.
  fake.duplicates_ok = 1;
  ASSERT_EQ(load(small_sound(), 4, 4), 0);
  EXPECT_EQ(slot(4).copy_count, 2);
  EXPECT_EQ(play_sound(4, 0, 1), 4 * 256);
  EXPECT_EQ(play_sound(4, 0, 1), 4 * 256 + 1);
  EXPECT_EQ(play_sound(4, 0, 1), 4 * 256);
}

TEST_F(SoundLogicTest, ABufferWithoutLevelControlPlaysAtItsOwnLevel) {
  // Without a level-controlled buffer the load falls back to a plain one, whose volume and pan
  // stay 0 whatever the play asks.
  fake.controlled_create_ok = false;
  ASSERT_EQ(load(small_sound(), 6, 1), 0);
  EXPECT_FALSE(buffer_of(6, 0).level_control);
  EXPECT_EQ(play_sound(6, -1, 0.5), 6 * 256);
  EXPECT_EQ(buffer_of(6, 0).volume, 0);
  EXPECT_EQ(buffer_of(6, 0).pan, 0);
  // Neither kind of buffer: the slot loses its device and stays empty.
  fake.plain_create_ok = false;
  EXPECT_EQ(load(small_sound(), 6, 1), ERROR_NO_SUCH_FILE);
  EXPECT_EQ(slot(6).copy_count, 0);
  EXPECT_EQ(slot(6).device, nullptr);
}

TEST_F(SoundLogicTest, LostBuffersAreRestoredWhenPlayed) {
  ASSERT_EQ(load(small_sound(), 8, 1), 0);
  // A lost buffer is restored before it plays; when the restore fails, the play returns -1.
  buffer_of(8, 0).lost = true;
  EXPECT_EQ(play_sound(8, 0, 1), 8 * 256);
  EXPECT_FALSE(buffer_of(8, 0).lost);
  buffer_of(8, 0).playing = false;
  buffer_of(8, 0).lost = true;
  fake.restore_ok = false;
  EXPECT_EQ(play_sound(8, 0, 1), -1);
}

TEST_F(SoundLogicTest, SlotVolumeIsAPercentOnEveryCopy) {
  ASSERT_EQ(load(small_sound(), 9, 3), 0);
  // The percent goes through the same decibel rule on every copy: 50 gives -602, 0 gives -10000,
  // and 250 is held to 0.
  set_sound_slot_volume(slot(9), 50);
  for (int32_t copy = 0; copy < 3; ++copy) EXPECT_EQ(buffer_of(9, copy).volume, -602);
  set_sound_slot_volume(slot(9), 0);
  EXPECT_EQ(buffer_of(9, 2).volume, -10000);
  set_sound_slot_volume(slot(9), 250);
  EXPECT_EQ(buffer_of(9, 1).volume, 0);
}

TEST_F(SoundLogicTest, TeardownDestroysSlotsFromTheLastThenReleasesTheDevice) {
  ASSERT_EQ(load(small_sound(), 0, 1), 0);
  ASSERT_EQ(load(small_sound(), 4095, 1), 0);
  ASSERT_EQ(load(small_sound(), 17, 1), 0);
  // Slots are destroyed from the highest index down, so the release order is 4095, 17, 0; the
  // device stays open until its own release step.
  const std::vector<platform::SoundBufferId> expected = {slot(4095).buffers[0], slot(17).buffers[0],
                                                         slot(0).buffers[0]};
  fake.released_order.clear();
  destroy_sound_slots();
  EXPECT_EQ(engine_globals.sound_slots, nullptr);
  EXPECT_EQ(fake.released_order, expected);
  EXPECT_EQ(fake.device_calls, (std::vector<std::string>{"open"}));
  release_sound_device_step();
  EXPECT_EQ(engine_globals.sound_device, nullptr);
  EXPECT_EQ(fake.device_calls, (std::vector<std::string>{"open", "close"}));
}

// Start-up order and the device that cannot be opened.
class SoundDeviceTest : public SoundFixture {};

class SlotsSeenAtOpen : public FakeMixer {
 public:
  bool slots_existed = false;
  bool open_device() override {
    // True only if the slots and the device record both exist when the device is opened.
    slots_existed = engine_globals.sound_slots != nullptr && engine_globals.sound_device != nullptr;
    return FakeMixer::open_device();
  }
};

TEST_F(SoundDeviceTest, StartUpOpensTheDeviceAfterTheSlotsAreMade) {
  SlotsSeenAtOpen recorder;
  platform::set_audio_mixer_seam(&recorder);
  start_sound(0, 0);
  EXPECT_TRUE(recorder.slots_existed);
  EXPECT_EQ(engine_globals.sound_device->direct_sound, 1);
  EXPECT_EQ(query_sound_caps(*engine_globals.sound_device), 1);
  EXPECT_EQ(engine_globals.sound_device->caps.rate, 22050);
  for (int32_t i = 0; i < SOUND_SLOT_COUNT; ++i) ASSERT_EQ(slot(i).copy_count, 0);
  destroy_sound_slots();
  release_sound_device_step();
  EXPECT_EQ(recorder.device_calls, (std::vector<std::string>{"open", "close"}));
}

TEST_F(SoundDeviceTest, WithoutADeviceLoadsFailAndPlaysReturnMinusOne) {
  fake.open_ok = false;
  start();
  // When the device cannot be opened, the caps query returns 0, loads fail with ERROR_NO_SUCH_FILE
  // and no buffer is ever created.
  EXPECT_EQ(query_sound_caps(*engine_globals.sound_device), 0);
  EXPECT_EQ(load(small_sound(), 1, 1), ERROR_NO_SUCH_FILE);
  EXPECT_EQ(play_sound(1, 0, 1), -1);
  EXPECT_EQ(sound_playing(256), 0);
  EXPECT_TRUE(fake.buffers.empty());
}

}  // namespace
