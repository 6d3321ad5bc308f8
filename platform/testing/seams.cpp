// The setters of the platform's test seams, in the tests' seams library
// only: the installed libraries hold none of them.
#include "platform/testing/seam_hooks.h"
#include "platform/system_info.h"

namespace platform {

// Each setter writes through a hook reference that the engine's libraries read. These are plain
// assignments, with no synchronisation.
void set_clock_seam(ClockSeam seam) { seam_hooks::clock = seam; }
void set_sleep_seam(SleepSeam seam) { seam_hooks::sleep = seam; }
void set_file_dialog_seam(FileDialogSeam seam) { seam_hooks::file_dialog = seam; }
void set_mapping_read_seam(MappingReadSeam seam) { seam_hooks::mapping_read = seam; }
void set_exit_seam(ExitSeam seam) { seam_hooks::exit = seam; }
void set_opener_seam(OpenerSeam seam) { seam_hooks::opener = seam; }
// These three hooks are std::atomic, so they are set with store. A load on another thread then
// sees either the old function or the new one, never a torn value.
void set_host_address_seam(HostAddressSeam seam) { seam_hooks::host_address.store(seam); }
void set_resolver_seam(ResolverSeam seam) { seam_hooks::resolver.store(seam); }
void set_socket_wait_seam(SocketWaitSeam seam) { seam_hooks::socket_wait.store(seam); }
void set_input_system_seam(DeviceSeam seam) { seam_hooks::input_system = seam; }
void set_keyboard_device_seam(DeviceSeam seam) { seam_hooks::keyboard_device = seam; }
void set_message_box_seam(MessageBoxSeam seam) { seam_hooks::message_box = seam; }
void set_audio_mixer_seam(AudioMixer* mixer) { seam_hooks::audio_mixer = mixer; }
// A null folder is stored as the empty string, which the hooks treat as the real folder. So null
// and "" both restore it.
void set_power_supply_folder(const char* folder) { seam_hooks::power_supply_folder() = folder ? folder : ""; }

}  // namespace platform
