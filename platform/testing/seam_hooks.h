// The platform's test seams, which the tests' seams library
// (platform/testing/seams.cpp) sets: the engine's libraries hold the hooks
// they read, and no setter a game could call.
#pragma once
#include <atomic>
#include <string>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/window.h"

namespace platform::seam_hooks {

extern ClockSeam& clock;
extern SleepSeam& sleep;
extern FileDialogSeam& file_dialog;
extern MappingReadSeam& mapping_read;
extern ExitSeam& exit;
extern OpenerSeam& opener;
extern std::atomic<HostAddressSeam>& host_address;
extern std::atomic<ResolverSeam>& resolver;
extern std::atomic<SocketWaitSeam>& socket_wait;
extern DeviceSeam& input_system;
extern DeviceSeam& keyboard_device;
extern MessageBoxSeam& message_box;
extern AudioMixer*& audio_mixer;
// Empty: the real folder.
std::string& power_supply_folder();

}  // namespace platform::seam_hooks
